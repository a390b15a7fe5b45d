// The gaps of a comparison read into insertions, deletions, chain ends,
// unmodelled residues, chain breaks and modifications, on ubiquitin
// (1UBI) cut and edited, and on an entry with unmodelled loops (3O21).
#include "core/indels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/compare_internal.h"
#include "core/dictionary.h"
#include "core/pdb_reader.h"
#include "core/torsion.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;

// The file's lines, less the atom records of residues `drop` says no to,
// with the residue names `rename` gives (chain, number -> name).
std::string Edited(const std::string& name, const std::function<bool(char, int)>& drop,
                   const std::map<int, std::string>& rename = {}) {
  std::string out;
  const std::string text = ReadFile(DataPath(name));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) {
      const int number = std::stoi(line.substr(22, 4));
      if (drop(line[21], number)) continue;
      const auto to = rename.find(number);
      if (to != rename.end()) line.replace(17, 3, to->second);
    }
    out += line + "\n";
  }
  return out;
}

Structure Parse(const std::string& text) {
  Diagnostics diags;
  return ParsePdb(text, "test.pdb", quorel_test::ShippedDictionary(), BuildOptions{}, diags);
}

// The structure declares the residues it models, as a construct's SEQRES
// would (the file's own SEQRES is the whole chain).
void DeclareModelled(Structure& s) {
  s.declared.clear();
  for (const Chain& ch : s.chains) {
    DeclaredSequence d{ch.name, {}};
    for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r)
      if (s.residues[r].known()) d.residues.push_back(s.residues[r].name);
    s.declared.push_back(std::move(d));
  }
}

std::vector<std::string> Statuses(const Comparison& c) {
  std::vector<std::string> out;
  for (const ResiduePair& p : c.columns)
    if (p.status != ColumnStatus::kPaired) out.push_back(ColumnStatusName(p.status));
  return out;
}

std::vector<std::string> Notations(const Comparison& c) {
  std::vector<std::string> out;
  for (const Indel& in : c.indels) out.push_back(in.notation + "/" + IndelKindName(in.kind));
  return out;
}

const auto kKeep = [](char, int) { return false; };

// Each case: the target and reference made from 1UBI, what the comparison
// names and counts.
TEST(Indels, NotationsOnUbiquitin) {
  struct Case {
    const char* what;
    std::function<bool(char, int)> target_drop, reference_drop;
    std::map<int, std::string> target_rename;
    std::vector<std::string> indels;
    std::size_t deletions, insertions;
  };
  const auto only = [](std::vector<int> numbers) {
    return [numbers](char, int n) { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); };
  };
  const std::vector<Case> cases = {
      {"two deleted", only({31, 32}), kKeep, {}, {"A:Q31_D32del/deletion"}, 2, 0},
      {"two inserted", kKeep, only({31, 32}), {}, {"A:I30_K33insQD/insertion"}, 0, 2},
      // Q40 Q41: the gap is named at the second.
      {"one deleted in a repeat", only({40}), kKeep, {}, {"A:Q41del/deletion"}, 1, 0},
      // P37 P38: an extra P after P37 repeats it.
      {"duplicated", kKeep, only({38}), {}, {"A:P37dup/duplication"}, 0, 1},
      {"two inserted at a repeat", kKeep, only({40, 41}), {}, {"A:D39_R42insQQ/insertion"}, 0, 2},
      // L71 R72 L73 R74: an extra LR repeats L71 R72.
      {"two duplicated", kKeep, only({73, 74}), {}, {"A:L71_R72dup/duplication"}, 0, 2},
      {"a substitution beside a deletion",
       only({32}),
       kKeep,
       {{31, "TRP"}},
       {"A:Q31_D32delinsW/delins"},
       1,
       0},
      {"substitutions alone", kKeep, kKeep, {{31, "TRP"}}, {}, 0, 0},
  };
  for (const Case& k : cases) {
    Structure t = Parse(Edited("pdb1ubi.pdb", k.target_drop, k.target_rename));
    Structure r = Parse(Edited("pdb1ubi.pdb", k.reference_drop));
    DeclareModelled(t);
    DeclareModelled(r);
    const Comparison c = Compare(t, r, CompareOptions{});
    ASSERT_EQ(c.status, CompareStatus::kOk) << k.what << ": " << c.error;
    EXPECT_EQ(Notations(c), k.indels) << k.what;
    EXPECT_EQ(c.deletions, k.deletions) << k.what;
    EXPECT_EQ(c.insertions, k.insertions) << k.what;
    EXPECT_EQ(c.n_term_missing + c.c_term_missing + c.unmodelled.size() + c.breaks.size(), 0u) << k.what;
    EXPECT_TRUE(c.diagnostics.empty()) << k.what;
  }
}

