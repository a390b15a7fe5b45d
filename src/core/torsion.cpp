#include "core/torsion.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorel {

namespace {

constexpr double kNoAngle = std::numeric_limits<double>::quiet_NaN();

// N, CA and C of a residue, -1 where absent.
struct Backbone {
  std::int64_t n = -1, ca = -1, c = -1;
  bool complete() const { return n >= 0 && ca >= 0 && c >= 0; }
};

}  // namespace

double Dihedral(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const Vec3 b1 = b - a, b2 = c - b, b3 = d - c;
  const Vec3 n1 = b1.cross(b2), n2 = b2.cross(b3);
  // Collinear within rounding: the plane of three points is not defined
  // once the sine of their angle is down to the noise of the products.
  constexpr double kMinSineSq = 1e-20;
  const double l2 = b2.length_sq();
  if (!(n1.length_sq() > kMinSineSq * b1.length_sq() * l2) ||
      !(n2.length_sq() > kMinSineSq * l2 * b3.length_sq()))
    return kNoAngle;
  const double y = std::sqrt(l2) * b1.dot(n2);
  const double x = n1.dot(n2);
  double deg = std::atan2(y, x) * (180.0 / 3.14159265358979323846);
  if (deg == -180.0) deg = 180.0;
  return deg;
}

std::vector<PhiPsiAngles> BackboneTorsions(const Structure& s) {
  const std::size_t n = s.residues.size();
  std::vector<Backbone> bb(n);
  for (std::size_t r = 0; r < n; ++r) {
    if (!s.residues[r].known()) continue;
    bb[r].n = s.find_atom(r, "N");
    bb[r].ca = s.find_atom(r, "CA");
    bb[r].c = s.find_atom(r, "C");
  }
  auto at = [&](std::int64_t atom) -> const Vec3& { return s.coords[static_cast<std::size_t>(atom)]; };
  // Residues r and r+1 joined by a peptide bond of one chain.
  auto linked = [&](std::size_t r) {
    if (r + 1 >= n || s.residues[r].chain != s.residues[r + 1].chain) return false;
    if (bb[r].c < 0 || bb[r + 1].n < 0) return false;
    return distance(at(bb[r].c), at(bb[r + 1].n)) <= kPeptideBreak;
  };
  std::vector<PhiPsiAngles> out(n, PhiPsiAngles{kNoAngle, kNoAngle});
  for (std::size_t r = 0; r < n; ++r) {
    if (!bb[r].complete()) continue;
    if (r > 0 && linked(r - 1))
      out[r].phi = Dihedral(at(bb[r - 1].c), at(bb[r].n), at(bb[r].ca), at(bb[r].c));
    if (linked(r)) out[r].psi = Dihedral(at(bb[r].n), at(bb[r].ca), at(bb[r].c), at(bb[r + 1].n));
  }
  return out;
}

}  // namespace quorel
