// Needleman-Wunsch global alignment with identity scoring and a linear gap
// penalty: the full-matrix form that can print its matrices, and a fast
// path with one score row and two traceback bits per cell.
#include "align/nw.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "align/nw_internal.h"
#include "host/cores.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOREL_NW_X86 1
#endif

namespace {

constexpr int kGap = 2;

// Decimal value right-aligned in a field of three, wider when it must be;
// independent of the stream's flags.
std::string Field3(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

}  // namespace

int nw(std::string seqA, std::string seqB, std::string& alnA, std::string& alnB, bool prn) {
  if (!prn) {
    if (!nw_internal::align_banded(seqA, seqB, alnA, alnB))
      nw_internal::align_fast(seqA, seqB, alnA, alnB, nw_internal::best_kernel());
    return 0;
  }
  const size_t La = seqA.size();
  const size_t Lb = seqB.size();
  std::vector<int> scoreCells((Lb + 1) * (La + 1));
  std::vector<char> traceCells((Lb + 1) * (La + 1));
  std::vector<int*> F(Lb + 1);
  std::vector<char*> traceback(Lb + 1);
  for (size_t i = 0; i <= Lb; ++i) {
    F[i] = scoreCells.data() + i * (La + 1);
    traceback[i] = traceCells.data() + i * (La + 1);
  }
  dpm_init(F.data(), traceback.data(), static_cast<int>(La), static_cast<int>(Lb), kGap);
  nw_align(F.data(), traceback.data(), seqA, seqB, alnA, alnB, kGap);
  std::cout << "\nDynamic programming matrix: "
            << "\n\n";
  print_matrix(F.data(), seqA, seqB);
  std::cout << "\nTraceback matrix: "
            << "\n\n";
  print_traceback(traceback.data(), seqA, seqB);
  std::cout << std::endl;
  return 0;
}

void dpm_init(int** F, char** traceback, int L1, int L2, int d) {
  F[0][0] = 0;
  traceback[0][0] = 'n';
  for (int j = 1; j <= L1; ++j) {
    F[0][j] = -j * d;
    traceback[0][j] = '-';
  }
  for (int i = 1; i <= L2; ++i) {
    F[i][0] = -i * d;
    traceback[i][0] = '|';
  }
}

int max(int f1, int f2, int f3, char* ptr) {
  if (f1 >= f2 && f1 >= f3) {
    *ptr = '|';
    return f1;
  }
  if (f2 > f3) {
    *ptr = '\\';
    return f2;
  }
  *ptr = '-';
  return f3;
}

int nw_align(int** F, char** traceback, std::string seqA, std::string seqB, std::string& alnA,
             std::string& alnB, int d) {
  const int La = static_cast<int>(seqA.size());
  const int Lb = static_cast<int>(seqB.size());
  for (int i = 1; i <= Lb; ++i) {
    for (int j = 1; j <= La; ++j) {
      const int up = F[i - 1][j] - d;
      const int diagonal = F[i - 1][j - 1] + (seqA[j - 1] == seqB[i - 1] ? 1 : 0);
      const int left = F[i][j - 1] - d;
      F[i][j] = max(up, diagonal, left, &traceback[i][j]);
    }
  }
  int i = Lb;
  int j = La;
  while (i > 0 || j > 0) {
    switch (traceback[i][j]) {
      case '\\':
        alnA += seqA[j - 1];
        alnB += seqB[i - 1];
        --i;
        --j;
        break;
      case '|':
        alnA += '-';
        alnB += seqB[i - 1];
        --i;
        break;
      default:
        alnA += seqA[j - 1];
        alnB += '-';
        --j;
        break;
    }
  }
  std::reverse(alnA.begin(), alnA.end());
  std::reverse(alnB.begin(), alnB.end());
  return 0;
}

void print_matrix(int** F, std::string seqA, std::string seqB) {
  std::cout << "        ";
  for (char c : seqA) std::cout << c << "   ";
  std::cout << "\n  ";
  for (size_t i = 0; i <= seqB.size(); ++i) {
    for (size_t j = 0; j <= seqA.size(); ++j) std::cout << Field3(F[i][j]) << " ";
    std::cout << std::endl;
    if (i < seqB.size()) std::cout << seqB[i] << " ";
  }
}

void print_traceback(char** traceback, std::string seqA, std::string seqB) {
  std::cout << "    ";
  for (char c : seqA) std::cout << c << " ";
  std::cout << "\n  ";
  for (size_t i = 0; i <= seqB.size(); ++i) {
    for (size_t j = 0; j <= seqA.size(); ++j) std::cout << traceback[i][j] << " ";
    std::cout << std::endl;
    if (i < seqB.size()) std::cout << seqB[i] << " ";
  }
}

void print_al(std::string& alnA, std::string& alnB) {
  std::cout << alnA << std::endl;
  std::cout << alnB << std::endl;
}

// The fast path.
//
// Rows are cut into stripes of H rows (H = 8, 16 or 32 by kernel). A stripe
// is swept by anti-diagonals: at step t, lane k of the stripe holds the cell
// in stripe row k and column j = t - k + 1, so up and diagonal come from
// lane k - 1 one and two steps back and left from lane k one step back, and
// all H cells of a step are independent. Lane 0 reads the last row of the
// stripe above from a single row buffer, which lane H - 1 overwrites H - 1
// steps behind the reads.
//
// Each step stores two H-bit masks: "up chosen" and "diagonal beats left".
// Decoding applies the tie order: up if its bit is set, else diagonal if its
// bit is set, else left. Steps run from 0 to La + H - 2, so a stripe keeps
// (La + H - 1) * 2 * H bits; cells outside the matrix are never read.
//
// The SIMD kernels keep scores modulo 256 in signed 8-bit lanes. That is
// exact because the choice in a cell only looks at differences of nearby
// scores, all of them small. With match +1, mismatch 0 and gap 2, a vertical
// step dV(i, j) = F(i, j) - F(i - 1, j) lies in [-2, 3]: F(i, j) >=
// F(i - 1, j) - 2 by the up move, and removing residue i - 1 of the second
// sequence from an optimal alignment of (i, j) (its column becomes a gap in
// the second text if it was aligned, or goes away if it faced a gap) gives
// an alignment of (i - 1, j) that loses at most 1 + 2, so F(i - 1, j) >=
// F(i, j) - 3. Horizontal steps dH lie in [-2, 3] likewise, and the borders
// have steps of -2. Relative to left = F(i, j - 1) - 2, with s = 1 for a
// match and 0 otherwise, the kernels compare
//   up - left       = dH(i - 1, j) - dV(i, j - 1)   in [-5, 5],
//   diagonal - left = 2 + s - dV(i, j - 1)          in [-1, 5],
// and add the winner to left. Modular subtraction of two scores mod 256
// gives their true difference whenever it lies in [-128, 127], so every
// comparison is the exact one and every stored score is the true score
// mod 256.
namespace {

enum class Move : unsigned char { Up, Diagonal, Left };

// Zero-filled memory for the traceback. Touching fresh pages one fault at a
// time costs as much as the fill itself. Blocks too large for the allocator
// to keep for reuse come fresh from the system on every call, so those are
// mapped with their pages populated in one call (handed out zeroed); smaller
// ones go through the allocator, which recycles them between calls.
class ZeroedBlock {
 public:
  explicit ZeroedBlock(size_t bytes) : bytes_(bytes) {
    if (bytes == 0) return;
#ifdef __linux__
    if (bytes >= kMapThreshold) {
      void* p =
          mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<unsigned char*>(p);
        mapped_ = true;
        return;
      }
    }
#endif
    data_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~ZeroedBlock() {
#ifdef __linux__
    if (mapped_) {
      munmap(data_, bytes_);
      return;
    }
#endif
    std::free(data_);
  }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  unsigned char* get() const { return data_; }

