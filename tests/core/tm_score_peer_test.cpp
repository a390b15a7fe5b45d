// The TM-score against an independent program that scores a given
// alignment (TMalign -I), on single-chain real pairs and variants of them.
// Skipped with a message when TMalign is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t colon = dirs.find(':', at);
    const std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    const std::string full = (dir.empty() ? "." : dir) + "/" + program;
    if (access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return "";
}

struct AtomRecord {
  std::string line;  // the ATOM line up to its coordinates' end
  int residue = 0;
  Vec3 at;
};

// The ATOM lines of one chain, the first alternate location only, so that
// both programs read the same atoms.
std::vector<AtomRecord> ChainAtoms(const std::string& file, char chain) {
  std::vector<AtomRecord> out;
  const std::string text = quorel_test::ReadFile(quorel_test::DataPath(file));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("ATOM  ", 0) != 0 || line.size() < 54 || line[21] != chain) continue;
    if (line[16] != ' ' && line[16] != 'A') continue;
    line[16] = ' ';
    line[21] = 'A';
    AtomRecord a;
    a.residue = std::stoi(line.substr(22, 4));
    a.at = {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))};
    a.line = line.substr(0, 30);
    out.push_back(std::move(a));
  }
  return out;
}

std::string PdbText(const std::vector<AtomRecord>& atoms) {
  std::string out;
  for (const AtomRecord& a : atoms) {
    char xyz[40];
    std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", a.at.x, a.at.y, a.at.z);
    out += a.line + xyz + "  1.00  0.00\n";
  }
  return out + "END\n";
}

// Residues from `from` on swung about an axis through their first atom,
// every atom jittered by up to amplitude Å per coordinate.
std::vector<AtomRecord> Moved(std::vector<AtomRecord> atoms, int from, double angle, double amplitude) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  };
  Vec3 hinge;
  for (const AtomRecord& a : atoms)
    if (a.residue == from) {
      hinge = a.at;
      break;
    }
  const Transform turn = quorel_test::Turn({0.4, -1.0, 0.3}, angle, hinge);
  for (AtomRecord& a : atoms) {
    if (a.residue >= from) a.at = turn.apply(a.at);
    a.at = a.at + Vec3{next(), next(), next()} * amplitude;
  }
  return atoms;
}

// Residue `number` renamed, its side chain cut to CB: a point mutation.
std::vector<AtomRecord> Mutated(std::vector<AtomRecord> atoms, int number, const std::string& name) {
  std::vector<AtomRecord> out;
  for (AtomRecord& a : atoms) {
    if (a.residue == number) {
      const std::string atom = a.line.substr(12, 4);
      if (atom != " N  " && atom != " CA " && atom != " C  " && atom != " O  " && atom != " CB ") continue;
      a.line.replace(17, 3, name);
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The second "TM-score=" of TMalign's output: normalised by Chain_2's length.
double SecondTmScore(const std::string& out) {
  const std::size_t first = out.find("TM-score=");
  const std::size_t second = first == std::string::npos ? first : out.find("TM-score=", first + 1);
  if (second == std::string::npos) return NAN;
  return std::stod(out.substr(second + 9, 12));
}

TEST(TmScorePeer, AtLeastTheGivenAlignmentsScore) {
  const std::string tmalign = FindOnPath("TMalign");
  if (tmalign.empty())
    GTEST_SKIP() << "TMalign not installed (scripts/install-deps.sh test installs tm-align)";
  const std::vector<AtomRecord> ubi = ChainAtoms("pdb1ubi.pdb", 'A');
  struct Case {
    const char* name;
    std::vector<AtomRecord> target, reference;
  };
  const Case cases[] = {
      {"ubiquitin, residues 46-76 swung and jittered", Moved(ubi, 46, 0.6, 0.4), ubi},
      {"ubiquitin, two mutations, strongly jittered",
       Moved(Mutated(Mutated(ubi, 23, "ALA"), 61, "GLY"), 1, 0.0, 1.5), ubi},
      {"ubiquitin without residues 31-32", ChainAtoms("ubi_del31_32.pdb", 'A'), ubi},
      {"a cut of ubiquitin", ChainAtoms("ubi_cut.pdb", 'A'), ubi},
      {"protease chain B on chain A", ChainAtoms("1hpv.pdb", 'B'), ChainAtoms("1hpv.pdb", 'A')},
      {"receptor chain C on chain A", ChainAtoms("pdb3o21.pdb", 'C'), ChainAtoms("pdb3o21.pdb", 'A')},
      {"crambin, a loop swung far", Moved(ChainAtoms("pdb1ejg.pdb", 'A'), 30, 1.4, 0.2),
       ChainAtoms("pdb1ejg.pdb", 'A')},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const quorel_test::TempDir dir;
    const std::string target = dir.Write("target.pdb", PdbText(c.target));
    const std::string reference = dir.Write("reference.pdb", PdbText(c.reference));
    Diagnostics diags;
    const Structure t = ReadPdb(target, quorel_test::ShippedDictionary(), BuildOptions{}, diags);
    const Structure r = ReadPdb(reference, quorel_test::ShippedDictionary(), BuildOptions{}, diags);
    CompareOptions options;
    options.scores.tm = true;
    const Comparison cmp = Compare(t, r, options);
    ASSERT_EQ(cmp.status, CompareStatus::kOk) << cmp.error;
    ASSERT_EQ(cmp.chain_pairs.size(), 1u);
    // The alignment as FASTA: every residue of both files has a CA here,
    // so its letters are the residues TMalign reads.
    const ChainPairResult& cp = cmp.chain_pairs[0];
    ASSERT_EQ(cp.target_sequence.size(), t.residues.size());
    ASSERT_EQ(cp.reference_sequence.size(), r.residues.size());
    const std::string fasta = dir.Write(
        "alignment.fasta", ">target\n" + cp.target_aligned + "\n>reference\n" + cp.reference_aligned + "\n");
    const quorel_test::ProgramResult run = quorel_test::RunProgram(tmalign, {target, reference, "-I", fasta});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const double peer = SecondTmScore(run.out);
    ASSERT_TRUE(std::isfinite(peer)) << run.out;
    EXPECT_GE(cmp.tm_score, peer - 0.001) << "TMalign " << peer;
    ++compared;
  }
  EXPECT_EQ(compared, 7);
}

}  // namespace
}  // namespace quorel