// The engine's alignment already puts a gap in a repeat at its C-terminal
// end; one that puts it at the N-terminal end gets the same notation.
SeqSide SideOf(const Structure& s) {
  SeqSide out;
  out.chain = "A";
  for (std::size_t r = 0; r < s.residues.size(); ++r) {
    if (!s.residues[r].known()) continue;
    out.residues.push_back(r);
    out.sequence += OneLetterCode(s.residues[r].name.view());
  }
  return out;
}

// The gaps of an alignment given as its two texts.
Comparison FromAlignment(const Structure& t, const Structure& r, const std::string& ta,
                         const std::string& ra) {
  const SeqSide ts = SideOf(t), rs = SideOf(r);
  Comparison c;
  c.chain_pairs.push_back({"A", "A", ts.sequence, rs.sequence, ta, ra});
  Walk(t, r, ts, rs, ta, ra, 0, c);
  ReadGaps(t, r, c);
  return c;
}

TEST(Indels, NotationTakesTheLastPlaceInARepeat) {
  struct Case {
    int target_drop, reference_drop;
    std::size_t gap_at;  // where the side lacking the residue gets its gap
    const char* notation;
  };
  for (const Case& k : {Case{40, 0, 39, "A:Q41del"}, Case{0, 38, 36, "A:P37dup"}}) {
    Structure t = Parse(Edited("pdb1ubi.pdb", [&](char, int n) { return n == k.target_drop; }));
    Structure r = Parse(Edited("pdb1ubi.pdb", [&](char, int n) { return n == k.reference_drop; }));
    DeclareModelled(t);
    DeclareModelled(r);
    std::string ta = SideOf(t).sequence, ra = SideOf(r).sequence;
    (k.target_drop ? ta : ra).insert(k.gap_at, "-");
    const Comparison c = FromAlignment(t, r, ta, ra);
    ASSERT_EQ(c.indels.size(), 1u) << k.notation;
    EXPECT_EQ(c.indels[0].notation, k.notation);
    // The columns stay as aligned.
    EXPECT_EQ(c.columns[k.gap_at].status, k.target_drop ? ColumnStatus::kDeleted : ColumnStatus::kInserted);
  }
}

// The deletion mutant as a file: its SEQRES lacks the two residues too.
// With the whole chain's SEQRES they are unmodelled instead.
TEST(Indels, DeletionMutantFile) {
  Diagnostics diags;
  const Dictionary& dict = quorel_test::ShippedDictionary();
  const Structure t = ReadPdb(DataPath("ubi_del31_32.pdb"), dict, BuildOptions{}, diags);
  const Structure r = ReadPdb(DataPath("pdb1ubi.pdb"), dict, BuildOptions{}, diags);
  Comparison c = Compare(t, r, CompareOptions{});
  EXPECT_EQ(Notations(c), (std::vector<std::string>{"A:Q31_D32del/deletion"}));
  EXPECT_EQ(c.deletions, 2u);
  EXPECT_EQ(Statuses(c), (std::vector<std::string>{"deleted", "deleted"}));

  Structure cut = t;
  cut.declared = r.declared;
  c = Compare(cut, r, CompareOptions{});
  EXPECT_TRUE(c.indels.empty());
  EXPECT_EQ(Statuses(c), (std::vector<std::string>{"unmatched", "unmatched", "unmodelled", "unmodelled"}));
  ASSERT_EQ(c.unmodelled.size(), 2u);
  EXPECT_EQ(c.unmodelled[0].number, 31);
  EXPECT_EQ(c.unmodelled[1].name, Name("ASP"));
  EXPECT_EQ(c.unmodelled[1].number, 32);
}

