#include "align/nw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "align/common_subsequence.h"
#include "align/nw_internal.h"
#include "support/test_support.h"

namespace {

using nw_internal::Kernel;

struct Alignment {
  std::string a;
  std::string b;
  bool operator==(const Alignment& o) const { return a == o.a && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Alignment& al) {
  return os << "\n  " << al.a << "\n  " << al.b;
}

// The row-pointer form that nw prints from, for any gap penalty.
Alignment FullMatrix(const std::string& a, const std::string& b, int gap) {
  const size_t cols = a.size() + 1;
  const size_t rows = b.size() + 1;
  std::vector<int> scoreCells(rows * cols);
  std::vector<char> traceCells(rows * cols);
  std::vector<int*> F(rows);
  std::vector<char*> tb(rows);
  for (size_t i = 0; i < rows; ++i) {
    F[i] = &scoreCells[i * cols];
    tb[i] = &traceCells[i * cols];
  }
  Alignment al;
  dpm_init(F.data(), tb.data(), static_cast<int>(a.size()), static_cast<int>(b.size()), gap);
  nw_align(F.data(), tb.data(), a, b, al.a, al.b, gap);
  return al;
}

Alignment Fast(const std::string& a, const std::string& b, Kernel kernel) {
  Alignment al;
  nw_internal::align_fast(a, b, al.a, al.b, kernel, /*threads=*/1);
  return al;
}

std::vector<Kernel> AvailableKernels() {
  std::vector<Kernel> kernels;
  for (Kernel k : {Kernel::Scalar, Kernel::Sse41, Kernel::Avx2})
    if (nw_internal::kernel_available(k)) kernels.push_back(k);
  return kernels;
}

const char* KernelName(Kernel k) {
  return k == Kernel::Avx2 ? "avx2" : k == Kernel::Sse41 ? "sse4.1" : "scalar";
}

// Every way this unit can align with gap 2 must give the same texts.
void ExpectAllPathsGive(const std::string& a, const std::string& b, const Alignment& want) {
  Alignment viaNw;
  nw(a, b, viaNw.a, viaNw.b, false);
  EXPECT_EQ(viaNw, want) << "nw, " << a << " / " << b;
  Alignment printed;
  quorel_test::CaptureOutput([&] { nw(a, b, printed.a, printed.b, true); });
  EXPECT_EQ(printed, want) << "nw printing, " << a << " / " << b;
  for (Kernel k : AvailableKernels())
    EXPECT_EQ(Fast(a, b, k), want) << KernelName(k) << ", " << a << " / " << b;
}

int ScoreOf(const Alignment& al, int gap) {
  int score = 0;
  for (size_t c = 0; c < al.a.size(); ++c) {
    if (al.a[c] == '-' || al.b[c] == '-')
      score -= gap;
    else if (al.a[c] == al.b[c])
      score += 1;
  }
  return score;
}

// Best score over every alignment, by plain recursion over the last column.
int BruteForceBest(const std::string& a, size_t j, const std::string& b, size_t i, int gap) {
  if (i == 0) return -gap * static_cast<int>(j);
  if (j == 0) return -gap * static_cast<int>(i);
  const int both = BruteForceBest(a, j - 1, b, i - 1, gap) + (a[j - 1] == b[i - 1] ? 1 : 0);
  const int gapInA = BruteForceBest(a, j, b, i - 1, gap) - gap;
  const int gapInB = BruteForceBest(a, j - 1, b, i, gap) - gap;
  return std::max({both, gapInA, gapInB});
}

std::string WithoutGaps(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

std::string RandomText(std::mt19937& rng, size_t length, int letters) {
  std::uniform_int_distribution<int> letter(0, letters - 1);
  std::string s(length, ' ');
  for (char& c : s) c = static_cast<char>('A' + letter(rng));
  return s;
}

struct Case {
  const char* a;
  const char* b;
  const char* alnA;
  const char* alnB;
};

TEST(Nw, AlignsTheDescribedCasesOnEveryPath) {
  const Case cases[] = {
      {"ACDEFG", "ACDEFG", "ACDEFG", "ACDEFG"},  // identical: no gaps
      {"ACDE", "ACE", "ACDE", "AC-E"},
      {"ACE", "ACDE", "AC-E", "ACDE"},
      {"AAA", "AA", "AAA", "AA-"},  // the gap goes to the end
      {"AB", "BA", "AB", "BA"},     // two mismatches beat two gaps for one match
      {"ACDK", "WYFH", "ACDK", "WYFH"},
      {"A", "AA", "A-", "AA"},  // up wins its tie with the diagonal
      {"Ab", "B", "Ab", "B-"},  // left wins its tie with the diagonal
      {"Ab", "b", "Ab", "-b"},  // ... and a match on the same place breaks it
      {"", "ACD", "---", "ACD"},
      {"ACD", "", "ACD", "---"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) ExpectAllPathsGive(c.a, c.b, {c.alnA, c.alnB});
}

TEST(Nw, MaxPrefersUpThenLeftThenDiagonal) {
  struct Choice {
    int up, diagonal, left, score;
    char mark;
  };
  const Choice choices[] = {
      {1, 1, 1, 1, '|'},  {1, 1, 0, 1, '|'}, {1, 0, 1, 1, '|'},     {0, 1, 1, 1, '-'},
      {0, 1, 0, 1, '\\'}, {0, 0, 1, 1, '-'}, {-3, -5, -4, -3, '|'}, {-5, -3, -4, -3, '\\'},
  };
  for (const Choice& c : choices) {
    char mark = '?';
    EXPECT_EQ(max(c.up, c.diagonal, c.left, &mark), c.score);
    EXPECT_EQ(mark, c.mark) << c.up << " " << c.diagonal << " " << c.left;
  }
}

TEST(Nw, PrintsBothMatricesForAcAgainstA) {
  Alignment al;
  const std::string out = quorel_test::CaptureOutput([&] { nw("AC", "A", al.a, al.b, true); });
  EXPECT_EQ(out,
            "\nDynamic programming matrix: \n\n"
            "        A   C   \n"
            "    0  -2  -4 \n"
            "A  -2   1  -1 \n"
            "\nTraceback matrix: \n\n"
            "    A C \n"
            "  n - - \n"
            "A | \\ - \n"
            "\n");
  EXPECT_EQ(al, (Alignment{"AC", "A-"}));
}

TEST(Nw, SilentWithoutPrintSwitch) {
  Alignment al;
  EXPECT_EQ(quorel_test::CaptureOutput([&] { nw("ACDE", "ACE", al.a, al.b, false); }), "");
}

TEST(Nw, WideScoresWidenTheirCells) {
  std::vector<int> cells = {0, -100, 1000, -7};
  std::vector<int*> F = {&cells[0], &cells[2]};
  EXPECT_EQ(quorel_test::CaptureOutput([&] { print_matrix(F.data(), "X", "Y"); }),
            "        X   \n    0 -100 \nY 1000  -7 \n");
}

TEST(Nw, PrintAlWritesOneTextPerLine) {
  std::string a = "AC-E";
  std::string b = "ACDE";
  EXPECT_EQ(quorel_test::CaptureOutput([&] { print_al(a, b); }), "AC-E\nACDE\n");
}

TEST(Nw, InitFillsRowZeroAlongFirstSequenceAndColumnZeroAlongSecond) {
  // La = 3 columns beyond column 0, Lb = 1 row beyond row 0, gap 3.
  std::vector<int> cells(2 * 4, 99);
  std::vector<char> marks(2 * 4, '?');
  std::vector<int*> F = {&cells[0], &cells[4]};
  std::vector<char*> tb = {&marks[0], &marks[4]};
  dpm_init(F.data(), tb.data(), 3, 1, 3);
  EXPECT_EQ(cells, (std::vector<int>{0, -3, -6, -9, -3, 99, 99, 99}));
  EXPECT_EQ(std::string(marks.begin(), marks.end()), "n---|???");
}

// Random short pairs over small alphabets (many ties), any gap penalty:
// the returned alignment is well formed and optimal.
TEST(Nw, FullMatrixAlignmentIsOptimalAndWellFormed) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 600; ++trial) {
    const int letters = 2 + trial % 3;
    const int gap = 1 + trial % 3;
    const std::string a = RandomText(rng, rng() % 7, letters);
    const std::string b = RandomText(rng, rng() % 7, letters);
    const Alignment al = FullMatrix(a, b, gap);
    SCOPED_TRACE(a + " / " + b + " gap " + std::to_string(gap));
    ASSERT_EQ(al.a.size(), al.b.size());
    EXPECT_EQ(WithoutGaps(al.a), a);
    EXPECT_EQ(WithoutGaps(al.b), b);
    for (size_t c = 0; c < al.a.size(); ++c) EXPECT_FALSE(al.a[c] == '-' && al.b[c] == '-') << c;
    EXPECT_EQ(ScoreOf(al, gap), BruteForceBest(a, a.size(), b, b.size(), gap));
  }
}

// The low-memory kernels must reproduce the full-matrix tie choices exactly,
// across stripe edges, with unequal lengths and with long runs of ties.
TEST(Nw, FastKernelsMatchFullMatrix) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int trial = 0; trial < 400; ++trial) {
    const int letters = trial % 5 == 4 ? 20 : 1 + trial % 4;
    pairs.emplace_back(RandomText(rng, rng() % 80, letters), RandomText(rng, rng() % 80, letters));
  }
  for (size_t lengthA : {1, 31, 32, 33, 200}) {
    for (size_t lengthB : {1, 15, 16, 17, 65, 300})
      pairs.emplace_back(RandomText(rng, lengthA, 2), RandomText(rng, lengthB, 2));
  }
  // A long mutated copy, the shape the driver aligns.
  std::string a = RandomText(rng, 1500, 20);
  std::string b = a;
  for (int m = 0; m < 40; ++m) b[rng() % b.size()] = static_cast<char>('A' + rng() % 20);
  b.erase(300, 7);
  b.insert(900, "WWWWW");
  pairs.emplace_back(a, b);
  pairs.emplace_back(std::string(300, 'A'), std::string(170, 'A'));

