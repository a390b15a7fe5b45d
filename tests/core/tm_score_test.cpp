// The TM-score and GDT search on CA pairs: its normalisation, its limits,
// and that on small pairs it finds at least what every window of three or
// more pairs finds when fitted.
#include "core/tm_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/pdb_reader.h"
#include "core/superpose.h"
#include "support/test_support.h"

namespace quorel {
namespace {

std::vector<Vec3> UbiquitinCa() {
  Diagnostics diags;
  const Structure s =
      ReadPdb(quorel_test::DataPath("pdb1ubi.pdb"), quorel_test::ShippedDictionary(), BuildOptions{}, diags);
  std::vector<Vec3> out;
  for (std::size_t r = 0; r < s.residues.size(); ++r) {
    const std::int64_t a = s.find_atom(r, "CA");
    if (s.residues[r].known() && a >= 0) out.push_back(s.coords[static_cast<std::size_t>(a)]);
  }
  return out;
}

// Deterministic noise of about amplitude Å per coordinate.
std::vector<Vec3> Jitter(std::vector<Vec3> points, double amplitude, std::uint32_t seed) {
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  };
  for (Vec3& p : points) p = p + Vec3{next(), next(), next()} * amplitude;
  return points;
}

// The second half moved as one body: a hinge after pair `hinge`.
std::vector<Vec3> Hinged(std::vector<Vec3> points, std::size_t hinge, double angle) {
  const Transform turn = quorel_test::Turn({0.3, 1.0, -0.2}, angle, points[hinge]);
  for (std::size_t i = hinge; i < points.size(); ++i) points[i] = turn.apply(points[i]);
  return points;
}

CaScores Score(const std::vector<Vec3>& target, const std::vector<Vec3>& reference) {
  CaScoreOptions o;
  o.reference_length = reference.size();
  o.target_length = target.size();
  return ScoreCaPairs(target.data(), reference.data(), target.size(), o);
}

TEST(TmScore, DistanceScale) {
  // Never NaN or negative where the formula would be (L <= 21).
  for (std::size_t L : {0, 1, 15, 16, 21}) EXPECT_EQ(TmD0(L), 0.5) << L;
  EXPECT_NEAR(TmD0(22), 1.24 * std::cbrt(7.0) - 1.8, 1e-12);
  EXPECT_NEAR(TmD0(100), 3.65207, 1e-5);
}

TEST(TmScore, EqualUnderAnyMotionAndNormalisedByEachLength) {
  const std::vector<Vec3> ref = UbiquitinCa();
  ASSERT_EQ(ref.size(), 76u);
  std::vector<Vec3> moved = ref;
  const Transform far = quorel_test::Turn({1, 2, 3}, 2.0, {40, -10, 5});
  for (Vec3& p : moved) p = far.apply(p) + Vec3{25, 0, -60};
  CaScoreOptions o;
  o.reference_length = 76;
  o.target_length = 152;  // twice as many target residues: half the score
  const CaScores s = ScoreCaPairs(moved.data(), ref.data(), moved.size(), o);
  EXPECT_NEAR(s.tm_score, 1.0, 1e-9);
  EXPECT_NEAR(s.tm_score_target, 0.5, 1e-9);
  EXPECT_NEAR(s.gdt_ts, 100.0, 1e-9);
  EXPECT_NEAR(s.gdt_ha, 100.0, 1e-9);
}

TEST(TmScore, LimitsWithoutPairsOrLength) {
  const std::vector<Vec3> ref = UbiquitinCa();
  CaScoreOptions o;
  o.reference_length = 10;
  const CaScores none = ScoreCaPairs(nullptr, nullptr, 0, o);
  EXPECT_EQ(none.tm_score, 0.0);
  EXPECT_EQ(none.gdt_ts, 0.0);
  EXPECT_TRUE(std::isnan(none.tm_score_target));  // no target length
  o.reference_length = 0;
  const CaScores unnormalised = ScoreCaPairs(ref.data(), ref.data(), ref.size(), o);
  EXPECT_TRUE(std::isnan(unnormalised.tm_score));
  EXPECT_TRUE(std::isnan(unnormalised.gdt_ha));
  // One or two pairs are fitted exactly.
  o.reference_length = 2;
  o.target_length = 2;
  const CaScores two = ScoreCaPairs(ref.data(), ref.data() + 5, 2, o);
  EXPECT_NEAR(two.gdt_ts, 100.0, 1e-9);
  EXPECT_GT(two.tm_score, 0.4);  // the two CA distances differ by 0.06 Å
  // Distances so large that widening the radius by 0.5 Å changes nothing:
  // the search still ends, with nothing close.
  std::vector<Vec3> huge = ref;
  for (Vec3& p : huge) p = p * 1e150;
  o.reference_length = o.target_length = ref.size();
  const CaScores far = ScoreCaPairs(huge.data(), ref.data(), ref.size(), o);
  EXPECT_LT(far.tm_score, 0.05);
  EXPECT_LT(far.gdt_ts, 5.0);
}

TEST(TmScore, DomainMotionKeepsTheLargerDomain) {
  const std::vector<Vec3> ref = UbiquitinCa();
  // Residues 46-76 swung by 60 degrees: the first 45 still superpose.
  const std::vector<Vec3> target = Hinged(ref, 45, 1.05);
  const CaScores s = Score(target, ref);
  EXPECT_GT(s.tm_score, 45.0 / 76.0);
  EXPECT_LT(s.tm_score, 0.95);
  EXPECT_GE(s.gdt_fraction[0], 100.0 * 45.0 / 76.0);
}

// Every window of three or more consecutive pairs, fitted, scored: what
// a search with every possible fragment as a seed finds before refining.
struct BruteForce {
  double tm = 0.0;
  double fraction[5] = {};
};

BruteForce Windows(const std::vector<Vec3>& target, const std::vector<Vec3>& ref) {
  const std::size_t n = ref.size();
  const double d0 = TmD0(n);
  BruteForce best;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t z = a + 3; z <= n; ++z) {
      const Superposition sup = Superpose(target.data() + a, ref.data() + a, z - a);
      double tm = 0.0;
      std::size_t within[5] = {};
      for (std::size_t i = 0; i < n; ++i) {
        const double d = distance(sup.motion.apply(target[i]), ref[i]);
        tm += 1.0 / (1.0 + (d / d0) * (d / d0));
        for (int c = 0; c < 5; ++c) within[c] += d <= kGdtCutoffs[c] ? 1 : 0;
      }
      best.tm = std::fmax(best.tm, tm / static_cast<double>(n));
      for (int c = 0; c < 5; ++c)
        best.fraction[c] =
            std::fmax(best.fraction[c], 100.0 * static_cast<double>(within[c]) / static_cast<double>(n));
    }
  return best;
}

