// lDDT and the mutation environment against a plain all-pairs count
// written here from the definition, on real pairs and constructed motions.
#include "core/lddt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/dictionary.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;

const Dictionary& Dict() { return quorel_test::ShippedDictionary(); }

Structure Read(const std::string& name) {
  Diagnostics diags;
  return ReadPdb(DataPath(name), Dict(), BuildOptions{}, diags);
}

Structure Parse(const std::string& text) {
  Diagnostics diags;
  return ParsePdb(text, "t.pdb", Dict(), BuildOptions{}, diags);
}

bool Heavy(const Atom& a) { return !a.is_hydrogen(); }

// One reference atom as the definition takes it.
struct PlainAtom {
  Vec3 ref;
  std::optional<Vec3> tgt;
  std::size_t column;
  std::string name;
  bool scored;
};

struct PlainScores {
  double global = kNaN, ca = kNaN;
  std::vector<double> per_column;  // NaN for a column without pairs
  std::vector<PlainAtom> atoms;
};

int KeptAt(const PlainAtom& a, const PlainAtom& b) {
  if (!a.tgt || !b.tgt) return 0;
  const double diff = std::fabs(distance(*a.tgt, *b.tgt) - distance(a.ref, b.ref));
  return (diff < 0.5) + (diff < 1.0) + (diff < 2.0) + (diff < 4.0);
}

bool Counted(const PlainAtom& a, const PlainAtom& b) {
  return a.scored && b.scored && a.column != b.column && distance(a.ref, b.ref) < 15.0;
}

double Score(double kept, double pairs) { return pairs == 0 ? kNaN : kept / (4 * pairs); }

// Every pair of atoms, no grid; the symmetric groups chosen residue by
// residue when symmetric.
PlainScores Plain(const Structure& target, const Structure& reference, const Comparison& c,
                  bool symmetric = true) {
  PlainScores out;
  std::vector<PlainAtom>& atoms = out.atoms;
  for (std::size_t ci = 0; ci < c.columns.size(); ++ci) {
    const ResiduePair& col = c.columns[ci];
    if (col.reference < 0) continue;
    const Residue& r = reference.residues[static_cast<std::size_t>(col.reference)];
    for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a) {
      if (!Heavy(reference.atoms[a])) continue;
      PlainAtom x{reference.coords[a], std::nullopt, ci, reference.atoms[a].name.str(), true};
      if (col.aligned) {
        const std::int64_t t = target.find_atom(static_cast<std::size_t>(col.target), x.name);
        if (t >= 0)
          x.tgt = target.coords[static_cast<std::size_t>(t)];
        else if (col.mutated)
          x.scored = false;
      }
      atoms.push_back(x);
    }
  }
  const auto residue_kept = [&](const std::vector<PlainAtom>& as, std::size_t column) {
    long kept = 0;
    for (const PlainAtom& a : as)
      if (a.column == column)
        for (const PlainAtom& b : as)
          if (Counted(a, b)) kept += KeptAt(a, b);
    return kept;
  };
  if (symmetric) {
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups = {
        {"ASP", {{"OD1", "OD2"}}},
        {"GLU", {{"OE1", "OE2"}}},
        {"PHE", {{"CD1", "CD2"}, {"CE1", "CE2"}}},
        {"TYR", {{"CD1", "CD2"}, {"CE1", "CE2"}}},
        {"ARG", {{"NH1", "NH2"}}}};
    std::vector<PlainAtom> chosen = atoms;
    for (std::size_t ci = 0; ci < c.columns.size(); ++ci) {
      const ResiduePair& col = c.columns[ci];
      if (!col.aligned) continue;
      const std::string type = reference.residues[static_cast<std::size_t>(col.reference)].name.str();
      if (target.residues[static_cast<std::size_t>(col.target)].name.str() != type) continue;
      std::vector<PlainAtom> swapped = atoms;
      const auto at = [&](const std::string& name) -> PlainAtom* {
        for (PlainAtom& a : swapped)
          if (a.column == ci && a.name == name && a.tgt) return &a;
        return nullptr;
      };
      bool any = false;
      for (const auto& g : groups) {
        if (g.first != type) continue;
        bool whole = true;
        for (const auto& p : g.second) whole = whole && at(p.first) && at(p.second);
        if (!whole) continue;
        for (const auto& p : g.second) std::swap(at(p.first)->tgt, at(p.second)->tgt);
        any = true;
      }
      if (!any || residue_kept(swapped, ci) <= residue_kept(atoms, ci)) continue;
      for (std::size_t k = 0; k < atoms.size(); ++k)
        if (atoms[k].column == ci) chosen[k] = swapped[k];
    }
    atoms = chosen;
  }
  double kept = 0, pairs = 0, ca_kept = 0, ca_pairs = 0;
  std::vector<double> col_kept(c.columns.size()), col_pairs(c.columns.size());
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      if (!Counted(atoms[i], atoms[j])) continue;
      const int k = KeptAt(atoms[i], atoms[j]);
      kept += k;
      ++pairs;
      col_kept[atoms[i].column] += k;
      col_kept[atoms[j].column] += k;
      ++col_pairs[atoms[i].column];
      ++col_pairs[atoms[j].column];
      if (atoms[i].name == "CA" && atoms[j].name == "CA") {
        ca_kept += k;
        ++ca_pairs;
      }
    }
  out.global = Score(kept, pairs);
  out.ca = Score(ca_kept, ca_pairs);
  for (std::size_t ci = 0; ci < c.columns.size(); ++ci)
    out.per_column.push_back(Score(col_kept[ci], col_pairs[ci]));
  return out;
}

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-12; }