// I30-G35 cut, and the target's K29 aligned by chance with K33 inside
// the gap: one deletion (3' rule: Q31_I36), or one chain break.
TEST(Indels, ChanceMatchesInsideAGapDoNotDivideIt) {
  Structure t = Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n >= 30 && n <= 35; }));
  Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  DeclareModelled(t);
  const std::string ts = SideOf(t).sequence, ra = SideOf(r).sequence;
  const std::string ta = ts.substr(0, 28) + "----" + ts[28] + "--" + ts.substr(29);
  ASSERT_EQ(ra.substr(28, 9), "KIQDKEGIP");
  Comparison c = FromAlignment(t, r, ta, ra);
  EXPECT_EQ(Notations(c), (std::vector<std::string>{"A:Q31_I36del/deletion"}));
  EXPECT_EQ(c.deletions, 6u);
  EXPECT_EQ(c.columns[32].status, ColumnStatus::kPaired);

  t.declared.clear();
  c = FromAlignment(t, r, ta, ra);
  EXPECT_TRUE(c.indels.empty());
  EXPECT_EQ(c.deletions, 0u);
  ASSERT_EQ(c.breaks.size(), 1u);
  EXPECT_EQ(t.residues[static_cast<std::size_t>(c.breaks[0].after)].number, 36);
}

// Any alignment of two sequences, however odd, reads without fault, and
// the counts are those of the column statuses.
TEST(Indels, ArbitraryAlignmentsReadConsistently) {
  Structure t =
      Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n % 7 == 3; }, {{20, "TRP"}, {50, "ALA"}}));
  Structure r = Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n % 11 == 5; }));
  DeclareModelled(t);
  r.lists_unmodelled = true;
  r.unmodelled = {{"A", 0, "GLY", 5, ' '}, {"A", 0, "SER", 77, ' '}};
  const std::string ts = SideOf(t).sequence, rs = SideOf(r).sequence;
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string ta, ra;
    std::size_t i = 0, j = 0;
    while (i < ts.size() || j < rs.size()) {
      const unsigned step = random() % 3;
      if (i < ts.size() && j < rs.size() && step == 0) {
        ta += ts[i++];
        ra += rs[j++];
      } else if (i < ts.size() && (step == 1 || j == rs.size())) {
        ta += ts[i++];
        ra += '-';
      } else {
        ta += '-';
        ra += rs[j++];
      }
    }
    const Comparison c = FromAlignment(t, r, ta, ra);
    std::size_t deleted = 0, inserted = 0, unmodelled = 0;
    for (const ResiduePair& p : c.columns) {
      deleted += p.status == ColumnStatus::kDeleted;
      inserted += p.status == ColumnStatus::kInserted;
      unmodelled += p.status == ColumnStatus::kUnmodelled;
      if (p.status == ColumnStatus::kUnmodelled) {
        EXPECT_TRUE(p.target < 0 && p.reference < 0);
      }
    }
    ASSERT_EQ(c.deletions, deleted) << ta << "\n" << ra;
    ASSERT_EQ(c.insertions, inserted) << ta << "\n" << ra;
    EXPECT_EQ(unmodelled, 2u);
    std::int32_t in_runs = 0;
    for (const Indel& in : c.indels) {
      ASSERT_LT(in.column, c.columns.size());
      EXPECT_EQ(in.notation.substr(0, 2), "A:");
      in_runs += in.deleted + in.inserted;
    }
    EXPECT_EQ(static_cast<std::size_t>(in_runs), deleted + inserted);
    for (const Mutation& m : c.mutations) EXPECT_EQ(c.columns[m.column].reference, m.reference);
  }
}