 private:
  static constexpr size_t kMapThreshold = size_t{32} << 20;
  size_t bytes_;
  unsigned char* data_ = nullptr;
  bool mapped_ = false;
};

size_t TraceBytes(size_t La, size_t Lb, int height) {
  const size_t h = static_cast<size_t>(height);
  return (Lb + h - 1) / h * (La + h - 1) * 2 * (h / 8);
}

// Two H-bit masks per step and stripe, zero-filled.
class TraceBits {
 public:
  TraceBits(size_t La, size_t Lb, int height)
      : height_(height),
        maskBytes_(static_cast<size_t>(height) / 8),
        steps_(La + static_cast<size_t>(height) - 1),
        bits_(TraceBytes(La, Lb, height)) {}

  unsigned char* stripe(size_t s) { return bits_.get() + s * steps_ * 2 * maskBytes_; }

  // Cell (i, j) with i >= 1 and j >= 1.
  Move at(size_t i, size_t j) const {
    const size_t s = (i - 1) / static_cast<size_t>(height_);
    const size_t k = (i - 1) % static_cast<size_t>(height_);
    const size_t t = j - 1 + k;
    const unsigned char* masks = bits_.get() + (s * steps_ + t) * 2 * maskBytes_;
    const unsigned bit = 1u << (k % 8);
    if (masks[k / 8] & bit) return Move::Up;
    if (masks[maskBytes_ + k / 8] & bit) return Move::Diagonal;
    return Move::Left;
  }

