// Dihedrals and backbone torsions over the engine's structure, and the
// model choices shared by the front ends.
#include "core/torsion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "core/dictionary.h"
#include "core/error.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

// Checks torsion angles from the bottom up: first the dihedral of four bare points, then phi and
// psi over parsed structures, and last which models of a file get compared. NaN is the agreed
// answer for an angle that does not exist, so many checks ask for NaN instead of a number. The
// ubiquitin angles are held against a table computed by Biopython, the others against small inputs
// worked out by hand.
const Dictionary& Dict() { return quorel_test::ShippedDictionary(); }

TEST(Dihedral, HandCheckedValuesWithIupacSign) {
  const Vec3 a{1, 0, 0}, b{0, 0, 0}, c{0, 1, 0};
  struct Case {
    Vec3 d;
    double degrees;
  };
  // Looking from b to c, a turning clockwise onto d is positive.
  for (const Case& k : {Case{{1, 1, 0}, 0.0}, Case{{-1, 1, 0}, 180.0}, Case{{0, 1, -1}, 90.0},
                        Case{{0, 1, 1}, -90.0}, Case{{1, 1, -1}, 45.0}})
    EXPECT_NEAR(Dihedral(a, b, c, k.d), k.degrees, 1e-12) << k.d.x << " " << k.d.y << " " << k.d.z;
  // Swapping the ends keeps the angle; a mirror image flips its sign.
  EXPECT_NEAR(Dihedral({0, 1, -1}, c, b, a), 90.0, 1e-12);
  // Mirroring in the plane x = 0 moves a from (1,0,0) to (-1,0,0) and leaves b, c and d where they
  // were, so the 90 degrees of the case above become -90.
  EXPECT_NEAR(Dihedral({-1, 0, 0}, b, c, {0, 1, -1}), -90.0, 1e-12);
}

// A dihedral is the angle between the planes a-b-c and b-c-d. When three of the points lie on one
// line, or b and c coincide, a plane or the axis is undefined and the result must be NaN, not an
// arbitrary number such as 0.
TEST(Dihedral, UndefinedGivesNaN) {
  const Vec3 a{1, 0, 0}, b{0, 0, 0}, c{0, 1, 0};
  EXPECT_TRUE(std::isnan(Dihedral(a, b, c, {0, 5, 0})));   // c, d on the b-c line
  EXPECT_TRUE(std::isnan(Dihedral({0, -1, 0}, b, c, a)));  // a on it
  EXPECT_TRUE(std::isnan(Dihedral(a, b, b, {0, 0, 1})));   // b == c
  EXPECT_TRUE(std::isnan(Dihedral(a, b, c, {NAN, 1, 1})));
}

