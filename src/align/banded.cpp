// Exact banded alignment for sequences that are nearly the same: the fill
// covers a band of diagonals around the ones the lengths span, and a bound
// shows that no path leaving the band could take part in the alignment the
// full matrix gives; the band widens until the bound holds.
//
// Why the result equals the full matrix's, tie order included. Let S be
// the best score of any path from (0,0) to (Lb,La) (rows follow seqB,
// columns seqA; a path has D diagonal steps scoring at most 1, x left and
// y up steps costing 2 each, D + x = La, D + y = Lb, x - y = La - Lb = Δ).
// A path that reaches the diagonal offset o = j - i > 0 has made x >= o
// left steps, so y = x - Δ and its score is at most
// La - x - 2(2x - Δ) <= La + 2Δ - 5o; one that reaches o < 0 has made
// y >= -o up steps and scores at most Lb - 2Δ + 5o. The band holds the
// offsets lo..hi with lo <= min(0,Δ) and hi >= max(0,Δ); every path that
// leaves it reaches hi + 1 or lo - 1, so it scores at most
// U = max(La + 2Δ - 5(hi+1), Lb - 2Δ + 5(lo-1)) (a side where the band
// meets the matrix edge has no such path). The band's own best score Sb
// is a score of a real path, so Sb <= S; when Sb > U, no path leaving the
// band scores S, every optimal path lies in the band, and Sb = S.
// The full matrix's traceback follows a path each of whose steps goes to a
// predecessor that achieves the cell's value, so it is an optimal path:
// it lies in the band. Along it, the prefix to each cell is optimal for
// that cell, so the band's value equals the full value on the path. At a
// cell of the path, a predecessor that ties the chosen value also starts
// an optimal path, so it lies in the band with its full value too; a
// predecessor that does not tie scores less in the full matrix, and the
// band's value of a cell never exceeds the full one. Each decision on the
// path therefore sees the same winners and ties, and the tie order (up,
// then diagonal over left only when greater) picks the same step: the two
// tracebacks are the same path, and the texts are equal.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "align/nw_internal.h"

namespace nw_internal {

namespace {

constexpr int kNeg = INT_MIN / 4;
enum : std::uint8_t { kDiag = 0, kUp = 1, kLeft = 2 };

struct Band {
  std::int64_t lo, hi;
  std::int64_t width() const { return hi - lo + 1; }
};

// Fills the band; returns F(Lb, La) and the traceback codes (2 bits per
// cell, row by row, cell k of row i at offset lo + k).
int Fill(const std::string& a, const std::string& b, const Band& band, std::vector<std::uint8_t>& codes) {
  const auto La = static_cast<std::int64_t>(a.size());
  const auto Lb = static_cast<std::int64_t>(b.size());
  const std::int64_t W = band.width();
  codes.assign(static_cast<std::size_t>(((Lb + 1) * W + 3) / 4), 0);
  std::vector<int> prev(static_cast<std::size_t>(W) + 1, kNeg), cur(static_cast<std::size_t>(W) + 1, kNeg);
  const auto set = [&](std::int64_t i, std::int64_t k, std::uint8_t code) {
    const std::int64_t cell = i * W + k;
    codes[static_cast<std::size_t>(cell >> 2)] |= static_cast<std::uint8_t>(code << (2 * (cell & 3)));
  };
  for (std::int64_t k = 0; k < W; ++k) {
    const std::int64_t j = band.lo + k;
    if (j < 0 || j > La) continue;
    prev[static_cast<std::size_t>(k)] = static_cast<int>(-2 * j);
    set(0, k, kLeft);
  }
  for (std::int64_t i = 1; i <= Lb; ++i) {
    const char bi = b[static_cast<std::size_t>(i - 1)];
    const std::int64_t kmin = std::max<std::int64_t>(0, -(i + band.lo));
    const std::int64_t kmax = std::min<std::int64_t>(W - 1, La - i - band.lo);
    std::fill(cur.begin(), cur.end(), kNeg);
    for (std::int64_t k = kmin; k <= kmax; ++k) {
      const std::int64_t j = i + band.lo + k;
      int* out = &cur[static_cast<std::size_t>(k)];
      if (j == 0) {
        *out = static_cast<int>(-2 * i);
        set(i, k, kUp);
        continue;
      }
      const int up = prev[static_cast<std::size_t>(k) + 1] - 2;
      const int diag = prev[static_cast<std::size_t>(k)] + (a[static_cast<std::size_t>(j - 1)] == bi ? 1 : 0);
      const int left = k > 0 ? cur[static_cast<std::size_t>(k) - 1] - 2 : kNeg;
      if (up >= diag && up >= left) {
        *out = up;
        set(i, k, kUp);
      } else if (diag > left) {
        *out = diag;
      } else {
        *out = left;
        set(i, k, kLeft);
      }
    }
    std::swap(prev, cur);
  }
  return prev[static_cast<std::size_t>(La - Lb - band.lo)];
}

// Fewer than five positions where two texts of one length differ.
bool FewMismatches(const std::string& a, const std::string& b) {
  int mismatches = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ++mismatches == 5) return false;
  return true;
}

}  // namespace