TEST(Indels, GapsKeepTheFitAndMutations) {
  const Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  Structure t = Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n == 31 || n == 32; }, {{50, "ALA"}}));
  DeclareModelled(t);
  Structure plain = t;
  plain.declared.clear();
  // Two unmodelled residues before the first: rows ahead of every column.
  t.declared[0].residues.insert(t.declared[0].residues.begin(), {Name("GLY"), Name("GLY")});
  const Comparison with = Compare(t, r, CompareOptions{});
  const Comparison without = Compare(plain, r, CompareOptions{});
  ASSERT_EQ(with.mutations.size(), 1u);
  EXPECT_EQ(with.mutations[0].notation, "A:L50A");
  EXPECT_EQ(with.rmsd, without.rmsd);
  EXPECT_EQ(with.aligned, without.aligned);
  EXPECT_EQ(with.mutations[0].local_rmsd, without.mutations[0].local_rmsd);
  EXPECT_EQ(with.columns.size(), without.columns.size() + 2);
  EXPECT_EQ(with.columns[with.mutations[0].column].reference, with.mutations[0].reference);
}

// Without a declared sequence, residues missing inside a chain whose
// neighbours are not bonded are a break, not a deletion.
TEST(Indels, ChainBreakWithoutADeclaredSequence) {
  Structure t = Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n == 31 || n == 32; }));
  t.declared.clear();
  const Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  const Comparison c = Compare(t, r, CompareOptions{});
  EXPECT_TRUE(c.indels.empty());
  EXPECT_EQ(c.deletions, 0u);
  EXPECT_EQ(Statuses(c), (std::vector<std::string>{"unmatched", "unmatched"}));
  ASSERT_EQ(c.breaks.size(), 1u);
  EXPECT_EQ(c.breaks[0].side, Side::kTarget);
  EXPECT_EQ(t.residues[static_cast<std::size_t>(c.breaks[0].before)].number, 30);
  EXPECT_EQ(t.residues[static_cast<std::size_t>(c.breaks[0].after)].number, 33);
  EXPECT_GT(c.breaks[0].distance, kPeptideBreak);
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].kind, DiagnosticKind::kChainBreak);
  EXPECT_NE(c.diagnostics[0].text.find("between A:ILE30 and A:LYS33"), std::string::npos)
      << c.diagnostics[0].text;

  // The same gap in a structure whose residues are bonded across it (the
  // file's residues 30 and 33 one peptide bond apart) is a deletion.
  Structure joined = t;
  const auto c30 = static_cast<std::size_t>(joined.find_atom(29, "C"));
  const auto n33 = static_cast<std::size_t>(joined.find_atom(30, "N"));
  const Vec3 shift = joined.coords[c30] + Vec3{1.33, 0, 0} - joined.coords[n33];
  for (std::uint32_t a = joined.residues[30].atom_begin; a < joined.atoms.size(); ++a)
    joined.coords[a] += shift;
  const Comparison d = Compare(joined, r, CompareOptions{});
  EXPECT_EQ(Notations(d), (std::vector<std::string>{"A:Q31_D32del/deletion"}));
  EXPECT_TRUE(d.breaks.empty());
}

// Residues the target lacks at the chain ends, with and without the
// declared sequence that holds them.
TEST(Indels, ChainEnds) {
  const auto ends = [](char, int n) { return n < 3 || n > 74; };
  const Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  Structure t = Parse(Edited("pdb1ubi.pdb", ends));
  t.declared.clear();
  Comparison c = Compare(t, r, CompareOptions{});
  EXPECT_EQ(c.n_term_missing, 2u);
  EXPECT_EQ(c.c_term_missing, 2u);
  EXPECT_EQ(c.deletions, 0u);
  EXPECT_EQ(Statuses(c), (std::vector<std::string>{"n_term_missing", "n_term_missing", "c_term_missing",
                                                   "c_term_missing"}));

  // Reversed: target residues beyond the reference's ends are counted nowhere.
  c = Compare(r, t, CompareOptions{});
  EXPECT_EQ(c.n_term_missing + c.c_term_missing + c.insertions, 0u);
  EXPECT_EQ(Statuses(c),
            (std::vector<std::string>{"n_term_extra", "n_term_extra", "c_term_extra", "c_term_extra"}));

  // The full sequence declared (the file's SEQRES): the ends are
  // unmodelled, numbered from their neighbours, each in a row of its own.
  t.declared = r.declared;
  c = Compare(t, r, CompareOptions{});
  EXPECT_EQ(c.n_term_missing + c.c_term_missing, 0u);
  ASSERT_EQ(c.unmodelled.size(), 4u);
  std::string names;
  for (const UnmodelledPlace& u : c.unmodelled)
    names += std::string(1, u.code) + std::to_string(u.number) + (u.side == Side::kTarget ? "t " : "r ");
  EXPECT_EQ(names, "M1t Q2t G75t G76t ");
  EXPECT_EQ(Statuses(c), (std::vector<std::string>{"unmatched", "unmatched", "unmodelled", "unmodelled",
                                                   "unmatched", "unmatched", "unmodelled", "unmodelled"}));
  EXPECT_EQ(c.columns[2].target_unmodelled, 0);
  EXPECT_EQ(c.columns.size(), 80u);
}