void ExpectAsPlain(const Structure& target, const Structure& reference, const Comparison& c,
                   const std::string& what) {
  ASSERT_EQ(c.status, CompareStatus::kOk) << what << ": " << c.error;
  ASSERT_TRUE(c.scores.lddt) << what;
  const PlainScores p = Plain(target, reference, c);
  EXPECT_TRUE(Same(c.lddt, p.global)) << what << ": " << c.lddt << " vs " << p.global;
  EXPECT_TRUE(Same(c.lddt_ca, p.ca)) << what << ": " << c.lddt_ca << " vs " << p.ca;
  for (std::size_t ci = 0; ci < c.columns.size(); ++ci)
    EXPECT_TRUE(Same(c.columns[ci].lddt, p.per_column[ci]))
        << what << " column " << ci << ": " << c.columns[ci].lddt << " vs " << p.per_column[ci];
}

CompareOptions WithLddt() {
  CompareOptions o;
  o.scores.lddt = true;
  return o;
}

// The pair test from squared distances against the definition, where the
// two could part: squared target distances a few units of rounding and a
// few parts in a million (the width of its short cuts) either side of each
// threshold, both sides of the reference distance, and far and degenerate
// values.
TEST(Lddt, KeptThresholdsReadsAsTheDefinitionAtEveryEdge) {
  const auto defined = [](double dt2, double dr2) {
    const double diff = std::fabs(std::sqrt(dt2) - std::sqrt(dr2));
    return (diff < 0.5) + (diff < 1.0) + (diff < 2.0) + (diff < 4.0);
  };
  std::vector<std::pair<double, double>> cases;  // (target, reference), squared
  for (const double dr : {0.0, 1e-3, 0.3, 0.5, 1.5, 3.8, 4.0, 7.25, 14.999}) {
    for (const double t : kLddtThresholds)
      for (const double edge : {dr + t, dr - t}) {
        if (edge < 0) continue;
        for (const double scale : {1.0, 1 - 1e-5, 1 + 1e-5, 1 - 1e-6, 1 + 1e-6, 1 - 1e-7, 1 + 1e-7}) {
          double dt2 = edge * edge * scale;
          for (int step = 0; step < 4; ++step) dt2 = std::nextafter(dt2, 0.0);
          for (int step = 0; step < 9; ++step, dt2 = std::nextafter(dt2, HUGE_VAL))
            cases.emplace_back(dt2, dr * dr);
        }
      }
    for (const double dt2 : {0.0, 1e-300, 1e6, 1e300, std::numeric_limits<double>::max()})
      cases.emplace_back(dt2, dr * dr);
  }
  // And a sweep over the whole range of differences.
  for (int i = 0; i < 20000; ++i) {
    const double dr = 15.0 * ((i * 7919) % 10007) / 10007.0;
    const double dt = std::max(0.0, dr - 6.0 + 12.0 * ((i * 104729) % 9973) / 9973.0);
    cases.emplace_back(dt * dt, dr * dr);
  }
  int differ = 0;
  for (const auto& [dt2, dr2] : cases)
    if (KeptThresholds(dt2, dr2) != defined(dt2, dr2) && ++differ <= 5)
      ADD_FAILURE() << "target " << dt2 << ", reference " << dr2 << ": " << KeptThresholds(dt2, dr2) << " vs "
                    << defined(dt2, dr2);
  EXPECT_EQ(differ, 0);
}