bool align_banded(const std::string& a, const std::string& b, std::string& alnA, std::string& alnB,
                  int share) {
  const auto La = static_cast<std::int64_t>(a.size());
  const auto Lb = static_cast<std::int64_t>(b.size());
  if (La == 0 || Lb == 0) return false;
  const std::int64_t delta = La - Lb;
  if (delta == 0 && FewMismatches(a, b)) {
    // The band of the main diagonal alone: its one path scores La - m for
    // m mismatches, and the bound for every path leaving it is La - 5, so
    // with m < 5 the alignment is that path, found with no fill.
    alnA.append(a.rbegin(), a.rend());
    alnB.append(b.rbegin(), b.rend());
    std::reverse(alnA.begin(), alnA.end());
    std::reverse(alnB.begin(), alnB.end());
    return true;
  }
  const std::int64_t full = (La + 1) * (Lb + 1);
  Band band{std::min<std::int64_t>(0, delta) - 8, std::max<std::int64_t>(0, delta) + 8};
  std::vector<std::uint8_t> codes;
  for (;;) {
    band.lo = std::max(band.lo, -Lb);
    band.hi = std::min(band.hi, La);
    if ((Lb + 1) * band.width() * share > full) return false;
    const std::int64_t s = Fill(a, b, band, codes);
    std::int64_t bound = LLONG_MIN;
    if (band.hi < La) bound = std::max(bound, La + 2 * delta - 5 * (band.hi + 1));
    if (band.lo > -Lb) bound = std::max(bound, Lb - 2 * delta + 5 * (band.lo - 1));
    if (s > bound) break;
    // The offsets the bound asks for with s as the score, at least a
    // doubling: s only grows as the band widens.
    const std::int64_t w = band.width();
    const std::int64_t hiNeed = (La + 2 * delta - s) / 5 + 1;
    const std::int64_t loNeed = -((Lb - 2 * delta - s) / 5 + 1);
    band.hi = std::max(band.hi + w / 2 + 1, hiNeed);
    band.lo = std::min(band.lo - w / 2 - 1, loNeed);
  }
  const std::int64_t W = band.width();
  std::int64_t i = Lb, j = La;
  while (i > 0 || j > 0) {
    const std::int64_t cell = i * W + (j - i - band.lo);
    const auto code =
        static_cast<std::uint8_t>((codes[static_cast<std::size_t>(cell >> 2)] >> (2 * (cell & 3))) & 3);
    if (code == kDiag) {
      alnA += a[static_cast<std::size_t>(j - 1)];
      alnB += b[static_cast<std::size_t>(i - 1)];
      --i;
      --j;
    } else if (code == kUp) {
      alnA += '-';
      alnB += b[static_cast<std::size_t>(i - 1)];
      --i;
    } else {
      alnA += a[static_cast<std::size_t>(j - 1)];
      alnB += '-';
      --j;
    }
  }
  std::reverse(alnA.begin(), alnA.end());
  std::reverse(alnB.begin(), alnB.end());
  return true;
}

}  // namespace nw_internal
