// Fuzz target: the whole comparison, RunComparison, from two structure
// texts to the status and the written file. Input: one flag byte (bit 0:
// option M), the target text, a NUL byte, the reference text. Status 0
// must leave no output file; status 1 without one is only allowed for
// option M with the first mutation too near an end; status 1 with one
// must give a file of one ATOM line per target atom, each as printf would
// format the moved atom (the move recomputed from the same stages; residue
// numbers beyond 9999 in hybrid-36), that reads back (ReadPDB_charmm,
// names as written) to the target's names in PDB naming with finite
// coordinates.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "align/nw.h"
#include "driver/run.h"
#include "fit/superpose.h"
#include "fitstage.h"
#include "fuzz_support.h"
#include "model/rescode.h"
#include "pdb/charmmpdb.h"
#include "pdb/hybrid36.h"
#include "pdb/readpdb.h"
#include "walk.h"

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

// The stages of the run again, from the two files to the moved target:
// the atoms the written file must hold. tooNearEnd is set when option M
// stops the run before the fit.
struct Expected {
  AtomList tarAtoms;
  AtomList moved;
  bool tooNearEnd = false;
  bool moveFinite = false;
};

Expected Recompute(const std::string& tarPath, const std::string& refPath, bool optionM) {
  Expected e;
  AtomList refAtoms;
  ResIndex tarIndex, refIndex;
  ReadPDB(tarPath, e.tarAtoms, tarIndex);
  ReadPDB(refPath, refAtoms, refIndex);
  std::string tarSeq, refSeq, tarAln, refAln;
  GetSeqStr(e.tarAtoms, tarIndex, tarSeq);
  GetSeqStr(refAtoms, refIndex, refSeq);
  nw(tarSeq, refSeq, tarAln, refAln, false);
  const ResiduePairs pairs = WalkAlignment(tarAln, refAln, e.tarAtoms, tarIndex, refAtoms, refIndex);
  if (optionM && !pairs.tarMutRes.empty()) {
    const auto first = std::find(pairs.tarAlnRes.begin(), pairs.tarAlnRes.end(), pairs.tarMutRes[0]);
    const auto k = static_cast<std::size_t>(first - pairs.tarAlnRes.begin());
    e.tooNearEnd = k < 10 || k + 10 >= pairs.tarAlnRes.size();
  }
  tarIndex.push_back(static_cast<std::int32_t>(e.tarAtoms.size()));
  refIndex.push_back(static_cast<std::int32_t>(refAtoms.size()));
  const FitSelection fit = SelectFit(optionM, pairs, e.tarAtoms, tarIndex, refAtoms, refIndex);
  FUZZ_CHECK(fit.tooNearEnd == e.tooNearEnd);
  if (fit.tooNearEnd || fit.tarFitCoor.empty() || fit.tarFitCoor.size() != fit.refFitCoor.size()) return e;
  std::vector<std::vector<float>> R;
  std::vector<float> t;
  RotateCoor(fit.tarFitCoor, fit.refFitCoor, R, t);
  e.moveFinite = MoveAtoms(e.tarAtoms, R, t, e.moved);
  return e;
}

// The ATOM line of atom i as printf would format it.
std::string ExpectedLine(std::size_t i, const ResUnit& atom) {
  std::string resName, atomName;
  fuzz::WrittenNames(atom, resName, atomName);
  std::string line = "ATOM  ";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%5zu ", i);
  line += buf;
  line += atomName.size() == 4
              ? atomName
              : " " + atomName + std::string(atomName.size() < 3 ? 3 - atomName.size() : 0, ' ');
  line += " " + resName + " ";
  line += atom.chainID;
  line += EncodeHybrid36ResSeq(atom.resSeq);
  line += atom.iCode;
  line += "   ";
  for (float c : atom.coord) {
    std::snprintf(buf, sizeof buf, "%8.3f", static_cast<double>(c));
    line += buf;
  }
  return line;
}

void CheckWritten(const std::string& outPath, const Expected& e) {
  const std::string text = Slurp(outPath);
  const auto lines = fuzz::SplitLines(text);
  FUZZ_CHECK(e.moveFinite);
  FUZZ_CHECK(e.moved.size() == e.tarAtoms.size());
  FUZZ_CHECK(lines.size() == e.moved.size() + 2);
  FUZZ_CHECK(lines.front().substr(0, 44) == "REMARK The PDB FILE IS CREATED BY Quorel AT ");
  FUZZ_CHECK(lines.back() == "TER ");
  for (std::size_t i = 0; i < e.moved.size() && i < 100000; ++i)
    FUZZ_CHECK(lines[i + 1] == ExpectedLine(i, e.moved[i]));

  AtomList back;
  FUZZ_CHECK(ReadPDB_charmm(outPath, back));
  std::size_t b = 0;
  for (std::size_t i = 0; i < e.moved.size(); ++i) {
    const std::string_view line = lines[i + 1];
    // A residue name shorter than three characters is written unpadded and
    // may leave a line too short to read back.
    if (line.size() < 54) {
      FUZZ_CHECK(e.moved[i].resName.size() < 3);
      continue;
    }
    FUZZ_CHECK(b < back.size());
    const ResUnit& got = back[b++];
    std::string resName, atomName;
    fuzz::WrittenNames(e.moved[i], resName, atomName);
    FUZZ_CHECK(got.atomName == atomName);
    // Columns 18-21 hold the residue name only when it fills columns 18-20
    // or 18-21; a shorter one shifts the chain and number to the left.
    if (resName.size() >= 3) FUZZ_CHECK(got.resName == resName);
    if (resName.size() == 3) {
      FUZZ_CHECK(got.chainID == e.moved[i].chainID);
      // Residue numbers beyond 9999 are written in hybrid-36.
      if (e.moved[i].resSeq <= 9999) FUZZ_CHECK(got.resSeq == e.moved[i].resSeq);
      FUZZ_CHECK(got.iCode == e.moved[i].iCode);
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
  const std::string_view reference =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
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
  const Expected expected = Recompute(tarPath, refPath, optionM);
  if (!written) {
    FUZZ_CHECK(expected.tooNearEnd);
    return 0;
  }
  CheckWritten(outPath, expected);
  return 0;
}
