// The whole comparison, run in-process on real structures and on small
// fixtures: console report, exit status and the written file.
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "core/memory_testing.h"
#include "pdb/readpdb.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::DataPath;
using quorel_test::OptimalRmsd;
using quorel_test::ReadFile;
using quorel_test::TempDir;

namespace {

// Calls RunComparison in-process on real structures and on variants made by editing their ATOM
// lines: rotated, mutated, shortened or spoiled. The fixture loads the shipped dictionary before a
// test starts, captures the console report and gives the output file a temporary directory.
// Results are checked in the report, in the exit status and by reading the written file back with
// ReadPDB. Since the variants are made by a known change, the right answer is known too: a rotated
// copy must come back onto the original.
std::vector<std::string> AtomLines(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ATOM", 0) == 0) lines.push_back(line);
  return lines;
}

int ResSeq(const std::string& line) { return std::stoi(line.substr(22, 4)); }

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Rewrites the coordinates of every line through f.
std::vector<std::string> Transform(std::vector<std::string> lines,
                                   const std::function<void(double&, double&, double&)>& f) {
  for (std::string& l : lines) {
    // x, y and z stand in columns 31-38, 39-46 and 47-54, 8 characters each.
    double x = std::stod(l.substr(30, 8)), y = std::stod(l.substr(38, 8)), z = std::stod(l.substr(46, 8));
    f(x, y, z);
    char buf[32];
    // The new text must be exactly the 24 characters it replaces, so moved coordinates have to
    // stay between -999.999 and 9999.999. Rounding to three decimals shifts a coordinate by up to
    // 0.0005, which the tolerances further down allow for.
    std::snprintf(buf, sizeof buf, "%8.3f%8.3f%8.3f", x, y, z);
    l.replace(30, 24, buf);
  }
  return lines;
}

void RotateAndShift(double& x, double& y, double& z) {
  const double c = std::cos(0.7), s = std::sin(0.7);
  // Turns by 0.7 radians about the y axis, then shifts by (12.5, 30, -4). Both new values are
  // computed before x is overwritten, because nz still needs the old x. The motion is rigid, so a
  // best fit can undo it completely.
  const double nx = c * x - s * z + 12.5, nz = s * x + c * z - 4.0;
  x = nx;
  y = y + 30.0;
  z = nz;
}

// Turns residue number seq into an alanine (atoms beyond CB removed).
std::vector<std::string> MutateToAla(const std::vector<std::string>& lines, int seq) {
  std::vector<std::string> out;
  for (std::string l : lines) {
    if (ResSeq(l) == seq) {
      const std::string name = l.substr(12, 4);
      // Names are compared with their padding, as they stand in columns 13-16. The five atoms kept
      // are those alanine has; the rest of the old side chain goes.
      if (name != " N  " && name != " CA " && name != " C  " && name != " O  " && name != " CB ") continue;
      l.replace(17, 3, "ALA");
    }
    out.push_back(l);
  }
  return out;
}

// Removes the residues from first to last, both included, and leaves the other numbers as they
// are, so the gap shows in the numbering.
std::vector<std::string> DropResidues(const std::vector<std::string>& lines, int first, int last) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (ResSeq(l) < first || ResSeq(l) > last) out.push_back(l);
  return out;
}

struct RunResult {
  // -1 is neither of the two statuses the tests expect, so a run that never set it would fail
  // them.
  int status = -1;
  std::string out;
};

class RunComparisonTest : public testing::Test {
 protected:
  void SetUp() override { quorel_test::LoadShippedDictionary(); }

  RunResult Compare(const std::string& target, const std::string& reference, bool optionM,
                    const std::string& outName = "out.pdb") {
    RunResult r;
    r.out = CaptureOutput([&] { r.status = RunComparison(target, reference, dir.File(outName), optionM); });
    return r;
  }
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    return dir.Write(name, Join(lines));
  }
  // Looks for the default output name; a test that passes another outName has to check that file
  // itself.
  bool OutputExists() const { return std::filesystem::exists(dir.File("out.pdb")); }

  TempDir dir;
  const std::vector<std::string> ubi = AtomLines(DataPath("pdb1ubi.pdb"));
};

// The newline in the default prefix keeps it from matching inside M-RMSD or A-RMSD. A report
// without the prefix gives -1, which fails the comparisons made with it.
double ReportedRmsd(const std::string& out, const std::string& prefix = "\nRMSD ") {
  const auto pos = out.find(prefix);
  return pos == std::string::npos ? -1 : std::stod(out.substr(pos + prefix.size()));
}

}  // namespace

