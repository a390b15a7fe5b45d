// Bond angles, dihedrals, and the backbone torsions phi and psi of a
// structure.
#pragma once

#include <vector>

#include "model/resunit.h"

// Angle at p2 in radians, [0, pi], by the law of cosines. A cosine beyond
// +-1.0001 prints "Error, float Points2Angle()\n" and ends the program with
// status 0; coincident points give NaN.
float Points2Angle(const Coord& p1, const Coord& p2, const Coord& p3);

// Dihedral p1-p2-p3-p4 in radians, [-pi, pi], IUPAC sign: positive when,
// looking from p2 to p3, the bond to p1 turns clockwise onto the bond to p4.
// A zero triple product gives the negative value (planar cis is -0, trans
// is -pi). p1, p2, p3 (or p2, p3, p4) on one line print the norm() message
// and "Error in Points2Dihedral 1\n" (or 2) plus an end of line and end the
// program with status 1.
float Points2Dihedral(const Coord& p1, const Coord& p2, const Coord& p3, const Coord& p4);

// phi, psi in degrees for every residue of a plain index (no end mark):
// out holds 2 * resIndex.size() values, residue k at 2k and 2k + 1. Atoms
// must stand in dictionary order (as ReadPDB leaves them). Placeholders:
// -60 for a phi and 60 for a psi that cannot be measured (first or last
// residue, a chain change, a neighbour without a usable entry, or a
// backbone atom missing from its residue), 180, 180 after a warning for a
// residue whose name the dictionary lacks or that holds no atom. A known
// residue type without N, C or CA in the dictionary ends the program
// through FindResidueAtom.
void PhiPsi(const AtomList& atoms, const ResIndex& resIndex, std::vector<float>& out);
