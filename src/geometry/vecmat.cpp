// Vector and matrix operations of the geometry toolkit.
#include "geometry/vecmat.h"

#include <cmath>
#include <iostream>

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalize(float* v) {
  const float s = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  v[0] *= s;
  v[1] *= s;
  v[2] *= s;
}

bool norm(const std::vector<float>& in, std::vector<float>& out) {
  const float s = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  // The squared length is tested: anything shorter than 0.01 is refused.
  if (s < 0.0001f) {
    std::cout << "Error in norm()! length~=0!\n";
    return false;
  }
  const float inv = 1.0f / std::sqrt(s);
  // Each component is read before it is written, so in may alias out.
  for (int k = 0; k < 3; ++k) out[k] = in[k] * inv;
  return true;
}

void VectorTimesMatrix(const float* v, const Matrix& M, float* out) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * M[0][j] + v[1] * M[1][j] + v[2] * M[2][j];
}

void ChangeCoor(const Coord& p, const Matrix& M, const Coord& t, Coord& out) {
  for (int j = 0; j < 3; ++j) out[j] = p[0] * M[0][j] + p[1] * M[1][j] + p[2] * M[2][j] + t[j];
}

bool GroupTranslation(const std::vector<float>& t, CoordSet& coords) {
  if (t.size() != 3) {
    std::cout << "Error in GroupTranslation\n";
    return false;
  }
  for (Coord& c : coords) {
    c[0] += t[0];
    c[1] += t[1];
    c[2] += t[2];
  }
  return true;
}

bool MatrixTimesTransVector(const Matrix& M, const std::vector<float>& v, std::vector<float>& out) {
  // Every row is checked, not only the first: a ragged matrix would
  // otherwise read past the end of v.
  bool fits = !M.empty();
  for (const auto& row : M) fits = fits && row.size() == v.size();
  if (!fits) {
    std::cout << "Error in MatrixTimesTransVector()" << std::endl;
    return false;
  }
  out.assign(M.size(), 0.0f);
  for (std::size_t i = 0; i < M.size(); ++i)
    for (std::size_t j = 0; j < M[i].size(); ++j) out[i] += M[i][j] * v[j];
  return true;
}

void ShowMyvector(const std::vector<float>& v) {
  for (float x : v) std::cout << static_cast<double>(x) << '\t';
  std::cout << std::endl;
}
