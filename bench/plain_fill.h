// The alignment yardstick: the plain Needleman-Wunsch fill with one int
// score row and one traceback byte per cell (gap 2, match 1, mismatch 0,
// ties up, then left, then diagonal), traced back into two aligned texts.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace nw_bench {

struct AlignedTexts {
  std::string a;
  std::string b;
};

inline AlignedTexts PlainFill(const std::string& a, const std::string& b) {
  const size_t La = a.size();
  const size_t Lb = b.size();
  const size_t cols = La + 1;
  std::vector<int> row(cols);
  std::vector<char> tb(cols * (Lb + 1));
  for (size_t j = 0; j <= La; ++j) {
    row[j] = -2 * static_cast<int>(j);
    tb[j] = '-';
  }
  for (size_t i = 1; i <= Lb; ++i) {
    char* marks = &tb[i * cols];
    marks[0] = '|';
    int diag = row[0];
    row[0] = -2 * static_cast<int>(i);
    for (size_t j = 1; j <= La; ++j) {
      const int up = row[j] - 2;
      const int dg = diag + (a[j - 1] == b[i - 1] ? 1 : 0);
      const int left = row[j - 1] - 2;
      diag = row[j];
      if (up >= dg && up >= left) {
        row[j] = up;
        marks[j] = '|';
      } else if (dg > left) {
        row[j] = dg;
        marks[j] = '\\';
      } else {
        row[j] = left;
        marks[j] = '-';
      }
    }
  }
  AlignedTexts out;
  size_t i = Lb;
  size_t j = La;
  while (i > 0 || j > 0) {
    const char m = tb[i * cols + j];
    out.a += m == '|' ? '-' : a[j - 1];
    out.b += m == '-' ? '-' : b[i - 1];
    if (m != '-') --i;
    if (m != '|') --j;
  }
  std::reverse(out.a.begin(), out.a.end());
  std::reverse(out.b.begin(), out.b.end());
  return out;
}

}  // namespace nw_bench