TEST_F(RunComparisonTest, IdenticalStructures) {
  const std::string path = DataPath("pdb1ubi.pdb");
  const RunResult r = Compare(path, path, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nNumber of Mutation 0\n3D Aligned Target PDB  76 of 76 residues. \n"
                       "3D Aligned Refer  PDB  76 of 76 residues. \nRMSD 0.000 for 76 Aligned residues \n\n"),
            std::string::npos)
      << r.out;
  // The heading for differing residues must not appear when there are no mutations.
  EXPECT_EQ(r.out.find("Difference"), std::string::npos);
  EXPECT_TRUE(OutputExists());
}

// A pair of a few MB is read at once, one file per thread: the rotated
// copy comes back onto the original, and a second run gives the same bytes.
TEST_F(RunComparisonTest, APairOfSomeMegabytesReadAtOnce) {
  const std::string ref = DataPath("pdb3o21.pdb");
  // Makes sure that the file is over 1 MiB, the size this test is about, should the data ever be
  // replaced.
  ASSERT_GT(ReadFile(ref).size(), std::size_t{1} << 20);
  const std::vector<std::string> original = AtomLines(ref);
  const std::string target = Write("big.pdb", Transform(original, RotateAndShift));
  const RunResult r = Compare(target, ref, false);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\nNumber of Mutation 0\n"), std::string::npos) << r.out;
  EXPECT_NEAR(ReportedRmsd(r.out), 0.0, 0.0005) << r.out;
  AtomList a, b;
  ResIndex ia, ib;
  CaptureOutput([&] {
    ReadPDB(ref, a, ia);
    ReadPDB(dir.File("out.pdb"), b, ib);
  });
  ASSERT_EQ(b.size(), a.size());
  // Two roundings add up here. Up to 0.0005 in x and z of the rotated copy turns back into at most
  // 0.0005 * (cos 0.7 + sin 0.7), about 0.0007, and writing the result adds another 0.0005. That
  // makes 0.0012, so 0.0015 leaves a little room for the fit itself.
  for (std::size_t i = 0; i < b.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(b[i].coord[k], a[i].coord[k], 0.0015) << i;

  // The second run writes to another name so that both files can be compared. The reports must
  // still be equal, as a successful one does not name its output.
  const RunResult again = Compare(target, ref, false, "again.pdb");
  EXPECT_EQ(again.out, r.out);
  const auto body = [](const std::string& text) {
    return text.substr(text.find('\n'));
  };  // past the dated line
  EXPECT_EQ(body(ReadFile(dir.File("again.pdb"))), body(ReadFile(dir.File("out.pdb"))));
}

TEST_F(RunComparisonTest, RotatedCopyComesBackOntoTheOriginal) {
  const std::string target = Write("moved.pdb", Transform(ubi, RotateAndShift));
  const RunResult r = Compare(target, DataPath("pdb1ubi.pdb"), false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("RMSD 0.000 for 76 Aligned residues \n"), std::string::npos) << r.out;
  AtomList original, moved;
  ResIndex i1, i2;
  CaptureOutput([&] {
    ReadPDB(DataPath("pdb1ubi.pdb"), original, i1);
    ReadPDB(dir.File("out.pdb"), moved, i2);
  });
  // Stops the test when the counts differ, since the loop below indexes both lists by the same i.
  ASSERT_EQ(moved.size(), original.size());
  for (std::size_t i = 0; i < moved.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(moved[i].coord[k], original[i].coord[k], 0.0015) << i;
}

TEST_F(RunComparisonTest, PointMutantWithAndWithoutOptionM) {
  // Residue 44 is an isoleucine in ubiquitin, so the change to alanine gives one mutation.
  // Rotating the mutant as well makes sure that the fit has work to do.
  const std::string target = Write("mut.pdb", Transform(MutateToAla(ubi, 44), RotateAndShift));
  const std::string ref = DataPath("pdb1ubi.pdb");
  const RunResult all = Compare(target, ref, false);
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("\nNumber of Mutation 1\nDifference Residues:\nT: A 44 ALA  \nR: A 44 ILE  \n\n"
                         "3D Aligned Target PDB  76 of 76 residues. \n"),
            std::string::npos)
      << all.out;
  EXPECT_NEAR(ReportedRmsd(all.out), 0.0, 0.0015);

  // Option M narrows the fit to 16 residue pairs around the mutation. M-RMSD then covers the one
  // mutated residue and A-RMSD the whole window.
  const RunResult m = Compare(target, ref, true);
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(
      m.out.find("3D Aligned Target PDB  16 of 76 residues. \n3D Aligned Refer  PDB  16 of 76 residues. \n"
                 "\nM-RMSD 0.000 for 1 Aligned residues \nA-RMSD 0.000 for 16 Aligned residues \n\n"),
      std::string::npos)
      << m.out;
}

TEST_F(RunComparisonTest, OptionMWindowFollowsTheAlignmentAcrossAGap) {
  // Residues 20-24 are missing in the target: the window around residue 44
  // is still 16 true pairs, so the fit is exact.
  const std::string target =
      Write("gap.pdb", Transform(MutateToAla(DropResidues(ubi, 20, 24), 44), RotateAndShift));
  const RunResult m = Compare(target, DataPath("pdb1ubi.pdb"), true);
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.out.find("T: A 44 ALA  \nR: A 44 ILE  \n"), std::string::npos) << m.out;
  // Five residues are gone, which leaves 71 in the target. Residue 44 is now the 39th there but
  // still the 44th in the reference, so a window taken by equal position would pair the wrong
  // residues and the RMSD would not be 0.
  EXPECT_NE(m.out.find("16 of 71 residues. \n"), std::string::npos) << m.out;
  EXPECT_NEAR(ReportedRmsd(m.out, "A-RMSD "), 0.0, 0.0015) << m.out;
}

