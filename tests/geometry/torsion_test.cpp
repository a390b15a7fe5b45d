/*
 * Checks angles and dihedrals measured from points, then the phi and psi values that PhiPsi
 * derives from a residue list. The point functions return radians and are compared with known
 * values and an atan2 formula in double precision. For PhiPsi, Build places backbone atoms on a
 * regular helix using the loaded dictionary, so a measured angle has one known value and the
 * placeholders -60, 60 and 180 stand out. Cases that end the program run through ExitOutput, which
 * gives back the printed text.
 */
#include "geometry/torsion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "geometry/vecmat.h"
#include "geometry_test_util.h"
#include "model/globals.h"
#include "support/test_support.h"

using geometry_test::ExitOutput;
using quorel_test::CaptureOutput;

namespace {

TEST(Points2Angle, AngleAtTheMiddlePoint) {
  struct Case {
    Coord p1, p2, p3;
    float expected;
  };
  // The third case moves the vertex away from the origin: its arms are (0, 0, -1) and (0, 1, 0),
  // at a right angle. The last two cases reach the ends of the acos range.
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, kPi / 2}, {{1, 0, 0}, {0, 0, 0}, {-1, 1, 0}, 3 * kPi / 4},
      {{3, 4, 5}, {3, 4, 6}, {3, 5, 6}, kPi / 2},  // vertex is the middle point
      {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0.0f},     // cosine 1
      {{1, 0, 0}, {0, 0, 0}, {-3, 0, 0}, kPi},     // cosine -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_NEAR(Points2Angle(c.p1, c.p2, c.p3), c.expected, 1e-6f);
  }
  // The first point coincides with the vertex, so one arm has length zero and the angle is
  // undefined. The result is NaN, and the program goes on.
  EXPECT_TRUE(std::isnan(Points2Angle({1, 0, 0}, {1, 0, 0}, {0, 1, 0})));
}

TEST(Points2Angle, CosineFarBeyondOneEndsWithStatusZero) {
  // Float rounding of the law of cosines on a very thin triangle.
  const std::string text = ExitOutput([] { Points2Angle({1e4f, 0, 0}, {0, 0, 0}, {0.00147f, 0, 0}); }, 0);
  EXPECT_EQ(text, "Error, float Points2Angle()\n");
}

