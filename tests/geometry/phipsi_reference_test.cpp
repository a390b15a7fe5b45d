// PhiPsi on structures read by ReadPDB, against phi/psi that Biopython
// gave for the same files (tests/data/make_phipsi_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "geometry/torsion.h"
#include "pdb/readpdb.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::DataPath;

namespace {

struct Reference {
  char chain;
  int resSeq;
  std::string phi, psi;  // degrees, or "None" where there is no angle
};

std::vector<Reference> ReadReference(const std::string& name) {
  std::ifstream in(DataPath(name));
  std::vector<Reference> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Reference r;
    std::string resName;
    fields >> r.chain >> r.resSeq >> resName >> r.phi >> r.psi;
    rows.push_back(r);
  }
  return rows;
}

void ExpectAngle(float actual, const std::string& reference, float placeholder) {
  if (reference == "None") {
    EXPECT_EQ(actual, placeholder);
  } else {
    // Dihedrals near +-180 may come out on either side.
    float diff = std::fabs(actual - std::stof(reference));
    diff = std::fmin(diff, 360 - diff);
    EXPECT_LT(diff, 0.01f) << "measured " << actual << ", reference " << reference;
  }
}

class PhiPsiReference : public testing::Test {
 protected:
  void SetUp() override { quorel_test::LoadShippedDictionary(); }
  void TearDown() override { quorel_test::ResetTables(); }

  void Read(const std::string& pdb) {
    CaptureOutput([&] { ASSERT_TRUE(ReadPDB(DataPath(pdb), atoms, index)); });
  }

  AtomList atoms;
  ResIndex index;
};

TEST_F(PhiPsiReference, Ubiquitin) {
  Read("pdb1ubi.pdb");
  const std::vector<Reference> ref = ReadReference("pdb1ubi_phipsi.txt");
  ASSERT_EQ(index.size(), ref.size());
  std::vector<float> out;
  EXPECT_EQ(CaptureOutput([&] { PhiPsi(atoms, index, out); }), "");
  ASSERT_EQ(out.size(), 2 * ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const ResUnit& first = atoms[static_cast<std::size_t>(index[k])];
    SCOPED_TRACE(testing::Message() << first.resName << " " << first.resSeq);
    ASSERT_EQ(first.chainID, ref[k].chain);
    ASSERT_EQ(first.resSeq, ref[k].resSeq);
    ExpectAngle(out[2 * k], ref[k].phi, -60.0f);
    ExpectAngle(out[2 * k + 1], ref[k].psi, 60.0f);
  }
}

TEST_F(PhiPsiReference, ChainChangeAndResidueOfUnknownName) {
  // A 95-99 and B 1-5 of an HIV protease dimer. The reader keeps only
  // dictionary residues, so A 97 is renamed after reading, as a residue
  // that the dictionary lacks would come from a reader that keeps it.
  Read("phipsi_break.pdb");
  const std::vector<Reference> ref = ReadReference("phipsi_break_phipsi.txt");
  ASSERT_EQ(index.size(), ref.size());
  const std::size_t renamed = 2;
  ASSERT_EQ(atoms[static_cast<std::size_t>(index[renamed])].resSeq, 97);
  for (auto k = static_cast<std::size_t>(index[renamed]); k < static_cast<std::size_t>(index[renamed + 1]);
       ++k)
    atoms[k].resName = "UNK";

  std::vector<float> out;
  EXPECT_EQ(CaptureOutput([&] { PhiPsi(atoms, index, out); }),
            "Warning in PhiPsi(): No UNK in ResAtom.inp\nPhi and Psi are set to be 180.0\n");
  ASSERT_EQ(out.size(), 2 * ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const ResUnit& first = atoms[static_cast<std::size_t>(index[k])];
    SCOPED_TRACE(testing::Message() << first.chainID << " " << first.resSeq);
    ASSERT_EQ(first.chainID, ref[k].chain);
    ASSERT_EQ(first.resSeq, ref[k].resSeq);
    if (k == renamed) {
      EXPECT_EQ(out[2 * k], 180.0f);
      EXPECT_EQ(out[2 * k + 1], 180.0f);
      continue;
    }
    ExpectAngle(out[2 * k], ref[k].phi, -60.0f);
    ExpectAngle(out[2 * k + 1], ref[k].psi, 60.0f);
  }
}

}  // namespace
