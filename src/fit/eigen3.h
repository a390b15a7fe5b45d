// Jacobi eigen-solver for symmetric 3x3 float matrices: cyclic plane
// rotations with a threshold strategy, written for order 3. Only the
// diagonal and the upper triangle are read.
#pragma once

// Eigenvalues into d (unsorted), eigenvectors as the columns of v, the
// number of rotations into nrot. Overwrites the upper triangle of a with
// zeros. Returns 1 on convergence; after 50 sweeps prints
// "Too many iterations in jacobi3\n" and returns 0.
int jacobi3(float a[3][3], float d[3], float v[3][3], int& nrot);

// Eigenpairs sorted by decreasing eigenvalue, one unit eigenvector per row
// of vectors (among equal eigenvalues the higher index comes first).
// Returns 1, or prints "convergence failed\n" and returns 0.
int diagonalize_symmetric(float matrix[3][3], float vectors[3][3], float values[3]);