TEST(Lddt, EqualsAPlainAllPairsCountOnRealPairs) {
  // The two chains of a protease dimer, the deletion of two residues,
  // and chains of a receptor with missing loops of their own.
  const Structure hpv = Read("1hpv.pdb"), ubi = Read("pdb1ubi.pdb"), del = Read("ubi_del31_32.pdb"),
                  o21 = Read("pdb3o21.pdb");
  CompareOptions ab = WithLddt();
  ab.chains = {{"A", "B"}};
  ExpectAsPlain(hpv, hpv, Compare(hpv, hpv, ab), "1hpv A on B");
  ExpectAsPlain(del, ubi, Compare(del, ubi, WithLddt()), "deletion");
  ExpectAsPlain(ubi, del, Compare(ubi, del, WithLddt()), "insertion");
  CompareOptions ac = WithLddt();
  ac.chains = {{"A", "C"}};
  const Comparison receptor = Compare(o21, o21, ac);
  ExpectAsPlain(o21, o21, receptor, "3o21 A on C");
  EXPECT_LT(receptor.lddt, 0.95);

  // A structure with itself keeps every distance.
  const Comparison self = Compare(ubi, ubi, WithLddt());
  EXPECT_EQ(self.lddt, 1.0);
  EXPECT_EQ(self.lddt_ca, 1.0);
  // Deleted residues' atoms count as not preserved: 0 for their own.
  const Comparison d = Compare(del, ubi, WithLddt());
  std::size_t deleted = 0;
  for (const ResiduePair& col : d.columns)
    if (col.status == ColumnStatus::kDeleted) {
      ++deleted;
      EXPECT_EQ(col.lddt, 0.0);
    }
  EXPECT_EQ(deleted, 2u);
  EXPECT_LT(d.lddt, 1.0);
  // Without the option, nothing is computed.
  const Comparison plain = Compare(ubi, ubi, CompareOptions());
  EXPECT_FALSE(plain.scores.lddt);
  EXPECT_TRUE(std::isnan(plain.lddt) && std::isnan(plain.columns[0].lddt));
}

// Four copies of the four chains side by side under chains A to P: over
// 50,000 atoms, so that the gathering and the grid run in parts too.
Structure FourCopies(const std::string& name) {
  std::string out;
  const std::string file = ReadFile(DataPath(name));
  for (int copy = 0; copy < 4; ++copy) {
    std::size_t at = 0;
    while (at < file.size()) {
      const std::size_t end = std::min(file.find('\n', at), file.size());
      std::string line = file.substr(at, end - at);
      at = end + 1;
      if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
      line[21] = static_cast<char>('A' + 4 * copy + (line[21] - 'A'));
      char x[9];
      std::snprintf(x, sizeof x, "%8.3f", std::stod(line.substr(30, 8)) + 120.0 * copy);
      line.replace(30, 8, x);
      out += line + "\n";
    }
  }
  return Parse(out + "END\n");
}

TEST(Lddt, EveryThreadCountGivesTheSameFigures) {
  // Four chains, over 12,000 atoms: counted in parts by cell; and four
  // copies of them. The target shaken by a fixed pattern so that the
  // scores are not all 1.
  for (const Structure& ref : {Read("pdb3o21.pdb"), FourCopies("pdb3o21.pdb")}) {
    Structure shaken = ref;
    for (std::size_t a = 0; a < shaken.coords.size(); ++a)
      shaken.coords[a] +=
          Vec3{0.9 * std::sin(0.7 * static_cast<double>(a)), 0.6 * std::cos(1.3 * static_cast<double>(a)),
               0.3 * std::sin(2.9 * static_cast<double>(a))};
    CompareOptions one = WithLddt();
    one.threads = 1;
    CompareOptions many = WithLddt();
    many.threads = 6;
    const Comparison a = Compare(shaken, ref, one), b = Compare(shaken, ref, many);
    ASSERT_EQ(a.status, CompareStatus::kOk) << a.error;
    EXPECT_GT(a.lddt, 0.5);
    EXPECT_LT(a.lddt, 0.99);
    EXPECT_EQ(a.lddt, b.lddt);
    EXPECT_EQ(a.lddt_ca, b.lddt_ca);
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (std::size_t ci = 0; ci < a.columns.size(); ++ci)
      EXPECT_TRUE(Same(a.columns[ci].lddt, b.columns[ci].lddt)) << ci;
  }
}