// phi/psi of Biopython (tests/data/pdb1ubi_phipsi.txt), keyed by residue number.
std::map<int, std::pair<double, double>> BiopythonAngles() {
  std::map<int, std::pair<double, double>> out;
  std::ifstream in(quorel_test::DataPath("pdb1ubi_phipsi.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string chain, name, phi, psi;
    int number = 0;
    // Chain and residue name are read just to step over them. The residue number alone is the key,
    // which is enough for a file with one chain; a repeated number would overwrite the earlier
    // entry.
    fields >> chain >> number >> name >> phi >> psi;
    // The table writes None where an end residue has no angle; it becomes NaN so that the
    // comparison can treat it as undefined.
    auto value = [](const std::string& t) { return t == "None" ? NAN : std::stod(t); };
    out[number] = {value(phi), value(psi)};
  }
  return out;
}

TEST(BackboneTorsions, EqualBiopythonOnUbiquitinWithNaNAtEndsAndWaters) {
  Diagnostics diags;
  const Structure s = ReadPdb(quorel_test::DataPath("pdb1ubi.pdb"), Dict(), BuildOptions{}, diags);
  const std::vector<PhiPsiAngles> angles = BackboneTorsions(s);
  ASSERT_EQ(angles.size(), s.residues.size());
  const auto expected = BiopythonAngles();
  std::size_t compared = 0;
  for (std::size_t r = 0; r < s.residues.size(); ++r) {
    // Waters have no entry in the table, so they are checked and left before expected.at(), which
    // throws for an unknown number.
    if (!s.residues[r].known()) {
      EXPECT_TRUE(std::isnan(angles[r].phi) && std::isnan(angles[r].psi)) << s.residue_label(r);
      continue;
    }
    const auto& e = expected.at(s.residues[r].number);
    for (const auto& [got, want] : {std::pair{angles[r].phi, e.first}, std::pair{angles[r].psi, e.second}}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << s.residue_label(r);
      else
        EXPECT_NEAR(got, want, 1e-3) << s.residue_label(r);
    }
    ++compared;
  }
  // Guards against a loop that compares nothing: if no residue were known, the checks above would
  // still pass.
  EXPECT_EQ(compared, 76u);
}

TEST(BackboneTorsions, BreaksAndChainChangesEndAngles) {
  // Three alanines' backbones: A1-A2 bonded, A2-A3 4 Å apart, then B1.
  const char* text =
      "ATOM      1  N   ALA A   1       0.000   1.400   0.000\n"
      "ATOM      2  CA  ALA A   1       0.000   0.000   0.000\n"
      "ATOM      3  C   ALA A   1       1.500   0.000   0.000\n"
      "ATOM      4  N   ALA A   2       2.000   1.200   0.300\n"
      "ATOM      5  CA  ALA A   2       3.400   1.300   0.500\n"
      "ATOM      6  C   ALA A   2       4.000   2.600   0.000\n"
      "ATOM      7  N   ALA A   3       8.000   2.600   0.000\n"
      "ATOM      8  CA  ALA A   3       9.400   2.600   0.500\n"
      "ATOM      9  C   ALA A   3      10.000   3.900   0.000\n"
      "ATOM     10  N   ALA B   1      10.600   4.900   0.300\n"
      "ATOM     11  CA  ALA B   1      12.000   5.000   0.500\n"
      "ATOM     12  C   ALA B   1      12.600   6.300   0.000\n";
  Diagnostics diags;
  const std::vector<PhiPsiAngles> a =
      BackboneTorsions(ParsePdb(std::string_view(text), "t.pdb", Dict(), BuildOptions{}, diags));
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(std::isnan(a[0].phi));
  EXPECT_FALSE(std::isnan(a[0].psi));
  EXPECT_FALSE(std::isnan(a[1].phi));
  EXPECT_TRUE(std::isnan(a[1].psi));  // the break
  EXPECT_TRUE(std::isnan(a[2].phi));
  EXPECT_TRUE(std::isnan(a[2].psi));  // the next residue is another chain
  EXPECT_TRUE(std::isnan(a[3].phi));
}

// The models are numbered 3 and 4, so a position in the file cannot pass for a model number. Model
// 0 asks for the first one, here 3, and a structure without models counts as model 1.
TEST(ReferenceModel, ChoosesTheModelAndRefusesWhatIsNotThere) {
  const char* text =
      "MODEL        3\nATOM      1  CA  ALA A   1       0.000   0.000   0.000\nENDMDL\n"
      "MODEL        4\nATOM      1  CA  GLY A   1       1.000   0.000   0.000\nENDMDL\n";
  Diagnostics diags;
  const Structure s = ParsePdb(std::string_view(text), "m.pdb", Dict(), BuildOptions{}, diags);
  EXPECT_EQ(ComparedModels(s, false), std::vector<std::int32_t>{3});
  EXPECT_EQ(ComparedModels(s, true), (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(ComparedModels(Structure{}, true), std::vector<std::int32_t>{1});
  EXPECT_EQ(ReferenceModel(s, 0, "m.pdb").residues.at(0).name.str(), "ALA");
  EXPECT_EQ(ReferenceModel(s, 4, "m.pdb").residues.at(0).name.str(), "GLY");
  // The inner catch checks the message and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          ReferenceModel(s, 5, "m.pdb");
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "m.pdb: the reference has no model 5");
          throw;
        }
      },
      Error);
  const Structure water =
      ParsePdb(std::string_view("HETATM    1  O   HOH W   1       0.000   0.000   0.000\n"), "w.pdb", Dict(),
               BuildOptions{}, diags);
  // A reference that holds nothing but water is refused too, even though model 0 asks for no
  // particular model.
  EXPECT_THROW(ReferenceModel(water, 0, "w.pdb"), Error);
}

}  // namespace
}  // namespace quorel