TEST_F(RunComparisonTest, RmsdIsTheLeastSquaresOptimum) {
  // Two different structures of the same chain: 1HPV chains A and B.
  const std::vector<std::string> hpv = AtomLines(DataPath("1hpv.pdb"));
  std::vector<std::string> chainA, chainB;
  // The chain letter is in column 22, index 21. Whatever is not chain A goes to the second list.
  for (const std::string& l : hpv) (l[21] == 'A' ? chainA : chainB).push_back(l);
  const std::string a = Write("a.pdb", chainA);
  const std::string b = Write("b.pdb", Transform(chainB, RotateAndShift));
  const RunResult r = Compare(a, b, false);
  ASSERT_EQ(r.status, 1) << r.out;

  AtomList ta, tb;
  ResIndex ia, ib;
  CaptureOutput([&] {
    ReadPDB(a, ta, ia);
    ReadPDB(b, tb, ib);
  });
  ASSERT_EQ(ia.size(), ib.size());
  // ia and ib hold the index of each residue's first atom. The total number of atoms is added as
  // an end mark, so the last residue has an end like the others and ia[k + 1] is valid for it.
  ia.push_back(static_cast<int>(ta.size()));
  ib.push_back(static_cast<int>(tb.size()));
  CoordSet pa, pb;
  for (std::size_t k = 0; k + 1 < ia.size(); ++k)
    for (int i = 0; i < 4 && ia[k] + i < ia[k + 1] && ib[k] + i < ib[k + 1]; ++i) {
      // Repeats the rule of the report: up to four leading atoms of a residue pair count, and the
      // first differing name ends the pair. Without it the expected value would rest on other
      // atoms than the reported one.
      if (ta[ia[k] + i].atomName != tb[ib[k] + i].atomName) break;
      pa.push_back(ta[ia[k] + i].coord);
      pb.push_back(tb[ib[k] + i].coord);
    }
  const double expected = OptimalRmsd(pa, pb);
  // Shows that the two chains really differ; with equal ones a poor fit method could not be told
  // from the best.
  EXPECT_GT(expected, 0.1);
  EXPECT_NEAR(ReportedRmsd(r.out), expected, 0.001) << r.out;
}

