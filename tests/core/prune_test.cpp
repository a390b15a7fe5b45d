// The outlier-pruned fit on constructed pairs: a loop moved away from a
// rigid core, a pair with nothing to drop, and the three-pair floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

// A chain of alanines with N, CA and C around each CA point (no two
// residues in line), as a PDB text.
std::string Chain(const std::vector<Vec3>& cas) {
  std::string out;
  int serial = 1;
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const Vec3& c = cas[i];
    const Vec3 atoms[3] = {{c.x - 0.5, c.y + 1.2, c.z}, c, {c.x + 0.6, c.y - 0.3, c.z + 1.3}};
    const char* names[3] = {" N  ", " CA ", " C  "};
    for (int a = 0; a < 3; ++a) {
      char line[96];
      std::snprintf(line, sizeof line, "ATOM  %5d %s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial++,
                    names[a], static_cast<int>(i + 1), atoms[a].x, atoms[a].y, atoms[a].z);
      out += line;
    }
  }
  return out;
}

Structure Parse(const std::string& text) {
  Diagnostics diags;
  return ParsePdb(text, "test.pdb", quorel_test::ShippedDictionary(), BuildOptions{}, diags);
}

// n CA points on a helix-like spiral, 3.8 Å apart or so.
std::vector<Vec3> Spiral(std::size_t n) {
  std::vector<Vec3> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 1.75 * static_cast<double>(i);
    out.push_back({2.3 * std::cos(a), 2.3 * std::sin(a), 1.5 * static_cast<double>(i)});
  }
  return out;
}

// A rigid motion: a turn about z and a shift.
Vec3 Moved(const Vec3& p) {
  const double c = std::cos(0.7), s = std::sin(0.7);
  return {c * p.x - s * p.y + 4.0, s * p.x + c * p.y - 1.0, p.z + 2.5};
}

Comparison CompareCa(const std::vector<Vec3>& target, const std::vector<Vec3>& reference, double prune) {
  CompareOptions o;
  o.fit = FitAtoms::kCA;
  o.prune = prune;
  return Compare(Parse(Chain(target)), Parse(Chain(reference)), o);
}

TEST(PrunedFit, DropsAMovedLoopAndFitsTheCore) {
  const std::vector<Vec3> ref = Spiral(30);
  std::vector<Vec3> target;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    Vec3 p = ref[i];
    if (i >= 10 && i < 15) p.x += 12.0;  // the loop
    target.push_back(Moved(p));
  }
  const Comparison c = CompareCa(target, ref, 2.0);
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_TRUE(c.scores.prune);
  EXPECT_EQ(c.pruned_pairs, 25u);
  EXPECT_NEAR(c.pruned_rmsd, 0.0, 1e-3);
  // The plain fit spreads the loop's error over the core, putting core
  // pairs over the cutoff too: dropping every candidate at once would
  // lose them, a few at a time keeps them.
  EXPECT_GT(c.rmsd, 2.0);
  // Under the core's fit the loop stays 12 Å off: 5 of 30 pairs.
  EXPECT_NEAR(c.rmsd_all, std::sqrt(5.0 * 144.0 / 30.0), 1e-3);
  ASSERT_EQ(c.columns.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    const bool loop = i >= 10 && i < 15;
    EXPECT_EQ(c.columns[i].pruned, loop ? 1.0 : 0.0) << i;
    // The per-residue figures are the pruned fit's.
    EXPECT_NEAR(c.columns[i].ca_deviation, loop ? 12.0 : 0.0, 1e-3) << i;
  }
  // Its motion undoes the one applied.
  const Vec3 back = c.motion.apply(Moved(ref[3]));
  EXPECT_NEAR(back.x, ref[3].x, 1e-3);
  EXPECT_NEAR(back.y, ref[3].y, 1e-3);
  EXPECT_NEAR(back.z, ref[3].z, 1e-3);
}

TEST(PrunedFit, WithNothingOverTheCutoffIsThePlainFit) {
  const std::vector<Vec3> ref = Spiral(12);
  std::vector<Vec3> target;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    Vec3 p = ref[i];
    p.y += i % 2 == 0 ? 0.4 : -0.4;
    target.push_back(Moved(p));
  }
  const Comparison plain = CompareCa(target, ref, 0.0);
  const Comparison c = CompareCa(target, ref, 2.0);
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_EQ(c.pruned_pairs, 12u);
  EXPECT_EQ(c.pruned_rmsd, plain.rmsd);
  EXPECT_EQ(c.rmsd, plain.rmsd);
  EXPECT_NEAR(c.rmsd_all, plain.rmsd, 1e-12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.motion.R.m[i][0], plain.motion.R.m[i][0]);
  for (const ResiduePair& p : c.columns) EXPECT_EQ(p.pruned, 0.0);
  // Without the option nothing of it is there.
  EXPECT_FALSE(plain.scores.prune);
  EXPECT_TRUE(std::isnan(plain.pruned_rmsd));
  for (const ResiduePair& p : plain.columns) EXPECT_TRUE(std::isnan(p.pruned));
}

// Pairs are dropped one at a time here (n / 10 is 0): four pairs, one or
// two far off, keep three, or would keep two and fail.
TEST(PrunedFit, KeepsThreePairsAtLeast) {
  const std::vector<Vec3> ref = Spiral(4);
  const auto shifted = [&](std::vector<std::size_t> far) {
    std::vector<Vec3> t;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      Vec3 p = ref[i];
      for (const std::size_t f : far)
        if (f == i) p.x += 9.0 + static_cast<double>(i);
      t.push_back(Moved(p));
    }
    return t;
  };
  const Comparison one = CompareCa(shifted({3}), ref, 2.0);
  ASSERT_EQ(one.status, CompareStatus::kOk) << one.error;
  EXPECT_EQ(one.pruned_pairs, 3u);
  EXPECT_EQ(one.columns[3].pruned, 1.0);

  const Comparison two = CompareCa(shifted({0, 3}), ref, 2.0);
  EXPECT_EQ(two.status, CompareStatus::kPruneFloor);
  EXPECT_STREQ(FailureName(two.status), "prune");
  EXPECT_NE(two.error.find("fewer than 3 of the 4 residue pairs"), std::string::npos) << two.error;

  // Fewer than three pairs to begin with cannot be pruned either.
  const std::vector<Vec3> pair(ref.begin(), ref.begin() + 2);
  EXPECT_EQ(CompareCa(pair, pair, 2.0).status, CompareStatus::kPruneFloor);
  EXPECT_EQ(CompareCa(pair, pair, 0.0).status, CompareStatus::kOk);
}

}  // namespace
}  // namespace quorel