// 3O21 lists its unmodelled loops (REMARK 465): against itself they are
// rows of both sides, against a copy with residues cut they are not
// deletions, and a cut the list does not name is one.
TEST(Indels, UnmodelledLoopsOf3O21) {
  const Structure s = Parse(Edited("pdb3o21.pdb", kKeep));
  ASSERT_TRUE(s.lists_unmodelled);
  std::size_t listed = 0;
  for (const UnmodelledResidue& u : s.unmodelled) listed += u.chain >= "A" && u.chain <= "D";
  const Comparison same = Compare(s, s, CompareOptions{});
  ASSERT_EQ(same.status, CompareStatus::kOk) << same.error;
  EXPECT_EQ(same.unmodelled.size(), 2 * listed);
  EXPECT_EQ(same.deletions + same.insertions + same.n_term_missing + same.c_term_missing, 0u);
  std::size_t rows = 0;
  for (const ResiduePair& p : same.columns) {
    if (p.status != ColumnStatus::kUnmodelled) continue;
    ++rows;
    ASSERT_GE(p.target_unmodelled, 0);
    ASSERT_GE(p.reference_unmodelled, 0);
    const UnmodelledPlace& a = same.unmodelled[static_cast<std::size_t>(p.target_unmodelled)];
    const UnmodelledPlace& b = same.unmodelled[static_cast<std::size_t>(p.reference_unmodelled)];
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.name, b.name);
  }
  EXPECT_EQ(rows, listed);
  EXPECT_EQ(same.aligned, same.reference_residues);

  // Chain A without 100-104, once listed as unmodelled and once not.
  const auto cut = [](char chain, int n) { return chain == 'A' && n >= 100 && n <= 104; };
  Structure t = Parse(Edited("pdb3o21.pdb", cut));
  Comparison c = Compare(t, s, CompareOptions{});
  ASSERT_EQ(c.indels.size(), 1u);
  EXPECT_EQ(c.deletions, 5u);
  const Residue& first = s.residues[static_cast<std::size_t>(c.columns[c.indels[0].column].reference)];
  EXPECT_EQ(first.number, 100);
  EXPECT_EQ(c.indels[0].notation.substr(0, 2), "A:");
  EXPECT_EQ(c.indels[0].notation.substr(c.indels[0].notation.size() - 3), "del");

  for (int n = 100; n <= 104; ++n) t.unmodelled.push_back({"A", 0, "ALA", n, ' '});
  c = Compare(t, s, CompareOptions{});
  EXPECT_TRUE(c.indels.empty());
  EXPECT_EQ(c.deletions, 0u);
  EXPECT_EQ(c.unmodelled.size(), 2 * listed + 5);
}