TEST(Points2Dihedral, IupacSignAndPlanarCases) {
  const Coord p1 = {1, 0, 0}, p2 = {0, 0, 0}, p3 = {0, 1, 0};
  // p4 towards +z gives -90 degrees and towards -z gives +90, the same sign as in the internal
  // coordinate tests.
  EXPECT_NEAR(Points2Dihedral(p1, p2, p3, {0, 1, 1}), -kPi / 2, 1e-6f);
  EXPECT_NEAR(Points2Dihedral(p1, p2, p3, {0, 1, -1}), kPi / 2, 1e-6f);

  const float cis = Points2Dihedral({1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(cis, 0.0f);
  // -0.0 equals 0.0 in a comparison, so the sign needs its own check: planar points give the
  // negative form, -0 for cis and -pi for trans.
  EXPECT_TRUE(std::signbit(cis));
  const float trans = Points2Dihedral({1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0});
  EXPECT_EQ(trans, -std::acos(-1.0f));
}

TEST(Points2Dihedral, AgreesWithTheAtan2Formula) {
  // The fixed seed repeats the same sequence of numbers on every run with the same library.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> uni(-5.0, 5.0);
  int checked = 0;
  for (int trial = 0; trial < 200; ++trial) {
    double p[4][3];
    for (auto& q : p)
      for (double& x : q) x = uni(rng);
    // Reference in double: b1, b2, b3 bond vectors, atan2 of
    // (|b2| b1 . (b2 x b3), (b1 x b2) . (b2 x b3)).
    double b[3][3];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) b[i][k] = p[i + 1][k] - p[i][k];
    auto cross = [](const double* u, const double* v, double* o) {
      o[0] = u[1] * v[2] - u[2] * v[1];
      o[1] = u[2] * v[0] - u[0] * v[2];
      o[2] = u[0] * v[1] - u[1] * v[0];
    };
    auto dotd = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    double n1[3], n2[3];
    // n1 and n2 are normal to the planes of the first three and the last three points; the
    // dihedral is the angle between them.
    cross(b[0], b[1], n1);
    cross(b[1], b[2], n2);
    // Skips points that are nearly on a line. There a normal has almost no length, the angle
    // reacts strongly to rounding, and points exactly on a line would end the program.
    if (std::sqrt(dotd(n1, n1)) < 0.5 || std::sqrt(dotd(n2, n2)) < 0.5) continue;
    const double y = std::sqrt(dotd(b[1], b[1])) * dotd(b[0], n2);
    const double expected = std::atan2(y, dotd(n1, n2));

    // The function under test gets the points rounded to float, while the reference keeps them in
    // double; the tolerance covers this difference too.
    auto f = [&](int i) { return Coord{float(p[i][0]), float(p[i][1]), float(p[i][2])}; };
    const float actual = Points2Dihedral(f(0), f(1), f(2), f(3));
    double diff = std::fabs(actual - expected);
    diff = std::fmin(diff, 2 * M_PI - diff);  // -pi and pi are the same angle
    EXPECT_LT(diff, 2e-3) << "trial " << trial;
    ++checked;
  }
  // Makes sure the skip above did not leave the loop with too few comparisons to mean anything.
  EXPECT_GT(checked, 100);
}

TEST(Points2Dihedral, PointsOnALineEndWithStatusOne) {
  // The closing digit of the message tells which three points failed: 1 for the first three, here
  // all on the x axis, and 2 for the last three, here with p3 and p4 at the same place.
  EXPECT_EQ(ExitOutput(
                [] {
                  Points2Dihedral({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0});
                },
                1),
            "Error in norm()! length~=0!\nError in Points2Dihedral 1\n\n");
  EXPECT_EQ(ExitOutput(
                [] {
                  Points2Dihedral({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0});
                },
                1),
            "Error in norm()! length~=0!\nError in Points2Dihedral 2\n\n");
}

// PhiPsi fixtures. Backbone atoms N, CA, C of consecutive residues are
// consecutive points of a regular helix, so every measured phi and psi has
// the same value; other atoms sit off the helix, so an angle measured on a
// wrong atom shows.
const char* const kDictionary = "RES ALA N CA C O CB\nRES GLY N CA C O\nRES NOC N CA O\n";

// Describes one residue for Build. The defaults allow {"ALA"} alone to mean a complete residue in
// chain A.
struct Res {
  std::string name;
  char chain = 'A';
  std::set<std::string> missing = {};  // dictionary atoms left out
};

// Each step turns by 100 degrees at radius 1.5 and rises by 1. Any four consecutive points have
// the same shape, so their dihedral does not depend on where they start.
Coord HelixPoint(int k) {
  const double turn = 100.0 * M_PI / 180.0;
  return {float(1.5 * std::cos(k * turn)), float(1.5 * std::sin(k * turn)), float(1.0 * k)};
}

// The value in degrees, as PhiPsi reports it, measured with Points2Dihedral itself; the tests
// above check that function on its own.
float HelixDihedral() {
  return RadToDeg(Points2Dihedral(HelixPoint(0), HelixPoint(1), HelixPoint(2), HelixPoint(3)));
}

// Atoms in dictionary order; a name that the dictionary lacks gets N, CA,
// C, O as a reader that keeps every residue would give them.
void Build(const std::vector<Res>& residues, AtomList& atoms, ResIndex& index) {
  int k = 0;
  int resSeq = 1;
  for (const Res& r : residues) {
    // Stored before the atoms are added. A residue with all its atoms left out gets the same start
    // as the next one, or the end of the list if it is last.
    index.push_back(static_cast<std::int32_t>(atoms.size()));
    // Reads the global dictionary tables, so the fixture must have loaded them before Build is
    // called.
    const auto known = res2num.find(r.name);
    const std::vector<std::string> names = known != res2num.end()
                                               ? stdname[static_cast<std::size_t>(known->second)]
                                               : std::vector<std::string>{"N", "CA", "C", "O"};
    for (const std::string& name : names) {
      const bool backbone = name == "N" || name == "CA" || name == "C";
      // The helix position advances before the check for missing atoms. A missing backbone atom
      // thus leaves a hole, and later residues keep the places they would have had. Other atoms
      // sit on the helix axis.
      Coord pos = backbone ? HelixPoint(k++) : Coord{0, 0, float(10 + k)};
      if (r.missing.count(name)) continue;
      ResUnit atom;
      atom.chainID = r.chain;
      atom.resSeq = resSeq;
      atom.resName = r.name;
      atom.atomName = name;
      atom.coord = pos;
      atoms.push_back(atom);
    }
    // Counts residues without atoms as well.
    ++resSeq;
  }
}

// The dictionary lives in global tables, so it is loaded before each test and cleared afterwards
// to keep one test from affecting the next.
class PhiPsiTest : public testing::Test {
 protected:
  void SetUp() override { quorel_test::LoadDictionaryText(kDictionary); }
  void TearDown() override { quorel_test::ResetTables(); }
};

// 'D' in an expectation stands for the measured helix dihedral.
constexpr float D = 1000.0f;

TEST_F(PhiPsiTest, PlaceholdersAndMeasuredAngles) {
  const float d = HelixDihedral();
  // Keeps the helix angle at least 5 degrees away from the placeholders. Otherwise a placeholder
  // could pass for a measured value.
  ASSERT_GT(std::fabs(d - 60), 5);
  ASSERT_GT(std::fabs(d + 60), 5);
  ASSERT_GT(std::fabs(std::fabs(d) - 180), 5);

  const std::string unkWarning =
      "Warning in PhiPsi(): No UNK in ResAtom.inp\nPhi and Psi are set to be 180.0\n";
  struct Case {
    const char* what;
    std::vector<Res> residues;
    std::vector<float> expected;
    std::string text;
  };
  // Expected values are phi and psi of residue 0, then of residue 1, and so on. A chain start has
  // phi -60 and a chain end has psi 60. An unknown or empty residue gets 180 twice and breaks the
  // chain, so the residue before it ends with 60 and the one after it starts with -60.
  const Case cases[] = {
      {"one residue", {{"ALA"}}, {-60, 60}, ""},
      {"two residues", {{"ALA"}, {"GLY"}}, {-60, D, D, 60}, ""},
      {"chain change in the middle",
       {{"ALA"}, {"GLY"}, {"ALA", 'B'}, {"ALA", 'B'}},
       {-60, D, D, 60, -60, D, D, 60},
       ""},
      {"chain change after residue 0", {{"ALA"}, {"GLY", 'B'}, {"ALA", 'B'}}, {-60, 60, -60, D, D, 60}, ""},
      {"unknown name in the middle",
       {{"ALA"}, {"UNK"}, {"ALA"}, {"ALA"}},
       {-60, 60, 180, 180, -60, D, D, 60},
       unkWarning},
      {"unknown name first", {{"UNK"}, {"ALA"}, {"ALA"}}, {180, 180, -60, D, D, 60}, unkWarning},
      {"unknown name last", {{"ALA"}, {"ALA"}, {"UNK"}}, {-60, D, D, 60, 180, 180}, unkWarning},
      {"unknown name before a chain change",
       {{"ALA"}, {"UNK", 'B'}, {"ALA", 'B'}, {"ALA", 'B'}},
       {-60, 60, 180, 180, -60, D, D, 60},
       unkWarning},
      {"residue without atoms in the middle",
       {{"ALA"}, {"ALA", 'A', {"N", "CA", "C", "O", "CB"}}, {"ALA"}, {"ALA"}},
       {-60, 60, 180, 180, -60, D, D, 60},
       "Warning in PhiPsi(): No (empty residue 1) in ResAtom.inp\n"
       "Phi and Psi are set to be 180.0\n"},
      {"residue without atoms last",
       {{"ALA"}, {"ALA"}, {"GLY", 'A', {"N", "CA", "C", "O"}}},
       {-60, D, D, 60, 180, 180},
       "Warning in PhiPsi(): No (empty residue 2) in ResAtom.inp\n"
       "Phi and Psi are set to be 180.0\n"},
      // Without CA, C moves to CA's place: residue 1 measures nothing and
      // residue 2 finds O where the C of residue 1 should be.
      {"CA missing", {{"ALA"}, {"ALA", 'A', {"CA"}}, {"ALA"}, {"ALA"}}, {-60, D, -60, 60, -60, D, D, 60}, ""},
      {"N missing in the last residue",
       {{"ALA"}, {"ALA"}, {"ALA", 'A', {"N"}}},
       {-60, D, D, 60, -60, 60},
       ""},
      {"C missing in the first residue",
       {{"GLY", 'A', {"C"}}, {"ALA"}, {"ALA"}},
       {-60, 60, -60, D, D, 60},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomList atoms;
    ResIndex index;
    Build(c.residues, atoms, index);
    // Three old values, a number no case can produce since results come in pairs; the size check
    // shows that PhiPsi replaces them.
    std::vector<float> out = {1, 2, 3};
    EXPECT_EQ(CaptureOutput([&] { PhiPsi(atoms, index, out); }), c.text);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      // D lies far outside the range of an angle in degrees, so it cannot be mistaken for an
      // expected number.
      const float want = c.expected[k] == D ? d : c.expected[k];
      EXPECT_NEAR(out[k], want, 1e-3f) << "value " << k;
    }
  }
}

TEST_F(PhiPsiTest, NeverReadsPastTheAtomList) {
  AtomList atoms;
  ResIndex index;
  Build({{"ALA"}, {"ALA"}}, atoms, index);
  // Two ALA residues have ten atoms, so the index becomes 0, 5, 10, 17. The last two entries start
  // at and beyond the end of the list.
  index.push_back(static_cast<std::int32_t>(atoms.size()));  // an end mark
  index.push_back(static_cast<std::int32_t>(atoms.size() + 7));
  std::vector<float> out;
  CaptureOutput([&] { PhiPsi(atoms, index, out); });
  ASSERT_EQ(out.size(), 8u);
  // Four index entries give eight values. Value 3 is psi of the second ALA, which ends its chain
  // there, and the two entries without atoms give 180 each time.
  EXPECT_EQ(std::vector<float>(out.begin() + 3, out.end()), (std::vector<float>{60, 180, 180, 180, 180}));

  // An empty index must also clear the eight values left from the call before.
  PhiPsi(atoms, {}, out);
  EXPECT_TRUE(out.empty());
}

// The dictionary knows NOC but lists no C for it. A name missing from the dictionary only causes a
// warning and placeholders, while this case ends the program, with status 0 despite the error
// text.
TEST_F(PhiPsiTest, KnownTypeWithoutBackboneAtomEndsWithStatusZero) {
  AtomList atoms;
  ResIndex index;
  Build({{"ALA"}, {"NOC"}}, atoms, index);
  EXPECT_EQ(ExitOutput(
                [&] {
                  std::vector<float> out;
                  PhiPsi(atoms, index, out);
                },
                0),
            "Error: No NOC C in ResAtom.inp\n");
}

}  // namespace
