// Angles, dihedrals and backbone torsions of the geometry toolkit.
#include "geometry/torsion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "geometry/vecmat.h"
#include "model/globals.h"
#include "model/rescode.h"

namespace {

std::vector<float> Cross(const std::vector<float>& a, const std::vector<float>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::vector<float> Difference(const Coord& p, const Coord& q) {
  return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
}

// Rounding guard on a cosine: values just past +-1 are pulled back, values
// beyond +-1.0001 end the program. NaN passes through.
float GuardCosine(float x, const char* message) {
  if (x > 1.0f && x < 1.0001f) {
    x = 1.0f;
  } else if (x < -1.0f && x > -1.0001f) {
    x = -1.0f;
  } else if (x > 1.0001f || x < -1.0001f) {
    std::cout << message;
    std::exit(0);
  }
  return x;
}

// The atom span of residue i of a plain index, clipped to the atom list;
// begin == end for a residue that holds no atom.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin >= end; }
};

Span ResidueSpan(const AtomList& atoms, const ResIndex& resIndex, std::size_t i) {
  Span s;
  if (resIndex[i] < 0) return s;
  s.begin = static_cast<std::size_t>(resIndex[i]);
  s.end = atoms.size();
  if (i + 1 < resIndex.size() && resIndex[i + 1] >= 0)
    s.end = std::min(s.end, static_cast<std::size_t>(resIndex[i + 1]));
  return s;
}

// The atom at a dictionary offset of a residue, or nullptr when the
// residue is too short or holds another atom there (the reader leaves
// missing atoms out, which shifts every later atom).
const ResUnit* BackboneAtom(const AtomList& atoms, const Span& s, std::int16_t offset, const char* name) {
  if (offset < 0) return nullptr;
  const std::size_t pos = s.begin + static_cast<std::size_t>(offset);
  if (pos >= s.end || atoms[pos].atomName != name || atoms[pos].coord.size() < 3) return nullptr;
  return &atoms[pos];
}

float Dihedral(const ResUnit* a, const ResUnit* b, const ResUnit* c, const ResUnit* d) {
  return Points2Dihedral(a->coord, b->coord, c->coord, d->coord);
}

}  // namespace

float Points2Dihedral(const Coord& p1, const Coord& p2, const Coord& p3, const Coord& p4) {
  const std::vector<float> u = Difference(p1, p2);
  const std::vector<float> v = Difference(p2, p3);
  const std::vector<float> w = Difference(p3, p4);
  std::vector<float> s = Cross(v, u);
  std::vector<float> t = Cross(w, v);
  if (!norm(s, s)) {
    std::cout << "Error in Points2Dihedral 1\n" << std::endl;
    std::exit(1);
  }
  if (!norm(t, t)) {
    std::cout << "Error in Points2Dihedral 2\n" << std::endl;
    std::exit(1);
  }
  const float x = GuardCosine(dot(s.data(), t.data()), "Error, float Points2Dihedral()\n");
  const std::vector<float> m = Cross(t, s);
  const float angle = std::acos(x);
  // Strict test: a zero triple product takes the negative branch.
  return dot(m.data(), v.data()) > 0.0f ? angle : -angle;
}

float Points2Angle(const Coord& p1, const Coord& p2, const Coord& p3) {
  const std::vector<float> ab = Difference(p1, p2);
  const std::vector<float> bc = Difference(p2, p3);
  const std::vector<float> ca = Difference(p3, p1);
  const float a2 = dot(ab.data(), ab.data());
  const float b2 = dot(bc.data(), bc.data());
  const float c2 = dot(ca.data(), ca.data());
  // One root of the product, not a product of two roots.
  const float x = (a2 + b2 - c2) / (2.0f * std::sqrt(a2 * b2));
  return std::acos(GuardCosine(x, "Error, float Points2Angle()\n"));
}

void PhiPsi(const AtomList& atoms, const ResIndex& resIndex, std::vector<float>& out) {
  out.clear();
  const std::size_t n = resIndex.size();
  if (n == 0) return;

  // A residue takes part only when it holds an atom whose residue name the
  // dictionary knows; an empty residue is handled like an unknown name.
  auto usable = [&](std::size_t i) {
    const Span s = ResidueSpan(atoms, resIndex, i);
    return !s.empty() && res2num.count(atoms[s.begin].resName) != 0;
  };

  bool breakBefore = false;
  bool haveChain = false;
  char rememberedChain = ' ';
  for (std::size_t i = 0; i < n; ++i) {
    const Span here = ResidueSpan(atoms, resIndex, i);
    if (!usable(i)) {
      // With no atom there is no name to report; the residue's position in
      // the index names it instead.
      const std::string name =
          here.empty() ? "(empty residue " + std::to_string(i) + ")" : atoms[here.begin].resName;
      std::cout << "Warning in PhiPsi(): No " << name << " in ResAtom.inp" << std::endl;
      std::cout << "Phi and Psi are set to be 180.0\n";
      out.push_back(180.0f);
      out.push_back(180.0f);
      breakBefore = true;
      continue;
    }
    const ResUnit& first = atoms[here.begin];
    const char chain = first.chainID;

    bool breakAfter = false;
    Span next;
    if (i + 1 < n) {
      next = ResidueSpan(atoms, resIndex, i + 1);
      breakAfter = !usable(i + 1) || atoms[next.begin].chainID != chain;
    }

    if (!haveChain) {
      haveChain = true;
      rememberedChain = chain;
    } else if (chain != rememberedChain) {
      rememberedChain = chain;
      breakBefore = true;
    }

    const std::int16_t offN = FindResidueAtom(first.resName, "N");
    const std::int16_t offC = FindResidueAtom(first.resName, "C");
    const std::int16_t offCA = FindResidueAtom(first.resName, "CA");

    // The offsets of residue i serve its neighbours too. An angle whose
    // atom is not where the dictionary puts it keeps its placeholder.
    const ResUnit* N = BackboneAtom(atoms, here, offN, "N");
    const ResUnit* CA = BackboneAtom(atoms, here, offCA, "CA");
    const ResUnit* C = BackboneAtom(atoms, here, offC, "C");

    float phi = -60.0f;
    if (i > 0 && !breakBefore) {
      const Span prev = ResidueSpan(atoms, resIndex, i - 1);
      const ResUnit* prevC = BackboneAtom(atoms, prev, offC, "C");
      if (prevC && N && CA && C) phi = RadToDeg(Dihedral(prevC, N, CA, C));
    }
    float psi = 60.0f;
    if (i + 1 < n && !breakAfter) {
      const ResUnit* nextN = BackboneAtom(atoms, next, offN, "N");
      if (N && CA && C && nextN) psi = RadToDeg(Dihedral(N, CA, C, nextN));
    }
    out.push_back(phi);
    out.push_back(psi);
    breakBefore = false;
  }
}
