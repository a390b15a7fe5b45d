// Internal-coordinate placement and measurement of the geometry toolkit.
#include "geometry/internal.h"

#include <cmath>
#include <iostream>

#include "geometry/torsion.h"
#include "geometry/vecmat.h"

namespace {

using Vec = std::vector<float>;

Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec Difference(const Vec& p, const Vec& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }

bool Tiny(float x) { return x > -0.0001f && x < 0.0001f; }

}  // namespace

bool internal2cartesian(const std::vector<float>& p1, const std::vector<float>& p2,
                        const std::vector<float>& p3, const std::vector<float>& internal,
                        std::vector<float>& out) {
  const Vec A = Difference(p1, p2);
  Vec B = Difference(p3, p2);
  Vec N = Cross(A, B);
  if (Tiny(N[0]) && Tiny(N[1]) && Tiny(N[2])) {
    std::cout << "Error! Points 1, 2, 3 are in one line & no plane!\n";
    ShowMyvector(p1);
    ShowMyvector(p2);
    ShowMyvector(p3);
    return false;
  }
  // M lies in the plane, perpendicular to B, on the side of p1.
  Vec M = Cross(B, N);
  // A refused normalisation is reported by norm() and the vector is used
  // as it stands.
  norm(N, N);
  norm(M, M);

  const float phi = DegToRad(internal[2]);
  const float cphi = std::cos(phi), sphi = std::sin(phi);
  const Vec W = {cphi * N[0] + sphi * M[0], cphi * N[1] + sphi * M[1], cphi * N[2] + sphi * M[2]};
  // C is built from B before B is normalised.
  Vec C = Cross(B, W);
  norm(B, B);
  norm(C, C);

  const float theta = DegToRad(internal[1]);
  const float ct = std::cos(theta), st = std::sin(theta);
  const float d = internal[0];
  Vec p4(3, 0.0f);
  for (int k = 0; k < 3; ++k) {
    const float V = -ct * B[k] + st * C[k];
    p4[k] = p3[k] + d * V;
  }
  // Assigned last, so out may be one of the input lists.
  out = p4;
  return true;
}

bool cartesian2internal(const std::vector<float>& p1, const std::vector<float>& p2,
                        const std::vector<float>& p3, const std::vector<float>& p4, std::vector<float>& out) {
  if (p1.size() != 3 || p2.size() != 3 || p3.size() != 3 || p4.size() != 3) return false;
  out.assign(3, 0.0f);
  const Vec bond = Difference(p3, p4);
  out[0] = std::sqrt(dot(bond.data(), bond.data()));
  out[1] = RadToDeg(Points2Angle(p2, p3, p4));
  out[2] = RadToDeg(Points2Dihedral(p1, p2, p3, p4));
  return true;
}