TEST(Indels, PlacesUnmodelledResiduesByNumberAndInsertionCode) {
  const Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  Structure t = Parse(Edited("pdb1ubi.pdb", [](char, int n) { return n == 10; }));
  t.lists_unmodelled = true;
  // 10 between 9 and 11; 9A after 9 and before it; 76A past the end.
  t.unmodelled = {{"A", 0, "GLY", 76, 'A'},
                  {"A", 0, "GLY", 10, ' '},
                  {"A", 0, "SER", 9, 'A'},
                  {"A", 0, "THR", 9, ' '},
                  {"A", 2, "GLY", 10, ' '}};
  const Comparison c = Compare(t, r, CompareOptions{});
  std::vector<std::string> around;
  for (const ResiduePair& p : c.columns) {
    if (p.status == ColumnStatus::kUnmodelled) {
      const UnmodelledPlace& u = c.unmodelled[static_cast<std::size_t>(p.target_unmodelled)];
      around.push_back(u.name.str() + ResidueNumberText(u.number, u.icode));
    } else if (p.reference >= 0 &&
               (r.residues[p.reference].number == 10 || r.residues[p.reference].number > 75)) {
      around.push_back(std::string(ColumnStatusName(p.status)) +
                       std::to_string(r.residues[p.reference].number));
    }
  }
  // THR9 is modelled: not unmodelled; the model 2 residue is not of this model.
  EXPECT_EQ(around, (std::vector<std::string>{"unmatched10", "SER9A", "GLY10", "paired76", "GLY76A"}));
  EXPECT_EQ(c.deletions, 0u);
}

TEST(Indels, DeclaredNamesCountAsTheirParents) {
  EXPECT_EQ(DeclaredCode("GLY"), 'G');
  EXPECT_EQ(DeclaredCode("SEP"), 'S');
  EXPECT_EQ(DeclaredCode("HYP"), 'P');
  EXPECT_EQ(DeclaredCode("MSE"), 'M');
  EXPECT_EQ(DeclaredCode("HID"), 'H');
  EXPECT_EQ(DeclaredCode("HOH"), 'X');
}

// A residue outside the sequence (here MSE read without aliases) is
// modelled all the same: not unmodelled though the declaration lists it.
TEST(Indels, DeclaredResiduesOutsideTheSequenceAreModelled) {
  Diagnostics diags;
  BuildOptions as_written;
  as_written.aliases = false;
  const std::string text = Edited("pdb1ubi.pdb", kKeep, {{1, "MSE"}});
  const Structure t = ParsePdb(text, "t.pdb", quorel_test::ShippedDictionary(), as_written, diags);
  Structure r = Parse(Edited("pdb1ubi.pdb", kKeep));
  r.declared.clear();
  Structure declared = t;
  declared.declared[0].residues[0] = Name("MSE");
  const Comparison c = Compare(declared, r, CompareOptions{});
  EXPECT_TRUE(c.unmodelled.empty());
  EXPECT_EQ(c.n_term_missing, 1u);  // M1 is outside the target's sequence
}

TEST(Indels, ModifiedResidues) {
  const Structure r0 = Parse(Edited("pdb1ubi.pdb", kKeep));
  Structure t = r0, r = r0;
  const auto at = [](const Structure& s, int number) {
    for (std::size_t i = 0; i < s.residues.size(); ++i)
      if (s.residues[i].number == number) return i;
    return s.residues.size();
  };
  const auto modify = [&](Structure& s, int number, const char* name, const char* file_name) {
    Residue& res = s.residues[at(s, number)];
    res.name = name;
    res.file_name = file_name;
    res.modified = true;
  };
  modify(t, 20, "SER", "SEP");
  modify(t, 7, "SER", "SEP");   // T7 read as serine: a mutation too
  modify(r, 65, "SER", "SEP");  // on the reference side
  modify(r, 57, "SER", "SEP");
  modify(t, 57, "SER", "SEP");
  const Comparison c = Compare(t, r, CompareOptions{});
  std::vector<std::string> names;
  for (const Modification& m : c.modifications) names.push_back(m.notation);
  EXPECT_EQ(names, (std::vector<std::string>{"A:T7S(SEP)", "A:S20(SEP)", "A:S(SEP)57(SEP)", "A:S(SEP)65"}));
  ASSERT_EQ(c.mutations.size(), 1u);
  EXPECT_EQ(c.mutations[0].notation, "A:T7S");
  EXPECT_TRUE(c.indels.empty());
}

}  // namespace
}  // namespace quorel