TEST_F(RunComparisonTest, UnreadableTarget) {
  const std::string missing = dir.File("missing.pdb");
  const RunResult r = Compare(missing, DataPath("pdb1ubi.pdb"), false);
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match at the very start alone, so this asks that the report begin
  // with the error, followed by an empty target sequence.
  EXPECT_EQ(r.out.rfind("Error in Opening " + missing + "\nT> \n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("3D Aligned Target PDB  0 of 0 residues. \n3D Aligned Refer  PDB  0 of 76 residues. \n"
                       "Error superpose atom index file!\n"
                       "Superpose atom number should be the same and larger than 0\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(OutputExists());
}

namespace {

// The file the hook cuts to a third of its size between opening and reading
// it, as another process truncating it could.
std::string g_cut_path;

void CutToAThird(const std::string& path) {
  struct stat st {};
  // The hook is called for other files too, such as the reference; those must stay whole.
  if (path != g_cut_path) return;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(::truncate(path.c_str(), st.st_size / 3), 0);
}

// Keeps the hook in place for as long as the object lives and takes it out even when a failed
// assertion leaves the test early. Path and hook are global, so there may be one such object at a
// time.
class CutBeforeRead {
 public:
  explicit CutBeforeRead(const std::string& path) {
    // The path is set before the hook, so the hook cannot run with the path of an earlier test.
    g_cut_path = path;
    quorel::testing_hooks::SetBeforeRead(CutToAThird);
  }
  ~CutBeforeRead() { quorel::testing_hooks::SetBeforeRead(nullptr); }
  // The destructor of a copy would take the hook out while the first object still relies on it.
  CutBeforeRead(const CutBeforeRead&) = delete;
  CutBeforeRead& operator=(const CutBeforeRead&) = delete;
};

}  // namespace

// A target cut short while it is read fails as one that cannot be opened,
// without a signal: mapped and read in parts (large, read beside the
// reference), mapped whole when opened (small), and read by the toolkit.
TEST_F(RunComparisonTest, TargetCutShortWhileRead) {
  // The first file is over 1 MiB and the second is small, so that both ways of reading a target
  // are cut short.
  for (const char* name : {"pdb3o21.pdb", "pdb1ubi.pdb"}) {
    SCOPED_TRACE(name);
    const std::string target = dir.Write(name, ReadFile(DataPath(name)));
    RunResult r;
    {
      const CutBeforeRead cut(target);
      r = Compare(target, DataPath("pdb1ubi.pdb"), false);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Error in Opening " + target + "\nT> \n", 0), 0u) << r.out;
    EXPECT_NE(
        r.out.find("3D Aligned Target PDB  0 of 0 residues. \n3D Aligned Refer  PDB  0 of 76 residues. \n"
                   "Error superpose atom index file!\n"
                   "Superpose atom number should be the same and larger than 0\n"),
        std::string::npos)
        << r.out;
    EXPECT_FALSE(OutputExists());
  }

  const std::string target = dir.Write("toolkit.pdb", ReadFile(DataPath("pdb1ubi.pdb")));
  const CutBeforeRead cut(target);
  AtomList atoms;
  ResIndex index;
  // Starts as true, so the final check can pass only if ReadPDB itself returned false.
  bool read = true;
  EXPECT_EQ(CaptureOutput([&] { read = ReadPDB(target, atoms, index); }),
            "Error in Opening " + target + "\n");
  EXPECT_FALSE(read);
}

// Without a mutation there is nothing to place the window around, so option M selects 0 of 76
// residues and the run fails, although the structures are identical.
TEST_F(RunComparisonTest, OptionMWithoutMutation) {
  const std::string path = DataPath("pdb1ubi.pdb");
  const RunResult r = Compare(path, path, true);
  EXPECT_EQ(r.status, 0);
  const std::string tail =
      "3D Aligned Target PDB  0 of 76 residues. \n3D Aligned Refer  PDB  0 of 76 residues. \n"
      "Error superpose atom index file!\nSuperpose atom number should be the same and larger than 0\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(OutputExists());
}

// With the mutation at residue 6, five residues lie before it, too few for the window. The report
// stops after the list of differences, and the status is 1 although no file is written, so here 1
// does not mean that there is an output.
TEST_F(RunComparisonTest, OptionMWithTheMutationNearAnEnd) {
  const std::string target = Write("m5.pdb", MutateToAla(ubi, 6));
  const RunResult r = Compare(target, DataPath("pdb1ubi.pdb"), true);
  EXPECT_EQ(r.status, 1);
  const std::string tail = "T: A 6 ALA  \nR: A 6 LYS  \n\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(OutputExists());
}

TEST_F(RunComparisonTest, NonFiniteCoordinatesGiveNoFit) {
  std::vector<std::string> lines = ubi;
  // Puts nan into the x field of the sixth atom line. The residues still align, 76 of 76, and the
  // failure shows up in the superposition.
  lines[5].replace(30, 8, "     nan");
  const std::string target = Write("nan.pdb", lines);
  const RunResult r = Compare(target, DataPath("pdb1ubi.pdb"), false);
  EXPECT_EQ(r.status, 0);
  const std::string tail =
      "3D Aligned Refer  PDB  76 of 76 residues. \nError in superposition: no finite fit\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(OutputExists());
}

TEST_F(RunComparisonTest, OutputThatCannotBeWritten) {
  const std::string path = DataPath("pdb1ubi.pdb");
  // The directories in this path do not exist. The fit has been reported by the time writing
  // fails, so the RMSD line comes before the error and the status is still 0.
  const RunResult r = Compare(path, path, false, "no/such/dir/out.pdb");
  EXPECT_EQ(r.status, 0);
  const std::string tail =
      "RMSD 0.000 for 76 Aligned residues \nError in Writing " + dir.File("no/such/dir/out.pdb") + "\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(RunComparisonTest, LeavesTheStreamFormatAsItWas) {
  const std::string path = DataPath("pdb1ubi.pdb");
  Compare(path, path, false);
  std::ostringstream probe;
  // Copies the format std::cout has after the run. With the default format 0.5 prints as 0.5; had
  // the report left fixed notation with three decimals behind, it would print as 0.500.
  probe.flags(std::cout.flags());
  probe.precision(std::cout.precision());
  probe << 0.5;
  EXPECT_EQ(probe.str(), "0.5");
}