// x' = R (x - centre) + centre + shift, R a turn about z.
void Move(Structure& s, const std::vector<std::uint32_t>& atoms, double degrees, const Vec3& shift) {
  Vec3 centre;
  for (const std::uint32_t a : atoms) centre += s.coords[a];
  centre = centre * (1.0 / static_cast<double>(atoms.size()));
  const double t = degrees * std::acos(-1.0) / 180.0, cs = std::cos(t), sn = std::sin(t);
  for (const std::uint32_t a : atoms) {
    const Vec3 d = s.coords[a] - centre;
    s.coords[a] = Vec3{cs * d.x - sn * d.y, sn * d.x + cs * d.y, d.z} + centre + shift;
  }
}

std::vector<std::uint32_t> ChainAtoms(const Structure& s, const std::string& chain) {
  std::vector<std::uint32_t> out;
  for (std::size_t r = 0; r < s.residues.size(); ++r)
    if (s.chain_of(r) == chain)
      for (std::uint32_t a = s.residues[r].atom_begin; a < s.residues[r].atom_end; ++a) out.push_back(a);
  return out;
}

TEST(Lddt, RigidDomainsKeepTheirScoreWhileTheGlobalFitDoesNot) {
  // The dimer's second chain turned 40 degrees and pushed 6 A away: two
  // rigid domains in a new arrangement.
  const Structure ref = Read("1hpv.pdb");
  Structure moved = ref;
  Move(moved, ChainAtoms(moved, "B"), 40.0, {6.0, 0.0, 0.0});
  CompareOptions o = WithLddt();
  o.chains = {{"A", "A"}, {"B", "B"}};
  const Comparison c = Compare(moved, ref, o);
  ExpectAsPlain(moved, ref, c, "domain motion");
  EXPECT_GT(c.rmsd, 4.0);

  // Residues with no pair across the interface keep every distance.
  const PlainScores p = Plain(moved, ref, c);
  std::set<std::size_t> across;
  for (const PlainAtom& a : p.atoms)
    for (const PlainAtom& b : p.atoms)
      if (Counted(a, b) && c.columns[a.column].chain_pair != c.columns[b.column].chain_pair)
        across.insert(a.column);
  double sum[2] = {0, 0};
  int n[2] = {0, 0}, far = 0;
  for (std::size_t ci = 0; ci < c.columns.size(); ++ci) {
    const ResiduePair& col = c.columns[ci];
    if (!col.aligned) continue;
    sum[col.chain_pair] += col.lddt;
    ++n[col.chain_pair];
    if (!across.count(ci)) {
      EXPECT_EQ(col.lddt, 1.0) << ci;
      ++far;
    }
  }
  EXPECT_GT(far, 15);
  for (int k = 0; k < 2; ++k) EXPECT_GT(sum[k] / n[k], 0.85) << "domain " << k;
  EXPECT_LT(c.lddt, 0.95);
}

TEST(Lddt, SymmetricGroupsTakeTheBetterNamingResidueByResidue) {
  // Every Asp, Glu, Phe, Tyr and Arg of the target with its symmetric
  // atoms' names exchanged: the same molecule, named the other way.
  const Structure ref = Read("pdb1ubi.pdb");
  Structure swapped = ref;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"OD1", "OD2"}, {"OE1", "OE2"}, {"CD1", "CD2"}, {"CE1", "CE2"}, {"NH1", "NH2"}};
  int exchanged = 0;
  for (Residue& r : swapped.residues) {
    const std::string type = r.name.str();
    if (type != "ASP" && type != "GLU" && type != "PHE" && type != "TYR" && type != "ARG") continue;
    for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
      for (const auto& [x, y] : names) {
        if ((x == "CD1" || x == "CE1") && type != "PHE" && type != "TYR") continue;
        const std::string n = swapped.atoms[a].name.str();
        if (n == x || n == y) {
          swapped.atoms[a].name = Name(n == x ? y : x);
          ++exchanged;
          break;
        }
      }
  }
  ASSERT_GT(exchanged, 20);
  const Comparison c = Compare(swapped, ref, WithLddt());
  ExpectAsPlain(swapped, ref, c, "swapped names");
  EXPECT_EQ(c.lddt, 1.0);
  for (const ResiduePair& col : c.columns) EXPECT_EQ(col.lddt, 1.0);
  // Taken as named, the exchanged atoms lose pairs.
  EXPECT_LT(Plain(swapped, ref, c, false).global, 1.0);
  // A residue of another type keeps the names as they are: Leu's CD1, CD2
  // form no group.
  Structure leu = ref;
  for (Residue& r : leu.residues)
    if (r.name.str() == "LEU") {
      for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a) {
        const std::string n = leu.atoms[a].name.str();
        if (n == "CD1" || n == "CD2") leu.atoms[a].name = Name(n == "CD1" ? "CD2" : "CD1");
      }
    }
  const Comparison l = Compare(leu, ref, WithLddt());
  ExpectAsPlain(leu, ref, l, "leucine names");
  EXPECT_LT(l.lddt, 1.0);
}

