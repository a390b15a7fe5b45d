// Least-squares superposition of one coordinate set onto another.
#pragma once

#include <vector>

#include "model/resunit.h"

// Rotation R (3 rows of 3) and translation t that move every target point
// p to p*R + t (p as a row vector: p'[j] = sum_i p[i]*R[i][j] + t[j]) with
// the least sum of squared distances to the matching reference points.
// Uses the first tar.size() points of ref. R is always a proper rotation.
void RotateCoor(const CoordSet& tar, const CoordSet& ref, std::vector<std::vector<float>>& R,
                std::vector<float>& t);
