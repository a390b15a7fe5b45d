// Dihedral angles over the engine's coordinates and the backbone torsions
// phi and psi of a structure. Values, never prints: what cannot be
// measured is NaN.
#pragma once

#include <vector>

#include "core/structure.h"
#include "core/vec3.h"

namespace quorel {

// Dihedral a-b-c-d in degrees, (-180, 180], IUPAC sign: positive when,
// looking from b to c, the bond to a turns clockwise onto the bond to d.
// NaN when a, b, c or b, c, d lie on one line (b == c included) or a
// coordinate is not finite.
double Dihedral(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);

// A peptide bond longer than this (C of one residue to N of the next, in
// Å) is a chain break.
constexpr double kPeptideBreak = 2.0;

// Not PhiPsi: under `using namespace quorel` that name would clash with
// the toolkit's PhiPsi function.
struct PhiPsiAngles {
  double phi, psi;  // degrees, NaN where undefined
};

// phi (C'-N-CA-C) and psi (N-CA-C-N') of every residue of a structure, in
// residue order. An angle is NaN when the neighbour it needs is not there:
// the first or last residue of a chain, a neighbour of another chain or
// one the dictionary lacks, a chain break (kPeptideBreak), or a missing N,
// CA or C. Residues the dictionary lacks get NaN for both.
std::vector<PhiPsiAngles> BackboneTorsions(const Structure& structure);

}  // namespace quorel
