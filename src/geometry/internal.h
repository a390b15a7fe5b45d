// Conversion between Cartesian positions and internal coordinates
// (d, theta, phi): bond length |p4 - p3|, bond angle p2-p3-p4 in degrees
// and dihedral p1-p2-p3-p4 in degrees with the sign of Points2Dihedral.
#pragma once

#include <vector>

// Places p4 from p1, p2, p3 and internal = (d, theta, phi); out becomes p4.
// All lists must hold at least three floats (not checked). When p1, p2, p3
// lie on one line, prints "Error! Points 1, 2, 3 are in one line & no
// plane!\n" and the three points (one ShowMyvector line each) and returns
// false with out unchanged. A too short intermediate vector only prints
// the norm() message and the placement goes on unnormalised.
bool internal2cartesian(const std::vector<float>& p1, const std::vector<float>& p2,
                        const std::vector<float>& p3, const std::vector<float>& internal,
                        std::vector<float>& out);

// Measures (d, theta, phi) of p4 against p1, p2, p3 into out. Returns false
// silently when a point is not of three floats; ends the program where
// Points2Angle and Points2Dihedral do (points on one line).
bool cartesian2internal(const std::vector<float>& p1, const std::vector<float>& p2,
                        const std::vector<float>& p3, const std::vector<float>& p4, std::vector<float>& out);