TEST(TmScore, AtLeastEveryWindowFittedOnSmallPairs) {
  // Up to 51 pairs, where every window seeds the search.
  const std::vector<Vec3> ubi = UbiquitinCa();
  const std::vector<Vec3> u30(ubi.begin(), ubi.begin() + 30), u51(ubi.begin() + 20, ubi.begin() + 71);
  struct Case {
    const char* name;
    std::vector<Vec3> target, reference;
  };
  const Case cases[] = {
      {"noise", Jitter(u51, 1.2, 7), u51},
      {"hinge and noise", Jitter(Hinged(u51, 25, 0.7), 0.8, 11), u51},
      {"two hinges", Hinged(Hinged(Jitter(u51, 0.5, 3), 15, 0.4), 38, -0.9), u51},
      {"short, large noise", Jitter(u30, 2.5, 5), u30},
      {"short hinge", Hinged(Jitter(u30, 0.6, 9), 12, 1.2), u30},
  };
  for (const Case& c : cases) {
    const CaScores s = Score(c.target, c.reference);
    const BruteForce b = Windows(c.target, c.reference);
    EXPECT_GE(s.tm_score, b.tm - 1e-12) << c.name;
    for (int k = 0; k < 5; ++k)
      EXPECT_GE(s.gdt_fraction[k], b.fraction[k] - 1e-9) << c.name << " cutoff " << kGdtCutoffs[k];
    EXPECT_NEAR(s.gdt_ts, (s.gdt_fraction[1] + s.gdt_fraction[2] + s.gdt_fraction[3] + s.gdt_fraction[4]) / 4,
                1e-12);
    EXPECT_NEAR(s.gdt_ha, (s.gdt_fraction[0] + s.gdt_fraction[1] + s.gdt_fraction[2] + s.gdt_fraction[3]) / 4,
                1e-12);
  }
}

}  // namespace
}  // namespace quorel