 private:
  int height_;
  size_t maskBytes_;
  size_t steps_;
  ZeroedBlock bits_;
};

void TraceBack(const std::string& a, const std::string& b, const TraceBits& bits, std::string& alnA,
               std::string& alnB) {
  size_t i = b.size();
  size_t j = a.size();
  alnA.reserve(alnA.size() + i + j);
  alnB.reserve(alnB.size() + i + j);
  while (i > 0 || j > 0) {
    const Move move = i == 0 ? Move::Left : j == 0 ? Move::Up : bits.at(i, j);
    switch (move) {
      case Move::Diagonal:
        alnA += a[j - 1];
        alnB += b[i - 1];
        --i;
        --j;
        break;
      case Move::Up:
        alnA += '-';
        alnB += b[i - 1];
        --i;
        break;
      case Move::Left:
        alnA += a[j - 1];
        alnB += '-';
        --j;
        break;
    }
  }
  std::reverse(alnA.begin(), alnA.end());
  std::reverse(alnB.begin(), alnB.end());
}

// One int row, cells chosen by max(); stripes of 8 rows.
void FillScalar(const std::string& a, const std::string& b, TraceBits& bits) {
  const size_t La = a.size();
  const size_t Lb = b.size();
  std::vector<int> row(La + 1);
  for (size_t j = 0; j <= La; ++j) row[j] = -kGap * static_cast<int>(j);
  for (size_t i = 1; i <= Lb; ++i) {
    const size_t k = (i - 1) % 8;
    const unsigned char bit = static_cast<unsigned char>(1u << k);
    unsigned char* out = bits.stripe((i - 1) / 8) + k * 2;
    int diagonal = row[0];
    row[0] = -kGap * static_cast<int>(i);
    for (size_t j = 1; j <= La; ++j) {
      const int up = row[j] - kGap;
      const int diag = diagonal + (a[j - 1] == b[i - 1] ? 1 : 0);
      const int left = row[j - 1] - kGap;
      char c;
      diagonal = row[j];
      row[j] = max(up, diag, left, &c);
      if (c == '|') out[(j - 1) * 2] |= bit;
      if (c == '\\') out[(j - 1) * 2 + 1] |= bit;
    }
  }
}

#ifdef QUOREL_NW_X86

constexpr size_t kPad = 64;

// Byte buffers shared by the SIMD kernels, padded so that every load of a
// step stays inside them.
struct Lanes {
  explicit Lanes(const std::string& a, const std::string& b)
      : La(a.size()), Lb(b.size()), reversedA(La + 2 * kPad), paddedB(Lb + kPad), topRow(La + 2 * kPad) {
    for (size_t m = 0; m < La; ++m) reversedA[kPad + m] = static_cast<unsigned char>(a[La - 1 - m]);
    std::memcpy(paddedB.data(), b.data(), Lb);
    for (size_t j = 0; j <= La; ++j)
      top()[j] = static_cast<unsigned char>(0u - 2u * static_cast<unsigned>(j));
  }
  // Characters a[t - k] for lanes k = 0, 1, ... at step t.
  const unsigned char* aAt(size_t t) const { return reversedA.data() + kPad + La - 1 - t; }
  // Scores mod 256 of the row above the current stripe; top()[-32 .. La + 64] is addressable.
  unsigned char* top() { return topRow.data() + kPad / 2; }
  // Scores mod 256 of column 0 for rows r0, r0 + 1, ...
  static void Border(size_t r0, unsigned char* out, int count) {
    for (int k = 0; k < count; ++k)
      out[k] = static_cast<unsigned char>(0u - 2u * static_cast<unsigned>(r0 + static_cast<size_t>(k)));
  }

