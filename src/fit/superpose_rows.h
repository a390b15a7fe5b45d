// The superposition of RotateCoor on contiguous single-precision points,
// without its messages: false where the eigen-solver gave up (R then holds
// not-a-number values), which RotateCoor reports by the solver's two lines.
#pragma once

#include <cstddef>

bool RotateRows(const float (*tar)[3], const float (*ref)[3], std::size_t n, float (&R)[3][3], float (&t)[3]);