// 1UBI with Ile 44 made an Ala: its CG1, CG2 and CD1 gone.
Structure Ile44Ala() {
  std::string text;
  const std::string file = ReadFile(DataPath("pdb1ubi.pdb"));
  std::size_t pos = 0;
  while (pos < file.size()) {
    const std::size_t end = file.find('\n', pos);
    std::string line = file.substr(pos, end - pos);
    pos = end == std::string::npos ? file.size() : end + 1;
    if (line.rfind("ATOM", 0) != 0) continue;
    if (line.substr(17, 10) == "ILE A  44 ") {
      const std::string atom = line.substr(12, 4);
      if (atom == " CG1" || atom == " CG2" || atom == " CD1") continue;
      line.replace(17, 3, "ALA");
    }
    text += line + "\n";
  }
  return Parse(text);
}

TEST(Lddt, TheEnvironmentOfAMutationSeesItsNeighboursMove) {
  const Structure ref = Read("pdb1ubi.pdb");
  Structure target = Ile44Ala();
  CompareOptions o = WithLddt();
  o.threshold = 0.5;
  const Comparison still = Compare(target, ref, o);
  ASSERT_EQ(still.mutations.size(), 1u);
  const Mutation& m0 = still.mutations[0];
  EXPECT_EQ(m0.notation, "A:I44A");
  ExpectAsPlain(target, ref, still, "I44A");

  // The environment by its definition: residues with a heavy atom within
  // 8 A of one of the mutated residue's in the reference.
  const PlainScores plain = Plain(target, ref, still);
  std::set<std::size_t> env;
  for (const PlainAtom& a : plain.atoms)
    if (a.column == m0.column)
      for (const PlainAtom& b : plain.atoms)
        if (b.column != m0.column && distance(a.ref, b.ref) < 8.0) env.insert(b.column);
  EXPECT_EQ(m0.env_residues, static_cast<std::int32_t>(env.size()));
  EXPECT_GT(env.size(), 8u);
  // Nothing moved: the environment keeps every distance, and lists none.
  EXPECT_EQ(m0.env_lddt, 1.0);
  EXPECT_TRUE(m0.env_above.empty());

  // Only the neighbourhood moves: each environment residue by 1.5 A.
  for (const std::size_t ci : env) {
    const Residue& r = target.residues[static_cast<std::size_t>(still.columns[ci].target)];
    for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a) target.coords[a] += Vec3{1.5, 0.0, 0.0};
  }
  const Comparison c = Compare(target, ref, o);
  ExpectAsPlain(target, ref, c, "moved neighbourhood");
  const Mutation& m = c.mutations[0];
  const PlainScores p = Plain(target, ref, c);
  double kept = 0, pairs = 0;
  for (std::size_t i = 0; i < p.atoms.size(); ++i)
    for (std::size_t j = i + 1; j < p.atoms.size(); ++j) {
      const PlainAtom &a = p.atoms[i], &b = p.atoms[j];
      if (!Counted(a, b) || a.column == m.column || b.column == m.column) continue;
      if (!env.count(a.column) && !env.count(b.column)) continue;
      kept += KeptAt(a, b);
      ++pairs;
    }
  EXPECT_TRUE(Same(m.env_lddt, Score(kept, pairs))) << m.env_lddt << " vs " << Score(kept, pairs);
  EXPECT_LT(m.env_lddt, 0.9);
  EXPECT_LT(m.env_lddt, c.lddt);
  EXPECT_EQ(m.env_residues, static_cast<std::int32_t>(env.size()));
  std::vector<std::size_t> above;
  for (const std::size_t ci : env)
    if (c.columns[ci].aligned && c.columns[ci].rmsd > o.threshold) above.push_back(ci);
  EXPECT_EQ(m.env_above, above);
  EXPECT_FALSE(above.empty());
  // The mutated residue's own atoms the Ala lacks take no part: its
  // lDDT with the moved neighbours is over CB and the backbone alone.
  EXPECT_LT(c.columns[m.column].lddt, 1.0);
}

}  // namespace
}  // namespace quorel