  size_t La;
  size_t Lb;
  std::vector<unsigned char> reversedA;
  std::vector<unsigned char> paddedB;
  std::vector<unsigned char> topRow;
};

const signed char kLaneIndex[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

__attribute__((target("sse4.1"))) void FillSse41(Lanes& lanes, TraceBits& bits) {
  constexpr int H = 16;
  const size_t steps = lanes.La + H - 1;
  const __m128i two = _mm_set1_epi8(2);
  const __m128i zero = _mm_setzero_si128();
  const __m128i laneIndex = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneIndex));
  unsigned char* top = lanes.top();
  for (size_t r0 = 1, s = 0; r0 <= lanes.Lb; r0 += H, ++s) {
    unsigned char border[H];
    Lanes::Border(r0, border, H);
    const __m128i columnZero = _mm_loadu_si128(reinterpret_cast<const __m128i*>(border));
    const __m128i bChars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.paddedB.data() + r0 - 1));
    top[0] = static_cast<unsigned char>(0u - 2u * static_cast<unsigned>(r0 - 1));
    unsigned char* out = bits.stripe(s);
    __m128i cur = columnZero;
    // Lane 0's byte comes from top[t + 1]: the load starts 14 bytes before t.
    __m128i shPrev = _mm_alignr_epi8(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(top - 15)), 15);
    for (size_t t = 0; t < steps; ++t) {
      const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + t - 14));
      const __m128i sh = _mm_alignr_epi8(cur, above, 15);
      const __m128i eq =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.aAt(t))), bChars);
      const __m128i upMinusLeft = _mm_sub_epi8(sh, cur);
      const __m128i diagMinusLeft = _mm_sub_epi8(_mm_sub_epi8(_mm_add_epi8(shPrev, two), eq), cur);
      const __m128i best = _mm_max_epi8(upMinusLeft, _mm_max_epi8(diagMinusLeft, zero));
      __m128i next = _mm_add_epi8(_mm_sub_epi8(cur, two), best);
      const auto upMask = static_cast<unsigned short>(_mm_movemask_epi8(_mm_cmpeq_epi8(best, upMinusLeft)));
      const auto diagMask =
          static_cast<unsigned short>(_mm_movemask_epi8(_mm_cmpgt_epi8(diagMinusLeft, zero)));
      std::memcpy(out + t * 4, &upMask, 2);
      std::memcpy(out + t * 4 + 2, &diagMask, 2);
      if (t < H - 1) {
        // Lanes still left of column 1 hold the column-0 border.
        const __m128i outside = _mm_cmpgt_epi8(laneIndex, _mm_set1_epi8(static_cast<char>(t)));
        next = _mm_blendv_epi8(next, columnZero, outside);
      } else {
        top[t - (H - 2)] = static_cast<unsigned char>(_mm_extract_epi8(next, H - 1));
      }
      shPrev = sh;
      cur = next;
    }
  }
}

