// Chain pairing by sequence, the identity and coverage bars, and the local
// window's size, on 1HPV (a dimer of one sequence) and 1UBI.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/dictionary.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

Structure Parse(const std::string& text) {
  Diagnostics diags;
  return ParsePdb(text, "test.pdb", quorel_test::ShippedDictionary(), BuildOptions{}, diags);
}

Structure Read(const std::string& name) {
  Diagnostics diags;
  return ReadPdb(quorel_test::DataPath(name), quorel_test::ShippedDictionary(), BuildOptions{}, diags);
}

// 1HPV's ATOM lines, with each line's chain letter mapped by chain().
template <typename Map>
std::string Hpv(const Map& chain) {
  const std::string text = quorel_test::ReadFile(quorel_test::DataPath("1hpv.pdb"));
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("ATOM", 0) != 0 || line.size() < 22) continue;
    const char c = chain(line[21]);
    if (c == 0) continue;
    line[21] = c;
    out += line + "\n";
  }
  return out;
}

TEST(ChainPairing, BySequenceWithChainsOfOneSequenceAssignedByTheFit) {
  const Structure hpv = Parse(Hpv([](char c) { return c; }));
  const Structure only_a = Parse(Hpv([](char c) { return c == 'A' ? c : '\0'; }));
  // The names exchanged, each chain's lines where the other's were.
  const Structure swapped = Parse(Hpv([](char c) { return c == 'B' ? 'A' : '\0'; }) +
                                  Hpv([](char c) { return c == 'A' ? 'B' : '\0'; }));

  // A chain the reference lacks is left unpaired and named; the row is ok.
  const Comparison one = Compare(hpv, only_a, CompareOptions{});
  ASSERT_EQ(one.status, CompareStatus::kOk) << one.error;
  EXPECT_EQ(ChainPairsText(one), "A=A");
  EXPECT_EQ(UnpairedText(one), "target B");
  EXPECT_DOUBLE_EQ(one.coverage(), 1.0);
  ASSERT_EQ(one.diagnostics.size(), 1u);
  EXPECT_EQ(one.diagnostics[0].text, "chains left unpaired: target B");
  EXPECT_EQ(UnpairedText(Compare(only_a, hpv, CompareOptions{})), "reference B");

  // Names swapped: equal names would pair each chain with its symmetry
  // mate; the fit of the other assignment is exact.
  const Comparison crossed = Compare(swapped, hpv, CompareOptions{});
  ASSERT_EQ(crossed.status, CompareStatus::kOk) << crossed.error;
  EXPECT_EQ(ChainPairsText(crossed), "A=B,B=A");
  EXPECT_LT(crossed.rmsd, 1e-6);
  EXPECT_EQ(UnpairedText(crossed), "");
  // Named pairs are kept as named.
  CompareOptions named;
  named.chains = {{"A", "A"}, {"B", "B"}};
  const Comparison as_named = Compare(swapped, hpv, named);
  ASSERT_EQ(as_named.status, CompareStatus::kOk) << as_named.error;
  EXPECT_EQ(ChainPairsText(as_named), "A=A,B=B");
  EXPECT_GT(as_named.rmsd, 0.1);
}

// Turns every atom of chain c about z by angle, then shifts it.
void Place(Structure& s, std::size_t c, double angle, const Vec3& shift) {
  Mat3 r;
  r.m[0][0] = r.m[1][1] = std::cos(angle);
  r.m[0][1] = -std::sin(angle);
  r.m[1][0] = std::sin(angle);
  const Chain& ch = s.chains[c];
  for (std::uint32_t res = ch.residue_begin; res < ch.residue_end; ++res)
    for (std::uint32_t a = s.residues[res].atom_begin; a < s.residues[res].atom_end; ++a)
      s.coords[a] = r * s.coords[a] + shift;
}

