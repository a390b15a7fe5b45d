/*
 * Builds small structures in memory and checks which atoms of a residue pair enter a fit, the
 * deviations computed per pair, the choice of a local window and the local fits over it. Maker
 * appends chains, residues and atoms, and the structure-wide indexes it returns go into
 * ResiduePair columns, which the functions under test fill in place. LocalFixture builds on it to
 * make a target whose exact fit is known beforehand, so a pair wrongly taken into a window shows
 * as an error. Expected values are written out by hand or recomputed by a plainer route.
 */
#include "core/deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/first_four_internal.h"
#include "core/superpose.h"

namespace quorel {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct AtomSpec {
  const char* name;
  Vec3 xyz;
};

// Builds a structure residue by residue; names starting with H are
// hydrogens (no element column, as in files without one).
struct Maker {
  // s.atoms and s.coords grow together and share one index, so atom i stands at s.coords[i].
  // Residues hold half-open atom ranges and chains half-open residue ranges, which works only
  // because everything is appended in order.
  Structure s;

  // Opens an empty chain at the current end of the residues; each later residue() call extends the
  // last chain. All residues of a chain must therefore be added before the next chain is opened.
  void chain(const std::string& name) {
    Chain c;
    c.name = name;
    c.residue_begin = c.residue_end = static_cast<std::uint32_t>(s.residues.size());
    s.chains.push_back(c);
  }
  std::size_t residue(const char* name, const std::vector<AtomSpec>& atoms) {
    // A structure of one chain need not name it: the first residue opens chain A.
    if (s.chains.empty()) chain("A");
    Residue r;
    r.chain = static_cast<std::uint32_t>(s.chains.size() - 1);
    r.number = static_cast<std::int32_t>(s.residues.size() + 1);
    r.name = r.file_name = name;
    // The type is 0 whatever the name, so a PHE and a TYR built from the same atom list differ
    // here only in their names.
    r.type = 0;
    r.atom_begin = static_cast<std::uint32_t>(s.atoms.size());
    for (const AtomSpec& a : atoms) {
      Atom atom;
      atom.name = a.name;
      s.atoms.push_back(atom);
      s.coords.push_back(a.xyz);
    }
    r.atom_end = static_cast<std::uint32_t>(s.atoms.size());
    s.residues.push_back(r);
    s.chains.back().residue_end = static_cast<std::uint32_t>(s.residues.size());
    // The index counts through all chains of the structure, as ResiduePair and find_atom expect,
    // and not from the start of the chain.
    return s.residues.size() - 1;
  }
  // Atoms at distinct, irregular places.
  std::size_t residue(const char* name, const std::vector<const char*>& names) {
    std::vector<AtomSpec> atoms;
    for (const char* n : names) {
      // The place depends only on the atom's index in the whole structure: atom 0 lies at (0, 0,
      // 2) and atom 1 near (1.3, 1.68, -0.26). Two Makers given the same lists in the same order
      // thus hold identical coordinates, and a different residue in front shifts all that follow.
      const double i = static_cast<double>(s.atoms.size() + atoms.size());
      atoms.push_back({n, {1.3 * i, 2.0 * std::sin(i), 2.0 * std::cos(1.7 * i)}});
    }
    return residue(name, atoms);
  }
};

// Both arguments are structure-wide residue indexes. The deviation fields keep their defaults
// until FillDeviations sets them.
ResiduePair Aligned(std::size_t t, std::size_t r, std::int32_t chain_pair = 0) {
  ResiduePair c;
  c.chain_pair = chain_pair;
  c.target = static_cast<std::int64_t>(t);
  c.reference = static_cast<std::int64_t>(r);
  c.aligned = true;
  return c;
}

using Names = std::vector<const char*>;

// Turns atom indexes into names in the order given, so comparing the result checks the order of
// the pairs as well as their choice.
std::vector<std::string> NamesOf(const Structure& s, const std::vector<std::uint32_t>& atoms) {
  std::vector<std::string> out;
  for (std::uint32_t a : atoms) out.push_back(s.atoms[a].name.str());
  return out;
}

TEST(AppendFitAtoms, RulesSelectTheirAtoms) {
  struct Case {
    const char* what;
    FitAtoms rule;
    Names target, reference;
    std::vector<std::string> expected;
  };
  const Names ala = {"N", "CA", "C", "O", "CB", "HN", "HA"};
  // One expected list serves both sides, since a pair joins atoms of equal name. In the case that
  // does not resume, N pairs with N, then CB meets CA and the walk ends, although both sides hold
  // C in fourth place.
  const std::vector<Case> cases = {
      {"backbone", FitAtoms::kBackbone, ala, ala, {"N", "CA", "C", "O"}},
      {"backbone in name order", FitAtoms::kBackbone, {"CA", "O", "N", "C"}, ala, {"N", "CA", "C", "O"}},
      {"backbone, O missing", FitAtoms::kBackbone, {"N", "CA", "C", "CB"}, ala, {"N", "CA", "C"}},
      {"CA", FitAtoms::kCA, ala, {"CA"}, {"CA"}},
      {"CA missing", FitAtoms::kCA, {"N", "C", "O"}, ala, {}},
      {"heavy, mutated",
       FitAtoms::kHeavy,
       {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "HN"},
       {"N", "CA", "C", "O", "CB", "CG1", "CG2", "CD", "HN"},
       {"N", "CA", "C", "O", "CB"}},
      {"heavy, target order",
       FitAtoms::kHeavy,
       {"N", "CA", "CB", "C", "O"},
       ala,
       {"N", "CA", "CB", "C", "O"}},
      {"heavy, no hydrogens", FitAtoms::kHeavy, {"HN", "N", "HA", "CA"}, ala, {"N", "CA"}},
      {"first four", FitAtoms::kFirstFour, ala, ala, {"N", "CA", "C", "O"}},
      {"first four past hydrogens",
       FitAtoms::kFirstFour,
       {"HN", "N", "CA", "HA", "C", "O"},
       {"N", "HN", "CA", "C", "O"},
       {"N", "CA", "C", "O"}},
      {"first four stops at a mismatch",
       FitAtoms::kFirstFour,
       {"N", "CA", "C", "O"},
       {"N", "CA", "O", "C"},
       {"N", "CA"}},
      {"first four does not resume",
       FitAtoms::kFirstFour,
       {"N", "CB", "CA", "C"},
       {"N", "CA", "CB", "C"},
       {"N"}},
      {"first four, short residue", FitAtoms::kFirstFour, {"N", "CA"}, ala, {"N", "CA"}},
      {"first four, first differs", FitAtoms::kFirstFour, {"CA", "N"}, ala, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A residue of another size in front of each, so atom indexes are
    // structure-wide and differ between the two sides.
    Maker t, r;
    t.residue("GLY", Names{"N", "CA", "C"});
    r.residue("GLY", Names{"N", "CA", "C", "O", "HA1"});
    const std::size_t ti = t.residue("ALA", c.target), ri = r.residue("ALA", c.reference);
    std::vector<std::uint32_t> ta = {999}, ra = {999};  // appended to, not replaced
    AppendFitAtoms(t.s, ti, r.s, ri, c.rule, ta, ra);
    ASSERT_EQ(ta.size(), ra.size());
    ASSERT_EQ(ta.front(), 999u);
    ASSERT_EQ(ra.front(), 999u);
    ta.erase(ta.begin());
    ra.erase(ra.begin());
    EXPECT_EQ(NamesOf(t.s, ta), c.expected);
    EXPECT_EQ(NamesOf(r.s, ra), c.expected);
    // Names alone would also be met by the N, CA and C of the GLY in front. The residue under test
    // starts at atom 3 in the target and atom 5 in the reference, so a lower index means the wrong
    // residue was read.
    for (std::uint32_t a : ta) EXPECT_GE(a, t.s.residues[ti].atom_begin);
    for (std::uint32_t a : ra) EXPECT_GE(a, r.s.residues[ri].atom_begin);
  }
}

// A name a residue holds twice pairs the first of it on the reference side,
// whichever rule and figure takes it; each target atom of the name pairs.
TEST(AppendFitAtoms, ANameTwicePairsItsFirst) {
  Maker t, r;
  const std::size_t ti = t.residue("ALA", Names{"N", "CA", "C", "CA", "O"});
  const std::size_t ri = r.residue("ALA", Names{"CB", "N", "HN", "CA", "CA", "C", "O"});
  const std::uint32_t tb = t.s.residues[ti].atom_begin, rb = r.s.residues[ri].atom_begin;
  // The reference holds CB, N, HN, CA, CA, C, O at offsets 0 to 6, so its first CA is at offset 3
  // and the second, at 4, is expected in no pair.
  const std::uint32_t first_ca = rb + 3;
  struct Case {
    FitAtoms rule;
    std::vector<std::uint32_t> target, reference;
  };
  // Backbone and CA take one atom per name, so the target's second CA at offset 3 is left out. The
  // heavy rule goes through the target's atoms in turn, so that CA pairs too, again with the
  // reference's first CA, which then appears twice.
  const std::vector<Case> cases = {
      {FitAtoms::kBackbone, {tb, tb + 1, tb + 2, tb + 4}, {rb + 1, first_ca, rb + 5, rb + 6}},
      {FitAtoms::kCA, {tb + 1}, {first_ca}},
      {FitAtoms::kHeavy, {tb, tb + 1, tb + 2, tb + 3, tb + 4}, {rb + 1, first_ca, rb + 5, first_ca, rb + 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FitName(c.rule));
    std::vector<std::uint32_t> ta, ra;
    AppendFitAtoms(t.s, ti, r.s, ri, c.rule, ta, ra);
    EXPECT_EQ(ta, c.target);
    EXPECT_EQ(ra, c.reference);
  }
  // The CA deviation is the first CAs' distance.
  std::vector<ResiduePair> columns = {Aligned(ti, ri)};
  FillDeviations(t.s, t.s.coords, r.s, FitAtoms::kBackbone, columns);
  EXPECT_DOUBLE_EQ(columns[0].ca_deviation, distance(t.s.coords[tb + 1], r.s.coords[first_ca]));
}

// The two first-four rules on the same pairs: they part only where a
// hydrogen stands among the first atoms.
TEST(FirstFourRules, HydrogensCountedOrSkipped) {
  struct Case {
    const char* what;
    Names target, reference;
    // The names expected from each rule, followed by its return value: true when a differing name
    // ended the walk, false when four pairs were reached or a residue ran out of atoms.
    std::vector<std::string> counted, skipped;
    bool counted_stops, skipped_stops;
  };
  // With a hydrogen on one side, the counting rule pairs N, then meets HN against CA and stops,
  // returning true after one pair. The skipping rule passes over HN, pairs N, CA and C, and
  // returns false because the target has no atom left.
  const std::vector<Case> cases = {
      {"no hydrogens",
       {"N", "CA", "C", "O", "CB"},
       {"N", "CA", "C", "O"},
       {"N", "CA", "C", "O"},
       {"N", "CA", "C", "O"},
       false,
       false},
      {"a hydrogen on both sides",
       {"N", "HN", "CA", "C", "O"},
       {"N", "HN", "CA", "C", "O"},
       {"N", "HN", "CA", "C"},
       {"N", "CA", "C", "O"},
       false,
       false},
      {"a hydrogen on one side",
       {"N", "HN", "CA", "C"},
       {"N", "CA", "C", "O"},
       {"N"},
       {"N", "CA", "C"},
       true,
       false},
      {"differing heavy atoms",
       {"N", "CA", "O", "C"},
       {"N", "CA", "C", "O"},
       {"N", "CA"},
       {"N", "CA"},
       true,
       true},
      {"short residue", {"N", "CA"}, {"N", "CA", "C", "O"}, {"N", "CA"}, {"N", "CA"}, false, false},
      {"only hydrogens", {"HN", "HA"}, {"HN", "HA"}, {"HN", "HA"}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Maker t, r;
    t.residue("GLY", Names{"N", "CA", "C"});
    r.residue("GLY", Names{"N", "CA", "C", "O", "HA1"});
    // residue() grows the vector before the element is bound, so the reference is good from here
    // on. Adding another residue to the same Maker afterwards could move the storage and leave it
    // dangling.
    const Residue& a = t.s.residues[t.residue("ALA", c.target)];
    const Residue& b = r.s.residues[r.residue("ALA", c.reference)];
    for (const bool counted : {true, false}) {
      std::vector<std::uint32_t> ta, ra;
      // The callback receives the target atom first and the reference atom second, both as
      // structure-wide indexes.
      const auto take = [&](std::uint32_t i, std::uint32_t j) {
        ta.push_back(i);
        ra.push_back(j);
      };
      const bool stopped = counted ? FirstFourHydrogensCounted(t.s, a, r.s, b, take)
                                   : FirstFourHydrogensSkipped(t.s, a, r.s, b, take);
      EXPECT_EQ(NamesOf(t.s, ta), counted ? c.counted : c.skipped) << (counted ? "counted" : "skipped");
      EXPECT_EQ(NamesOf(r.s, ra), counted ? c.counted : c.skipped) << (counted ? "counted" : "skipped");
      EXPECT_EQ(stopped, counted ? c.counted_stops : c.skipped_stops) << (counted ? "counted" : "skipped");
    }
  }
}

// RMSD over the common heavy atoms taken by name, no group resolved.
double NaiveHeavyRmsd(const Structure& t, const std::vector<Vec3>& moved, std::size_t ti, const Structure& r,
                      std::size_t ri) {
  double sum = 0.0;
  int n = 0;
  for (std::uint32_t a = t.residues[ti].atom_begin; a < t.residues[ti].atom_end; ++a) {
    // A negative result means the reference residue lacks the name, and the atom is then left out
    // of both the sum and the count.
    const std::int64_t b = r.find_atom(ri, t.atoms[a].name.view());
    if (b < 0 || t.atoms[a].is_hydrogen()) continue;
    sum += distance_sq(moved[a], r.coords[static_cast<std::size_t>(b)]);
    ++n;
  }
  // At least one common heavy atom is needed: with none this is 0/0, which gives NaN.
  return std::sqrt(sum / n);
}

TEST(FillDeviations, SymmetricGroupsTakeTheCloserNaming) {
  struct Case {
    const char* target_type;
    const char* reference_type;
    Names atoms;
    std::vector<std::pair<const char*, const char*>> exchanged;  // in the target
    bool resolved;                                               // heavy_rmsd ~0, else the naive value
  };
  const Names phe = {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ", "HD1"};
  const Names tyr = {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ", "OH"};
  const std::vector<Case> cases = {
      {"ASP", "ASP", {"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2"}, {{"OD1", "OD2"}}, true},
      {"GLU", "GLU", {"N", "CA", "C", "O", "CB", "CG", "CD", "OE1", "OE2"}, {{"OE1", "OE2"}}, true},
      {"ARG",
       "ARG",
       {"N", "CA", "C", "O", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2"},
       {{"NH1", "NH2"}},
       true},
      {"PHE", "PHE", phe, {{"CD1", "CD2"}, {"CE1", "CE2"}}, true},
      {"TYR", "TYR", tyr, {{"CD1", "CD2"}, {"CE1", "CE2"}}, true},
      // Not symmetric: an exchange stays a deviation.
      {"LEU", "LEU", {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"}, {{"CD1", "CD2"}}, false},
      {"ASP", "ASP", {"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2"}, {{"OD1", "CG"}}, false},
      // Different types: names are taken as they are.
      {"TYR", "PHE", tyr, {{"CD1", "CD2"}, {"CE1", "CE2"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target_type) + " " + c.reference_type + " " + c.exchanged[0].first);
    Maker t, r;
    // Both residues come first in their Makers and use the same atom list, so their coordinates
    // coincide. The exchange below is then the whole difference, and a resolved group must bring
    // the deviation to zero.
    const std::size_t ri = r.residue(c.reference_type, c.atoms);
    t.residue(c.target_type, c.atoms);
    for (const auto& [a, b] : c.exchanged)
      std::swap(t.s.coords[static_cast<std::size_t>(t.s.find_atom(0, a))],
                t.s.coords[static_cast<std::size_t>(t.s.find_atom(0, b))]);
    std::vector<ResiduePair> columns = {Aligned(0, ri)};
    // The target's own coordinates are passed as the moved ones, so no superposition takes part.
    // The heavy-atom figure is expected to cover the side chain although the fit rule is backbone.
    FillDeviations(t.s, t.s.coords, r.s, FitAtoms::kBackbone, columns);
    const double naive = NaiveHeavyRmsd(t.s, t.s.coords, 0, r.s, ri);
    // The exchange has to be large enough to see. If the plain deviation were near zero, resolved
    // and unresolved namings would give the same answer and the check below would prove nothing.
    ASSERT_GT(naive, 0.5);
    EXPECT_NEAR(columns[0].heavy_rmsd, c.resolved ? 0.0 : naive, 1e-12);
  }
}

TEST(FillDeviations, RingFlipsAsAWhole) {
  // A regular ring with only CD1 and CD2 exchanged: swapping the group
  // puts the CE pair wrong instead, so the deviation stays.
  Maker t, r;
  std::vector<AtomSpec> ring = {
      {"N", {-2, 1, 0}}, {"CA", {-2.5, 0, 0}}, {"C", {-3, 1, 1}}, {"O", {-4, 1, 1}}, {"CB", {-1.5, 0, 0}}};
  // The names run around the ring in steps of 60 degrees, which puts CD1 at 60 and CD2 at 300, CE1
  // at 120 and CE2 at 240. The two pairs are therefore equally far apart.
  const char* names[] = {"CG", "CD1", "CE1", "CZ", "CE2", "CD2"};
  for (int i = 0; i < 6; ++i)
    ring.push_back({names[i], {1.4 * std::cos(i * kPi / 3), 1.4 * std::sin(i * kPi / 3), 0}});
  r.residue("PHE", ring);
  t.residue("PHE", ring);
  std::swap(t.s.coords[static_cast<std::size_t>(t.s.find_atom(0, "CD1"))],
            t.s.coords[static_cast<std::size_t>(t.s.find_atom(0, "CD2"))]);
  std::vector<ResiduePair> columns = {Aligned(0, 0)};
  FillDeviations(t.s, t.s.coords, r.s, FitAtoms::kHeavy, columns);
  // The distance is about 2.425, squared 5.88. Two of the 11 heavy atoms are off by it under
  // either naming, which gives sqrt(2 * 5.88 / 11), about 1.034.
  const double cd = 2.0 * 1.4 * std::sin(kPi / 3);  // CD1-CD2, as CE1-CE2
  EXPECT_NEAR(columns[0].heavy_rmsd, std::sqrt(2.0 * cd * cd / 11.0), 1e-12);
  EXPECT_NEAR(columns[0].rmsd, columns[0].heavy_rmsd, 1e-12);  // kHeavy: the same atoms, as named
}

TEST(FillDeviations, FiguresFromTheMovedCoordinates) {
  Maker t, r;
  const Names bb = {"N", "CA", "C", "O", "CB"};
  // The second reference residue has no CA, and the third pair below, GLY against SER, shares no
  // atom name. These give the partly filled and the empty result.
  const std::size_t r0 = r.residue("ALA", bb), r1 = r.residue("ALA", Names{"N", "C", "O", "CB"});
  const std::size_t r2 = r.residue("GLY", Names{"N", "CA"}), r3 = r.residue("ALA", bb);
  const std::size_t t0 = t.residue("ALA", bb), t1 = t.residue("ALA", bb);
  const std::size_t t2 = t.residue("SER", Names{"OG", "HG1"}), t3 = t.residue("ALA", bb);
  // The moved target: reference places, CA of the first pair 5 away.
  std::vector<Vec3> moved(t.s.coords.size(), Vec3{1e3, 1e3, 1e3});
  for (std::size_t res : {t0, t1, t3})
    for (std::uint32_t a = t.s.residues[res].atom_begin; a < t.s.residues[res].atom_end; ++a) {
      // The target's residue index is used for the reference as well, which holds because both
      // sides add their residues in the same order. The SER is left out of the loop, having
      // nothing to match.
      const std::int64_t b = r.s.find_atom(res, t.s.atoms[a].name.view());
      if (b >= 0) moved[a] = r.s.coords[static_cast<std::size_t>(b)];
    }
  moved[static_cast<std::size_t>(t.s.find_atom(t0, "CA"))] += Vec3{3, 4, 0};

  std::vector<ResiduePair> columns = {Aligned(t0, r0), Aligned(t1, r1), Aligned(t2, r2), Aligned(t3, r3)};
  columns[3].aligned = false;  // facing a gap in effect: left as it is
  FillDeviations(t.s, moved, r.s, FitAtoms::kBackbone, columns);

  EXPECT_EQ(columns[0].fit_atoms, 4);
  EXPECT_NEAR(columns[0].rmsd, 2.5, 1e-12);  // one of four atoms 5 off
  EXPECT_NEAR(columns[0].ca_deviation, 5.0, 1e-12);
  // CB joins the four backbone atoms here, so the same 25 is spread over five atoms and gives
  // about 2.236 instead of 2.5.
  EXPECT_NEAR(columns[0].heavy_rmsd, std::sqrt(25.0 / 5.0), 1e-12);

  // The reference lacks CA.
  EXPECT_EQ(columns[1].fit_atoms, 3);
  EXPECT_NEAR(columns[1].rmsd, 0.0, 1e-12);
  EXPECT_TRUE(std::isnan(columns[1].ca_deviation));
  EXPECT_NEAR(columns[1].heavy_rmsd, 0.0, 1e-12);

  // No atom in common.
  EXPECT_EQ(columns[2].fit_atoms, 0);
  // With nothing to compare the figures are NaN and not 0, which would read as a perfect match.
  EXPECT_TRUE(std::isnan(columns[2].rmsd));
  EXPECT_TRUE(std::isnan(columns[2].ca_deviation));
  EXPECT_TRUE(std::isnan(columns[2].heavy_rmsd));

  // The coordinates of this pair do match, so a computed figure would be 0 over 4 atoms. The
  // values seen are the defaults, which shows that the column was passed over.
  EXPECT_EQ(columns[3].fit_atoms, 0);
  EXPECT_TRUE(std::isnan(columns[3].rmsd));
}

TEST(SelectLocalWindow, PositionsAroundThePair) {
  struct Case {
    // k is the position of the mutated pair among the n aligned pairs of its chain pair, both
    // counted from 0 and without gap columns.
    std::size_t k, n;
    int window;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // inclusive
    bool shifted;
  };
  // Pairs nearer than 3 positions to k are left out, and each side gives half the window. When one
  // side runs short the other makes up the rest: for k = 9 of 40 the left has only 0 to 6, seven
  // pairs, so the right gives nine, 12 to 20, and shifted is set.
  const std::vector<Case> cases = {
      {20, 41, 16, {{10, 17}, {23, 30}}, false},
      {10, 21, 16, {{0, 7}, {13, 20}}, false},  // exactly 10 from both ends
      {9, 40, 16, {{0, 6}, {12, 20}}, true},    // one short on the left
      {0, 40, 16, {{3, 18}}, true},
      {2, 40, 16, {{5, 20}}, true},  // distances 1 and 2 never count
      {5, 40, 16, {{0, 2}, {8, 20}}, true},
      {39, 40, 16, {{21, 36}}, true},
      {35, 40, 16, {{19, 32}, {38, 39}}, true},
      {6, 12, 16, {{0, 3}, {9, 11}}, true},  // fewer than the window: all
      {30, 33, 16, {{12, 27}}, true},        // right side empty
      {1, 3, 16, {}, true},
      {10, 21, 5, {{6, 7}, {13, 15}}, false},  // odd: the extra pair on the C-terminal side
      {20, 41, 7, {{15, 17}, {23, 26}}, false},
      {38, 41, 7, {{29, 35}}, true},  // one short on the right, taken on the left
      {10, 30, 2, {{7, 7}, {13, 13}}, false},
      {10, 30, 4, {{6, 7}, {13, 14}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.n) + ", window " + std::to_string(c.window));
    // The ranges are written out in ascending order, so the positions must come back sorted, left
    // side before right.
    std::vector<std::size_t> expected;
    for (const auto& [lo, hi] : c.ranges)
      for (std::size_t p = lo; p <= hi; ++p) expected.push_back(p);
    const LocalWindow w = SelectLocalWindow(c.k, c.n, c.window);
    EXPECT_EQ(w.positions, expected);
    EXPECT_EQ(w.shifted, c.shifted);
  }
}

// Two structures whose chain pairs follow patterns: 'P' a residue pair,
// 'r' a reference residue facing a gap, 't' a target residue facing one.
// The target is the reference moved away by `away` and, where scrambled,
// with every atom displaced; a local fit over unscrambled pairs is exact.
struct LocalFixture {
  Structure target, reference;
  std::vector<ResiduePair> columns;
  std::vector<std::vector<std::size_t>> aligned;  // per chain pair: its aligned columns
  // Carries the target onto the reference: place() applies its inverse to reference coordinates,
  // so an exact local fit must give back this very transform.
  Transform away;

  explicit LocalFixture(const std::vector<std::string>& patterns) {
    // Only the upper left 2 by 2 block is set below. The rest comes from the default Mat3, which
    // has to be the identity for R to be a rotation about z that Inverse() can undo by
    // transposing.
    away.R = Mat3{};
    const double c = std::cos(0.8), s = std::sin(0.8);
    away.R.m[0][0] = c;
    away.R.m[0][1] = -s;
    away.R.m[1][0] = s;
    away.R.m[1][1] = c;
    away.t = {12, -7, 30};
    Maker t, r;
    // Runs on over gaps and from one chain to the next, so each column has its own place on one
    // long helix.
    int i = 0;
    for (std::size_t cp = 0; cp < patterns.size(); ++cp) {
      t.chain(std::string(1, static_cast<char>('A' + cp)));
      r.chain(std::string(1, static_cast<char>('A' + cp)));
      aligned.emplace_back();
      for (char kind : patterns[cp]) {
        // A rough helix, 1.5 along the axis per residue.
        const double a = 1.745 * i, z = 1.5 * i;
        ++i;
        const std::vector<AtomSpec> atoms = {
            {"N", {2.0 * std::cos(a - 0.4), 2.0 * std::sin(a - 0.4), z - 0.5}},
            {"CA", {2.3 * std::cos(a), 2.3 * std::sin(a), z}},
            {"C", {2.0 * std::cos(a + 0.4), 2.0 * std::sin(a + 0.4), z + 0.5}},
            {"O", {3.2 * std::cos(a + 0.5), 3.2 * std::sin(a + 0.5), z + 0.6}},
            {"HN", {1.0 * std::cos(a), 1.0 * std::sin(a), z}}};
        ResiduePair col;
        col.chain_pair = static_cast<std::int32_t>(cp);
        // A gap column adds a residue to one side only and leaves the other index at its negative
        // default, which place() and mutate() test for. From the first gap on, target and
        // reference indexes can differ.
        if (kind != 't') col.reference = static_cast<std::int64_t>(r.residue("ALA", atoms));
        if (kind != 'r') col.target = static_cast<std::int64_t>(t.residue("ALA", atoms));
        col.aligned = kind == 'P';
        // Must come before the push_back, while columns.size() is still the index this column will
        // get. A position in a window is turned into a column through this list.
        if (col.aligned) aligned.back().push_back(columns.size());
        columns.push_back(col);
      }
    }
    target = std::move(t.s);
    reference = std::move(r.s);
  }

  // Puts the target residue of a column at the reference's place moved
  // away, shifted by d first.
  void place(std::size_t column, Vec3 d) {
    // The column must have a reference residue whenever it has a target one, since the reference
    // index is used unchecked; mutate() handles target residues facing a gap itself.
    const ResiduePair& c = columns[column];
    if (c.target < 0) return;
    const Residue& res = target.residues[static_cast<std::size_t>(c.target)];
    const Transform back = Inverse(away);
    for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) {
      // The lookup cannot fail while names are unchanged, because both sides of a pair were built
      // from one atom list.
      const std::int64_t b =
          reference.find_atom(static_cast<std::size_t>(c.reference), target.atoms[a].name.view());
      // The shift is added in the reference's frame before the inverse is applied. Once the fit
      // carries the atom back, its error is exactly d.
      target.coords[a] = back.apply(reference.coords[static_cast<std::size_t>(b)] + d);
    }
  }
  // Every target residue scrambled but those of the expected window, which
  // sit exactly, and the mutated one, off by `off`.
  Mutation mutate(std::size_t chain_pair, std::size_t k, const std::vector<std::size_t>& window, Vec3 off) {
    // Each call scrambles all target residues again, so only the last call's window and offset
    // survive, while mutated flags set earlier stay. Calling it twice on one fixture suits only
    // cases that need no exact window.
    for (std::size_t col = 0; col < columns.size(); ++col) {
      const ResiduePair& c = columns[col];
      if (c.target < 0) continue;
      if (c.reference < 0) {
        for (std::uint32_t a = target.residues[static_cast<std::size_t>(c.target)].atom_begin;
             a < target.residues[static_cast<std::size_t>(c.target)].atom_end; ++a)
          target.coords[a] += Vec3{5, 5, 5};
        continue;
      }
      // The shift varies with the column and is more than 2 long, so no single rigid motion
      // absorbs it. One scrambled pair in the window is enough to spoil an exact fit.
      const double j = static_cast<double>(col);
      place(col, {2.0 + std::sin(j), 1.5 * std::cos(3 * j), -2.0});
    }
    // The window and the mutated pair are placed after the scrambling, which would otherwise
    // overwrite them.
    for (std::size_t p : window) place(aligned[chain_pair][p], {});
    place(aligned[chain_pair][k], off);
    Mutation m;
    m.column = aligned[chain_pair][k];
    m.target = columns[m.column].target;
    m.reference = columns[m.column].reference;
    columns[m.column].mutated = true;
    return m;
  }

  static Transform Inverse(const Transform& x) {
    Transform inv;
    // A rotation's inverse is its transpose, so y = R x + t is undone by x = R'y - R't.
    inv.R = x.R.transposed();
    inv.t = (inv.R * x.t) * -1.0;
    return inv;
  }
};

double MaxDiff(const Mat3& a, const Mat3& b) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

// Both ends are included: Range(7, 14) gives eight positions. With lo above hi the result is
// empty.
std::vector<std::size_t> Range(std::size_t lo, std::size_t hi) {
  std::vector<std::size_t> v;
  for (std::size_t p = lo; p <= hi; ++p) v.push_back(p);
  return v;
}

std::vector<std::size_t> Join(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ComputeLocalFits, FitsExactlyTheWindowOfItsChainPair) {
  // Gaps inside the chain pairs: windows count aligned pairs, not columns.
  const std::string first = "PPPPPrPPPPPPPtPPPPPPPPPPPPPPPPPPPPPrrPPPP";  // 37 pairs
  const std::string second = "tPPPPPPPPPPPPPPPPPPPPPPPPPP";               // 26 pairs
  struct Case {
    const char* what;
    std::size_t chain_pair, k;
    std::vector<std::size_t> window;
    bool shifted;
  };
  // Windows are positions among aligned pairs. In the middle case pairs 7 to 14 lie in columns 8
  // to 12 and 14 to 16, stepping over the gap at column 13. In the second chain pair at k = 0 the
  // whole window lies to the right, because it may not reach back into the first.
  const std::vector<Case> cases = {
      {"middle", 0, 17, Join(Range(7, 14), Range(20, 27)), false},
      {"near the start", 0, 4, Join(Range(0, 1), Range(7, 20)), true},
      {"near the end", 0, 34, Range(16, 31), true},
      {"second chain pair, at its start", 1, 0, Range(3, 18), true},
      {"second chain pair, middle", 1, 12, Join(Range(2, 9), Range(15, 22)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFixture f({first, second});
    // The offset has length 0.5 and moves every atom of the mutated residue alike, so its RMSD
    // under the exact fit is 0.5 too.
    std::vector<Mutation> mutations = {f.mutate(c.chain_pair, c.k, c.window, {0.3, 0.0, -0.4})};
    ComputeLocalFits(f.target, f.reference, f.columns, FitAtoms::kBackbone, 16, mutations);
    const Mutation& m = mutations[0];
    EXPECT_EQ(m.window_pairs, 16);
    EXPECT_EQ(m.window_shifted, c.shifted);
    EXPECT_LT(m.window_rmsd, 1e-9);
    EXPECT_NEAR(m.local_rmsd, 0.5, 1e-9);
    // The window is exact only for this rotation and shift, so the transform itself can be
    // compared and not just the deviations.
    EXPECT_LT(MaxDiff(m.local.R, f.away.R), 1e-9);
    EXPECT_LT((m.local.t - f.away.t).length(), 1e-9);
  }
}

TEST(ComputeLocalFits, RmsdsMatchARecomputationWithNoise) {
  LocalFixture f({std::string(30, 'P')});
  const std::vector<std::size_t> window = Join(Range(2, 9), Range(15, 22));
  std::vector<Mutation> mutations = {f.mutate(0, 12, window, {0.5, 0.2, 0.1})};
  // Noise on the window, so the fit is a compromise.
  for (std::size_t p : window) {
    // A window position leads to a column through aligned, then to a target residue through the
    // column. The noise depends on the atom index, so it differs from atom to atom and no rigid
    // motion removes it.
    const Residue& res = f.target.residues[static_cast<std::size_t>(f.columns[f.aligned[0][p]].target)];
    for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a)
      f.target.coords[a] += Vec3{0.2 * std::sin(a * 1.3), 0.2 * std::cos(a * 0.7), 0.1 * std::sin(a * 2.9)};
  }
  ComputeLocalFits(f.target, f.reference, f.columns, FitAtoms::kCA, 16, mutations);
  const Mutation& m = mutations[0];

  // The 16 CA pairs are gathered again by name, in window order, and superposed on their own.
  // Target atoms are the mobile side, as in the local fit.
  std::vector<Vec3> mobile, fixed;
  for (std::size_t p : window) {
    const ResiduePair& c = f.columns[f.aligned[0][p]];
    mobile.push_back(f.target.coords[static_cast<std::size_t>(f.target.find_atom(c.target, "CA"))]);
    fixed.push_back(f.reference.coords[static_cast<std::size_t>(f.reference.find_atom(c.reference, "CA"))]);
  }
  const Superposition s = Superpose(mobile.data(), fixed.data(), mobile.size());
  ASSERT_TRUE(s.ok);
  double sum = 0.0;
  // Applying the stored transform to the points checks that it belongs to the reported RMSD, which
  // comparing the two RMSDs alone would not show.
  for (std::size_t i = 0; i < mobile.size(); ++i) sum += distance_sq(m.local.apply(mobile[i]), fixed[i]);
  // Makes sure the noise left a real residue of error, so the agreement below is not between two
  // zeros.
  EXPECT_GT(s.rmsd, 0.01);
  EXPECT_NEAR(m.window_rmsd, s.rmsd, 1e-12);
  EXPECT_NEAR(m.window_rmsd, std::sqrt(sum / 16.0), 1e-12);

  const ResiduePair& mc = f.columns[m.column];
  const Vec3 ca = f.target.coords[static_cast<std::size_t>(f.target.find_atom(mc.target, "CA"))];
  const Vec3 ref_ca = f.reference.coords[static_cast<std::size_t>(f.reference.find_atom(mc.reference, "CA"))];
  // Under the CA rule the mutated pair has a single atom, so its RMSD is just that atom's distance
  // after the local fit.
  EXPECT_NEAR(m.local_rmsd, distance(m.local.apply(ca), ref_ca), 1e-12);
}

TEST(ComputeLocalFits, NaNWhereNothingIsFitted) {
  LocalFixture f({"PPP", std::string(20, 'P')});
  // In the chain pair of three, each neighbour of the middle pair is 1 position away, too near to
  // count, so no window exists. The second call scrambles the first chain pair again, which does
  // no harm as neither case expects an exact fit.
  std::vector<Mutation> mutations = {f.mutate(0, 1, {}, {}), f.mutate(1, 10, {}, {})};
  // Under kCA the second mutated pair has nothing of its own to fit.
  const ResiduePair& c = f.columns[mutations[1].column];
  // The fixture adds atoms as N, CA, C, O, HN, so offset 1 is the CA. Renaming it leaves the
  // mutated residue without a CA while its neighbours keep theirs.
  f.target.atoms[f.target.residues[static_cast<std::size_t>(c.target)].atom_begin + 1].name = "CX";
  ComputeLocalFits(f.target, f.reference, f.columns, FitAtoms::kCA, 16, mutations);

  EXPECT_EQ(mutations[0].window_pairs, 0);
  EXPECT_TRUE(mutations[0].window_shifted);
  EXPECT_TRUE(std::isnan(mutations[0].window_rmsd));
  EXPECT_TRUE(std::isnan(mutations[0].local_rmsd));
  // Without a fit the local rotation stays at the default.
  EXPECT_EQ(MaxDiff(mutations[0].local.R, Mat3{}), 0.0);

  // For k = 10 of 20 the left offers 0 to 7 and the right 13 to 19, 15 pairs in all and one fewer
  // than asked. The window is still fitted, and only the mutated pair's own figure is NaN.
  EXPECT_EQ(mutations[1].window_pairs, 15);
  EXPECT_FALSE(std::isnan(mutations[1].window_rmsd));
  EXPECT_TRUE(std::isnan(mutations[1].local_rmsd));
}

}  // namespace
}  // namespace quorel