// Shifts v by one lane towards higher lanes; lane 0 takes byte 15 of above.
__attribute__((target("avx2"))) inline __m256i ShiftIn(__m256i v, __m128i above) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, _mm256_castsi128_si256(above), 0x02), 15);
}

struct StripeAvx2 {
  __m256i cur;         // the previous step
  __m256i shPrev;      // the previous step's up sources: diagonal sources now
  __m256i columnZero;  // column-0 scores of the stripe's rows
  __m256i bChars;      // the stripe's characters of the second sequence
  unsigned char* out;  // the stripe's masks
};

__attribute__((target("avx2"))) StripeAvx2 StartStripeAvx2(const Lanes& lanes, TraceBits& bits, size_t s) {
  constexpr int H = 32;
  const size_t r0 = 1 + s * H;
  unsigned char border[H];
  Lanes::Border(r0, border, H);
  StripeAvx2 st;
  st.columnZero = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(border));
  st.bChars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.paddedB.data() + r0 - 1));
  st.cur = st.columnZero;
  // Lane 0's first diagonal source is the border cell of the row above.
  const auto corner = static_cast<char>(0u - 2u * static_cast<unsigned>(r0 - 1));
  st.shPrev = ShiftIn(st.cur, _mm_set1_epi8(corner));
  st.out = bits.stripe(s);
  return st;
}

// One step; lane 0's up source is byte 15 of above.
__attribute__((target("avx2"), always_inline)) inline void StepAvx2(StripeAvx2& st, size_t t,
                                                                    const unsigned char* aChars,
                                                                    __m128i above) {
  constexpr int H = 32;
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sh = ShiftIn(st.cur, above);
  const __m256i eq =
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(aChars)), st.bChars);
  const __m256i upMinusLeft = _mm256_sub_epi8(sh, st.cur);
  const __m256i diagMinusLeft = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_add_epi8(st.shPrev, two), eq), st.cur);
  const __m256i best = _mm256_max_epi8(upMinusLeft, _mm256_max_epi8(diagMinusLeft, zero));
  __m256i next = _mm256_add_epi8(_mm256_sub_epi8(st.cur, two), best);
  const auto upMask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(best, upMinusLeft)));
  const auto diagMask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(diagMinusLeft, zero)));
  std::memcpy(st.out + t * 8, &upMask, 4);
  std::memcpy(st.out + t * 8 + 4, &diagMask, 4);
  if (t < H - 1) {
    const __m256i laneIndex = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneIndex));
    const __m256i outside = _mm256_cmpgt_epi8(laneIndex, _mm256_set1_epi8(static_cast<char>(t)));
    next = _mm256_blendv_epi8(next, st.columnZero, outside);
  }
  st.shPrev = sh;
  st.cur = next;
}

// Reads top[t + 1] for lane 0 of step t: the load ends at that byte and
// starts well after the bytes written lately, so it never waits on them.
__attribute__((target("avx2"), always_inline)) inline __m128i AboveAt(const unsigned char* top, size_t t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + t - 14));
}

// Lane H - 1 of step t is the stripe's last row at column t - (H - 2).
__attribute__((target("avx2"), always_inline)) inline void StoreBottom(const StripeAvx2& st, size_t t,
                                                                       unsigned char* top) {
  if (t >= 31) top[t - 30] = static_cast<unsigned char>(_mm256_extract_epi8(st.cur, 31));
}