  for (const auto& [x, y] : pairs) {
    const Alignment want = FullMatrix(x, y, 2);
    for (Kernel k : AvailableKernels()) {
      ASSERT_EQ(Fast(x, y, k), want) << KernelName(k) << " " << x.size() << " x " << y.size();
    }
  }
}

TEST(Nw, FastKernelsTreatEveryByteAsALetter) {
  const std::string a(
      "\0\x80\xff"
      "a-",
      5);
  const std::string b(
      "\xff\0"
      "-a\x80",
      5);
  const Alignment want = FullMatrix(a, b, 2);
  for (Kernel k : AvailableKernels()) EXPECT_EQ(Fast(a, b, k), want) << KernelName(k);
}

// The band must give the full matrix's alignment whenever it answers:
// nearly equal pairs (its case), pairs built to tie, pairs whose best path
// leaves any first band, and it must decline unrelated pairs.
TEST(Nw, BandedMatchesFullMatrix) {
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int trial = 0; trial < 300; ++trial) {
    const int letters = 1 + trial % 20;
    std::string a = RandomText(rng, 1 + rng() % 400, letters);
    std::string b = a;
    for (int m = static_cast<int>(rng() % 8); m > 0; --m)
      b[rng() % b.size()] = static_cast<char>('A' + rng() % letters);
    for (int g = static_cast<int>(rng() % 4); g > 0 && b.size() > 2; --g) {
      const std::size_t at = rng() % b.size();
      if (rng() % 2)
        b.erase(at, 1 + rng() % 3);
      else
        b.insert(at, std::string(1 + rng() % 12, static_cast<char>('A' + rng() % letters)));
    }
    pairs.emplace_back(a, b);
  }
  // Ties everywhere: one-letter and two-letter runs of unequal length.
  pairs.emplace_back(std::string(300, 'A'), std::string(170, 'A'));
  pairs.emplace_back(std::string(64, 'A') + std::string(64, 'B'),
                     std::string(64, 'B') + std::string(64, 'A'));
  for (int k = 0; k < 40; ++k) pairs.emplace_back(RandomText(rng, 200, 2), RandomText(rng, 200, 2));
  // The best path runs 60 diagonals off the one the lengths imply: a
  // block moved from the front to the back.
  const std::string core = RandomText(rng, 600, 20);
  const std::string block = RandomText(rng, 60, 20);
  pairs.emplace_back(block + core, core + block);
  // Equal lengths with up to six mismatches side by side, in short texts
  // of two letters: below five the main diagonal is taken without a fill.
  for (int m = 1; m <= 6; ++m)
    for (int k = 0; k < 20; ++k) {
      std::string a = RandomText(rng, static_cast<std::size_t>(m + rng() % 20), 2), b = a;
      const std::size_t at = rng() % (a.size() - static_cast<std::size_t>(m) + 1);
      for (std::size_t i = at; i < at + static_cast<std::size_t>(m); ++i) b[i] = b[i] == 'A' ? 'B' : 'A';
      pairs.emplace_back(a, b);
    }
  int answered = 0;
  for (const auto& [x, y] : pairs) {
    Alignment band;
    if (!nw_internal::align_banded(x, y, band.a, band.b, /*share=*/1)) {
      EXPECT_TRUE(band.a.empty() && band.b.empty());
      continue;
    }
    ++answered;
    ASSERT_EQ(band, FullMatrix(x, y, 2)) << x.size() << " x " << y.size();
  }
  EXPECT_GT(answered, 250);
  // Under the default share a long nearly equal pair is answered by the
  // band, an unrelated one is not.
  std::string a = RandomText(rng, 3000, 20), b = a;
  b[1500] = b[1500] == 'A' ? 'B' : 'A';
  b.erase(700, 4);
  Alignment near;
  ASSERT_TRUE(nw_internal::align_banded(a, b, near.a, near.b));
  EXPECT_EQ(near, FullMatrix(a, b, 2));
  Alignment unrelated;
  EXPECT_FALSE(nw_internal::align_banded(RandomText(rng, 3000, 20), RandomText(rng, 3000, 20), unrelated.a,
                                         unrelated.b));
}

