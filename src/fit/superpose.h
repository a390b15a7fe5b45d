// Least-squares superposition of one coordinate set onto another.
#pragma once

#include <vector>

#include "model/resunit.h"

// Rotation R (3 rows of 3) and translation t that move every target point
// p to p*R + t (p as a row vector: p'[j] = sum_i p[i]*R[i][j] + t[j]) with
// the least sum of squared distances to the matching reference points.
// Uses the first tar.size() points of ref. R is always a proper rotation.
// Sets too thin for the correlation to fix two axes still get the best
// fit: a single point, or a set sitting in one point, gives the identity
// and the shift between the centroids; points on a line are laid on the
// reference's direction of best correlation, turned about it as well as
// the other set allows. Prints nothing unless the eigen-solver fails
// (non-finite coordinates); R then holds not-a-number values.
void RotateCoor(const CoordSet& tar, const CoordSet& ref, std::vector<std::vector<float>>& R,
                std::vector<float>& t);
