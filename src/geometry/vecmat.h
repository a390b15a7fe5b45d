// Small single-precision operations on 3-vectors, coordinate triples and
// float matrices; the bottom layer of the geometry toolkit.
#pragma once

#include <vector>

#include "model/resunit.h"

// The one value of pi used for every degree/radian conversion.
constexpr float kPi = 3.14159265f;

// degrees * pi / 180 and radians * 180 / pi, with the single-precision pi
// and the division carried in double before the result is rounded.
inline float DegToRad(float degrees) { return static_cast<float>(degrees * kPi / 180.0); }
inline float RadToDeg(float radians) { return static_cast<float>(radians * 180.0 / kPi); }

// A matrix as a list of rows; element (i, j) is row i, column j.
using Matrix = std::vector<std::vector<float>>;

float dot(const float* a, const float* b);

// v = v / |v| in place, without a length check (a zero vector gives NaNs).
void normalize(float* v);

// Guarded normalisation: out = in / |in|. Refuses a squared length below
// 0.0001: prints "Error in norm()! length~=0!\n" (no flush), returns false
// and leaves out unchanged. in and out may be the same vector; out must
// already hold three components.
bool norm(const std::vector<float>& in, std::vector<float>& out);

// Row-vector product out[j] = sum_i v[i] * M[i][j] over the first 3 rows
// and columns of M (out = M^T v). out must not be v.
void VectorTimesMatrix(const float* v, const Matrix& M, float* out);

// Rigid motion in row-vector form: out[j] = sum_i p[i] * M[i][j] + t[j].
// out must already hold three components and must not be p.
void ChangeCoor(const Coord& p, const Matrix& M, const Coord& t, Coord& out);

// Adds t to every triple of coords. t must hold exactly three floats, else
// prints "Error in GroupTranslation\n" (no flush) and returns false.
bool GroupTranslation(const std::vector<float>& t, CoordSet& coords);

// Column-vector product out = M * v for any number of rows; out is resized
// to the row count. Every row must hold as many floats as v: otherwise (or
// for a matrix without rows) prints "Error in MatrixTimesTransVector()"
// and an end of line, returns false and leaves out unchanged.
bool MatrixTimesTransVector(const Matrix& M, const std::vector<float>& v, std::vector<float>& out);

// Prints each element followed by a tab, then an end of line.
void ShowMyvector(const std::vector<float>& v);
