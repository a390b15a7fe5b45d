// The eigen-solver without its messages: 0 where the printing forms
// print and return 0 (the sweep limit), for callers that report it
// themselves.
#pragma once

int jacobi3_quiet(float a[3][3], float d[3], float v[3][3], int& nrot);
int diagonalize_symmetric_quiet(float matrix[3][3], float vectors[3][3], float values[3]);
