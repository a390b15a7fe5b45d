// Fuzz target: nw. Input: one flag byte, one byte that places the cut
// between the two sequences, then the sequence bytes. Every '-' of the
// input is replaced by '~' first: a gap character inside a sequence would
// make the aligned texts ambiguous to check. The fast path must return two
// equal-length texts that give back the sequences without their gaps, with
// no column of two gaps, of optimal score (match +1, mismatch 0, gap -2);
// every available fast kernel and, on short inputs, the full-matrix path
// must return the very same texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "align/nw.h"
#include "align/nw_internal.h"
#include "fuzz_support.h"

namespace {

std::string WithoutGaps(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '-') out += c;
  return out;
}

int ColumnScore(const std::string& a, const std::string& b) {
  int score = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '-' || b[i] == '-')
      score -= 2;
    else if (a[i] == b[i])
      score += 1;
  }
  return score;
}

// Best global score by the textbook recurrence, two rows at a time.
int OptimalScore(const std::string& a, const std::string& b) {
  std::vector<int> prev(a.size() + 1), cur(a.size() + 1);
  for (std::size_t j = 0; j <= a.size(); ++j) prev[j] = -2 * static_cast<int>(j);
  for (std::size_t i = 1; i <= b.size(); ++i) {
    cur[0] = -2 * static_cast<int>(i);
    for (std::size_t j = 1; j <= a.size(); ++j)
      cur[j] = std::max({prev[j - 1] + (a[j - 1] == b[i - 1] ? 1 : 0), prev[j] - 2, cur[j - 1] - 2});
    std::swap(prev, cur);
  }
  return prev[a.size()];
}

void CheckAlignment(const std::string& a, const std::string& b, const std::string& alnA,
                    const std::string& alnB) {
  FUZZ_CHECK(alnA.size() == alnB.size());
  FUZZ_CHECK(WithoutGaps(alnA) == a);
  FUZZ_CHECK(WithoutGaps(alnB) == b);
  for (std::size_t i = 0; i < alnA.size(); ++i) FUZZ_CHECK(alnA[i] != '-' || alnB[i] != '-');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  if (size < 2) return 0;
  const unsigned flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::replace(rest.begin(), rest.end(), '-', '~');
  const std::size_t cut = rest.size() * data[1] / 255;
  const std::string a = rest.substr(0, cut);
  const std::string b = rest.substr(cut);

  std::string alnA, alnB;
  FUZZ_CHECK(nw(a, b, alnA, alnB, false) == 0);
  CheckAlignment(a, b, alnA, alnB);
  const int score = ColumnScore(alnA, alnB);
  if (a.size() * b.size() <= 250000) FUZZ_CHECK(score == OptimalScore(a, b));

  for (const auto kernel :
       {nw_internal::Kernel::Scalar, nw_internal::Kernel::Sse41, nw_internal::Kernel::Avx2}) {
    if (!nw_internal::kernel_available(kernel)) continue;
    std::string kA, kB;
    nw_internal::align_fast(a, b, kA, kB, kernel);
    FUZZ_CHECK(kA == alnA && kB == alnB);
  }

  // The band at any share it accepts (share 1: whenever it is smaller
  // than the matrix).
  {
    std::string bA, bB;
    if (nw_internal::align_banded(a, b, bA, bB, /*share=*/1)) FUZZ_CHECK(bA == alnA && bB == alnB);
  }

  // The printing path costs far more than the alignment; take it on short
  // inputs, and only when the flag byte asks for it.
  if ((flags & 1) != 0 && a.size() * b.size() <= 4096) {
    std::string fullA, fullB;
    FUZZ_CHECK(nw(a, b, fullA, fullB, true) == 0);
    FUZZ_CHECK(fullA == alnA && fullB == alnB);
  }
  return 0;
}