// The wavefront over stripes on several threads gives the one-thread
// fill's alignment, whatever the thread count and the publishing step
// (small steps make the threads wait on each other often).
TEST(Nw, WavefrontFillMatchesOneThread) {
  if (!nw_internal::kernel_available(Kernel::Avx2)) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(5);
  for (const auto& [la, lb] : {std::pair<size_t, size_t>{300, 700}, {1000, 1000}, {64, 2000}, {2500, 97}}) {
    const std::string a = RandomText(rng, la, 4), b = RandomText(rng, lb, 4);
    const Alignment want = Fast(a, b, Kernel::Avx2);
    for (unsigned threads : {2u, 3u, 5u}) {
      for (std::size_t publish : {std::size_t{1}, std::size_t{7}, std::size_t{512}}) {
        Alignment got;
        nw_internal::align_fast(a, b, got.a, got.b, Kernel::Avx2, threads, publish);
        ASSERT_EQ(got, want) << la << " x " << lb << " threads " << threads << " publish " << publish;
      }
    }
  }
}

}  // namespace

namespace {

// The plain dynamic programme, for checking the bit-parallel one.
std::size_t PlainCommonSubsequence(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(a.size() + 1, 0), next(a.size() + 1, 0);
  for (const char c : b) {
    for (std::size_t i = 1; i <= a.size(); ++i)
      next[i] = a[i - 1] == c ? row[i - 1] + 1 : std::max(row[i], next[i - 1]);
    std::swap(row, next);
  }
  return row[a.size()];
}

}  // namespace

TEST(CommonSubsequence, EqualsThePlainProgrammeAcrossWordEdges) {
  EXPECT_EQ(quorel::CommonSubsequenceLength("", "ACD"), 0u);
  EXPECT_EQ(quorel::CommonSubsequenceLength("ACD", "XYZ"), 0u);
  EXPECT_EQ(quorel::CommonSubsequenceLength("ABCBDAB", "BDCABA"), 4u);
  std::mt19937 rng(7);
  const std::string letters = "ACDEFGHIKLMNPQRSTVWY";
  for (const std::size_t la : {1u, 63u, 64u, 65u, 130u, 300u}) {
    for (const std::size_t lb : {1u, 64u, 200u}) {
      std::string a, b;
      for (std::size_t i = 0; i < la; ++i) a += letters[rng() % 4];  // few letters: long runs of matches
      for (std::size_t i = 0; i < lb; ++i) b += letters[rng() % letters.size()];
      EXPECT_EQ(quorel::CommonSubsequenceLength(a, b), PlainCommonSubsequence(a, b)) << la << "x" << lb;
      EXPECT_EQ(quorel::CommonSubsequenceLength(b, a), PlainCommonSubsequence(a, b)) << la << "x" << lb;
    }
  }
}
