// Fuzz target: the whole comparison, RunComparison, from two structure
// texts to the status and the written file. Input: one flag byte (bit 0:
// option M), the target text, a NUL byte, the reference text. Status 0
// must leave no output file; status 1 without one is only allowed for
// option M with the first mutation too near an end; status 1 with one
// must give a file of one ATOM line per target atom, in target order,
// that reads back (ReadPDB_charmm, names as written) to the target's names
// in PDB naming with finite coordinates.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "align/nw.h"
#include "driver/run.h"
#include "driver/walk.h"
#include "fuzz_support.h"
#include "model/rescode.h"
#include "pdb/charmmpdb.h"
#include "pdb/readpdb.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Option M stops the run silently with status 1 when the first mutated
// pair stands fewer than 10 aligned pairs from either end.
bool MutationTooNearEnd(const AtomList& tarAtoms, const ResIndex& tarIndex, const std::string& refPath) {
  AtomList refAtoms;
  ResIndex refIndex;
  ReadPDB(refPath, refAtoms, refIndex);
  std::string tarSeq, refSeq, tarAln, refAln;
  GetSeqStr(tarAtoms, tarIndex, tarSeq);
  GetSeqStr(refAtoms, refIndex, refSeq);
  nw(tarSeq, refSeq, tarAln, refAln, false);
  const ResiduePairs pairs = WalkAlignment(tarAln, refAln, tarAtoms, tarIndex, refAtoms, refIndex);
  if (pairs.tarMutRes.empty()) return false;
  const auto first = std::find(pairs.tarAlnRes.begin(), pairs.tarAlnRes.end(), pairs.tarMutRes[0]);
  const auto k = static_cast<std::size_t>(first - pairs.tarAlnRes.begin());
  return k < 10 || k + 10 >= pairs.tarAlnRes.size();
}

void CheckWritten(const std::string& outPath, const AtomList& tarAtoms) {
  const std::string text = Slurp(outPath);
  const auto lines = fuzz::SplitLines(text);
  FUZZ_CHECK(lines.size() == tarAtoms.size() + 2);
  FUZZ_CHECK(lines.front().substr(0, 44) == "REMARK The PDB FILE IS CREATED BY Quorel AT ");
  FUZZ_CHECK(lines.back() == "TER ");

  AtomList back;
  FUZZ_CHECK(ReadPDB_charmm(outPath, back));
  std::size_t b = 0;
  for (std::size_t i = 0; i < tarAtoms.size(); ++i) {
    const std::string_view line = lines[i + 1];
    FUZZ_CHECK(line.substr(0, 6) == "ATOM  ");
    // A residue name shorter than three characters is written unpadded and
    // leaves a line too short to read back.
    if (line.size() < 54) {
      FUZZ_CHECK(tarAtoms[i].resName.size() < 3);
      continue;
    }
    FUZZ_CHECK(b < back.size());
    const ResUnit& got = back[b++];
    std::string resName, atomName;
    fuzz::WrittenNames(tarAtoms[i], resName, atomName);
    FUZZ_CHECK(got.atomName == atomName);
    // Columns 18-21 hold the residue name only when it fills columns 18-20
    // or 18-21; a shorter one shifts the chain and number to the left.
    if (resName.size() >= 3) FUZZ_CHECK(got.resName == resName);
    if (resName.size() == 3) {
      FUZZ_CHECK(got.chainID == tarAtoms[i].chainID);
      FUZZ_CHECK(got.resSeq == tarAtoms[i].resSeq);
      FUZZ_CHECK(got.iCode == tarAtoms[i].iCode);
    }
    FUZZ_CHECK(got.coord.size() == 3);
    for (float c : got.coord) FUZZ_CHECK(std::isfinite(c));
  }
  FUZZ_CHECK(b == back.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  fuzz::LoadShippedDictionary();
  if (size < 1) return 0;
  const bool optionM = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view target = rest.substr(0, nul);
  const std::string_view reference = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  const std::string tarPath = fuzz::WriteScratch("target.pdb", target);
  const std::string refPath = fuzz::WriteScratch("reference.pdb", reference);
  const std::string outPath = fuzz::ScratchPath("out.pdb");
  ::unlink(outPath.c_str());

  const int status = RunComparison(tarPath, refPath, outPath, optionM);
  FUZZ_CHECK(status == 0 || status == 1);
  const bool written = Exists(outPath);
  if (status == 0) {
    FUZZ_CHECK(!written);
    return 0;
  }
  AtomList tarAtoms;
  ResIndex tarIndex;
  ReadPDB(tarPath, tarAtoms, tarIndex);
  if (!written) {
    FUZZ_CHECK(optionM && MutationTooNearEnd(tarAtoms, tarIndex, refPath));
    return 0;
  }
  CheckWritten(outPath, tarAtoms);
  return 0;
}