// Two stripes at a time, so that their dependency chains overlap: the lower
// stripe runs H - 1 steps behind and takes its lane-0 up source straight
// from the upper stripe's last lane of the same iteration. Only the lower
// stripe writes the row buffer, for the next pair; the upper stripe reads
// it far ahead of those writes.
__attribute__((target("avx2"))) void FillAvx2(Lanes& lanes, TraceBits& bits) {
  constexpr size_t H = 32;
  constexpr size_t lag = H - 1;
  const size_t steps = lanes.La + H - 1;
  const size_t stripes = (lanes.Lb + H - 1) / H;
  unsigned char* top = lanes.top();
  for (size_t s = 0; s < stripes; s += 2) {
    StripeAvx2 upper = StartStripeAvx2(lanes, bits, s);
    if (s + 1 == stripes) {
      for (size_t t = 0; t < steps; ++t) StepAvx2(upper, t, lanes.aAt(t), AboveAt(top, t));
      break;
    }
    StripeAvx2 lower = StartStripeAvx2(lanes, bits, s + 1);
    for (size_t t = 0; t < lag; ++t) StepAvx2(upper, t, lanes.aAt(t), AboveAt(top, t));
    for (size_t t = lag; t < steps; ++t) {
      StepAvx2(upper, t, lanes.aAt(t), AboveAt(top, t));
      StepAvx2(lower, t - lag, lanes.aAt(t - lag), _mm256_extracti128_si256(upper.cur, 1));
      StoreBottom(lower, t - lag, top);
    }
    // Past the last column the lower stripe's lane 0 is never read.
    for (size_t t = steps; t < steps + lag; ++t) {
      StepAvx2(lower, t - lag, lanes.aAt(t - lag), _mm_setzero_si128());
      StoreBottom(lower, t - lag, top);
    }
  }
}

// The AVX2 fill on several threads: a wavefront over stripes. Stripe s
// runs on thread s mod T and reads the last row of stripe s - 1 as that
// stripe writes it, a fixed lag behind; each step and its arithmetic are
// those of the one-thread fill, so the masks are the same bits. Last rows
// live in a ring of T + 2 buffers: a stripe overwrites the row of the
// stripe T + 2 above it only far behind where that row's reader has got.
struct Wavefront {
  size_t threads, publish, ringSize, rowBytes;
  std::vector<unsigned char> ring;
  std::vector<std::atomic<size_t>> done;
  static constexpr size_t kFinished = ~size_t{0};
  unsigned char* rowOf(size_t s) { return ring.data() + (s % ringSize) * rowBytes + kPad / 2; }
};

// The stripes of one thread: id, id + T, ...
__attribute__((target("avx2"))) void WavefrontStripes(Lanes& lanes, TraceBits& bits, Wavefront& w,
                                                      size_t id) {
  constexpr size_t H = 32;
  const size_t steps = lanes.La + H - 1;
  const size_t stripes = w.done.size();
  for (size_t s = id; s < stripes; s += w.threads) {
    const unsigned char* above = s == 0 ? lanes.top() : w.rowOf(s - 1);
    unsigned char* below = w.rowOf(s);
    StripeAvx2 st = StartStripeAvx2(lanes, bits, s);
    size_t ready = s == 0 ? Wavefront::kFinished : 0;  // steps the stripe above has published
    for (size_t t = 0; t < steps; ++t) {
      // Step t reads the row above up to column t + 1, which the stripe
      // above writes at its step t + H - 1.
      while (ready < t + H && ready != Wavefront::kFinished) {
        ready = w.done[s - 1].load(std::memory_order_acquire);
        if (ready < t + H && ready != Wavefront::kFinished) std::this_thread::yield();
      }
      StepAvx2(st, t, lanes.aAt(t), AboveAt(above, t));
      StoreBottom(st, t, below);
      if ((t + 1) % w.publish == 0) w.done[s].store(t + 1, std::memory_order_release);
    }
    w.done[s].store(Wavefront::kFinished, std::memory_order_release);
  }
}