TEST(ChainPairing, ManyChainsOfOneSequenceWithShuffledNames) {
  // Five copies of the dimer on a spiral (a ring would be symmetric, and
  // its turns as good a fit): ten chains of one sequence, past the count
  // tried exhaustively.
  const std::string names = "ABCDEFGHIJ";
  std::string text;
  for (std::size_t k = 0; k < 5; ++k) text += Hpv([&](char c) { return names[2 * k + (c == 'A' ? 0 : 1)]; });
  Structure reference = Parse(text);
  ASSERT_EQ(reference.chains.size(), 10u);
  for (std::size_t c = 0; c < 10; ++c) {
    const double angle = 1.2566370614359172 * static_cast<double>(c / 2);
    const double radius = 40.0 + 10.0 * static_cast<double>(c / 2);
    Place(reference, c, angle,
          {radius * std::cos(angle), radius * std::sin(angle), 7.0 * static_cast<double>(c / 2)});
  }
  Structure target = reference;
  const std::string shuffled = "GJADBIEHCF";
  for (std::size_t c = 0; c < 10; ++c) target.chains[c].name = std::string(1, shuffled[c]);
  for (std::size_t c = 0; c < 10; ++c) Place(target, c, 0.7, {5.0, -3.0, 2.0});
  const Comparison c = Compare(target, reference, CompareOptions{});
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_LT(c.rmsd, 1e-6);
  EXPECT_EQ(ChainPairsText(c), "G=A,J=B,A=C,D=D,B=E,I=F,E=G,H=H,C=I,F=J");
}

TEST(ChainPairing, IdentityAndCoverageBars) {
  const Structure hpv = Read("1hpv.pdb");
  const Structure ubi = Read("pdb1ubi.pdb");
  const Comparison other = Compare(hpv, ubi, CompareOptions{});
  EXPECT_EQ(other.status, CompareStatus::kNotSameProtein);
  EXPECT_EQ(FailureName(other.status), std::string("identity"));
  EXPECT_EQ(other.error,
            "sequence identity 0.47 to the reference (at most; --min-identity 0.5): not the same protein? "
            "--min-identity 0 compares anyway");
  EXPECT_TRUE(other.chain_pairs.empty());

  // The bar holds for named pairs too; at 0 anything is compared.
  CompareOptions named;
  named.chains = {{"A", "A"}};
  EXPECT_EQ(Compare(hpv, ubi, named).status, CompareStatus::kNotSameProtein);
  named.min_identity = 0;
  const Comparison forced = Compare(hpv, ubi, named);
  EXPECT_EQ(forced.status, CompareStatus::kOk) << forced.error;
  EXPECT_LT(forced.identity(), 0.5);

  CompareOptions covered;
  covered.min_coverage = 1.0;
  EXPECT_EQ(Compare(hpv, hpv, covered).status, CompareStatus::kOk);
}

TEST(ChainPairing, WindowOfNFitsNPairsAndRefusesTooFew) {
  const Structure t = Read("golden/target.pdb");
  const Structure r = Read("golden/reference.pdb");
  for (const int window : {2, 7, 16}) {
    CompareOptions o;
    o.chains = {{"B", "A"}};
    o.window = window;
    const Comparison c = Compare(t, r, o);
    ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
    ASSERT_FALSE(c.mutations.empty());
    EXPECT_EQ(c.mutations[0].window_pairs, window);
  }
  EXPECT_FALSE(WindowError(2, FitAtoms::kBackbone));
  EXPECT_FALSE(WindowError(3, FitAtoms::kCA));
  ASSERT_TRUE(WindowError(1, FitAtoms::kBackbone));
  EXPECT_EQ(*WindowError(1, FitAtoms::kBackbone), "1 pair cannot fix a local fit (give 2 or more)");
  ASSERT_TRUE(WindowError(2, FitAtoms::kCA));
  EXPECT_EQ(*WindowError(2, FitAtoms::kCA), "2 pairs cannot fix a local fit of CA atoms (give 3 or more)");
}

}  // namespace
}  // namespace quorel