// The AVX2 fill on several threads: a wavefront over stripes. Stripe s
// runs on thread s mod T and reads the last row of stripe s - 1 as that
// stripe writes it, a fixed lag behind; each step and its arithmetic are
// those of the one-thread fill, so the masks are the same bits. Last rows
// live in a ring of T + 2 buffers: a stripe overwrites the row of the
// stripe T + 2 above it only far behind where that row's reader has got.
void FillAvx2Parallel(Lanes& lanes, TraceBits& bits, unsigned threads, size_t publish) {
  Wavefront w;
  w.threads = threads;
  w.publish = publish;
  w.ringSize = threads + 2;
  w.rowBytes = lanes.La + 2 * kPad;
  w.ring.assign(w.ringSize * w.rowBytes, 0);
  w.done = std::vector<std::atomic<size_t>>((lanes.Lb + 31) / 32);
  for (auto& d : w.done) d.store(0, std::memory_order_relaxed);
  // Stripes are dealt out by the number of threads, so the threads wait
  // until it is known how many the system gave: a stripe dealt to a thread
  // that never started would leave the one below it waiting for ever.
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads - 1);
    for (size_t id = 1; id < threads; ++id)
      pool.emplace_back([&, id] {
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        WavefrontStripes(lanes, bits, w, id);
      });
  } catch (const std::exception&) {  // fewer threads to be had
  }
  w.threads = pool.size() + 1;
  w.ringSize = w.threads + 2;
  go.store(true, std::memory_order_release);
  WavefrontStripes(lanes, bits, w, 0);
  for (std::thread& t : pool) t.join();
}

#endif  // QUOREL_NW_X86

int KernelHeight(nw_internal::Kernel kernel) {
  switch (kernel) {
    case nw_internal::Kernel::Avx2:
      return 32;
    case nw_internal::Kernel::Sse41:
      return 16;
    case nw_internal::Kernel::Scalar:
      break;
  }
  return 8;
}

}  // namespace

namespace nw_internal {

bool kernel_available(Kernel kernel) {
#ifdef QUOREL_NW_X86
  __builtin_cpu_init();
  switch (kernel) {
    case Kernel::Avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::Sse41:
      return __builtin_cpu_supports("sse4.1");
    case Kernel::Scalar:
      return true;
  }
  return false;
#else
  return kernel == Kernel::Scalar;
#endif
}

Kernel best_kernel() {
  if (kernel_available(Kernel::Avx2)) return Kernel::Avx2;
  if (kernel_available(Kernel::Sse41)) return Kernel::Sse41;
  return Kernel::Scalar;
}

void align_fast(const std::string& seqA, const std::string& seqB, std::string& alnA, std::string& alnB,
                Kernel kernel, unsigned threads, std::size_t publish) {
  TraceBits bits(seqA.size(), seqB.size(), KernelHeight(kernel));
  if (!seqA.empty() && !seqB.empty()) {
    switch (kernel) {
#ifdef QUOREL_NW_X86
      case Kernel::Avx2: {
        Lanes lanes(seqA, seqB);
        if (threads == 0) {
          // Large fills take every core, a stripe a thread at a time.
          const double cells = static_cast<double>(seqA.size()) * static_cast<double>(seqB.size());
          // (The core count is asked only when it matters: the query is a
          // system call each time.)
          threads = cells >= kParallelCells ? std::min(quorel::AvailableCores(), 8u) : 1;
        }
        const size_t stripes = (seqB.size() + 31) / 32;
        threads = static_cast<unsigned>(std::min<size_t>(threads, stripes));
        if (threads > 1)
          FillAvx2Parallel(lanes, bits, threads, publish == 0 ? 512 : publish);
        else
          FillAvx2(lanes, bits);
        break;
      }
      case Kernel::Sse41: {
        Lanes lanes(seqA, seqB);
        FillSse41(lanes, bits);
        break;
      }
#endif
      default:
        FillScalar(seqA, seqB, bits);
        break;
    }
  }
  TraceBack(seqA, seqB, bits, alnA, alnB);
}

}  // namespace nw_internal
