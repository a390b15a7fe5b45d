#include "driver/run.h"

#include <sys/stat.h>

#include <iostream>
#include <utility>
#include <vector>

#include "align/nw.h"
#include "driver/fitstage.h"
#include "driver/walk.h"
#include "fit/rmsd.h"
#include "fit/superpose.h"
#include "model/globals.h"
#include "model/resatom.h"
#include "model/rescode.h"
#include "pdb/readpdb.h"
#include "pdb/writepdb.h"

namespace {

void PrintBanner() {
  std::cout << "\n-----------------------------------------------------\n"
            << " Quorel: Protein Sequence-Structure Alignment Program\n"
            << "                      V  1.0\n"
            << "-----------------------------------------------------\n\n";
}

void PrintUsage() {
  std::cout << "Error input!\n"
            << "Usage: Quorel [target pdb] [reference pdb] [aligned target pdb] [option M]\n"
            << "option M is used for measuring mutated residue RMSD.\n"
            << "\n"
            << "If you have more questions, please contact "
            << "the Quorel maintainers (see README.md, section \"Support\")\n\n"
            << std::flush;
}

// Restores the number format of standard output when the run ends.
class StreamFormatGuard {
 public:
  StreamFormatGuard() : flags_(std::cout.flags()), precision_(std::cout.precision()) {}
  ~StreamFormatGuard() {
    std::cout.flags(flags_);
    std::cout.precision(precision_);
  }
  StreamFormatGuard(const StreamFormatGuard&) = delete;
  StreamFormatGuard& operator=(const StreamFormatGuard&) = delete;

 private:
  std::ios::fmtflags flags_;
  std::streamsize precision_;
};

// True when both paths name one existing file (links and other spellings
// of the path included).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void PrintCountLine(const char* label, std::size_t fitted, std::size_t residues) {
  std::cout << label << fitted << " of " << residues << " residues. " << std::endl;
}

}  // namespace

int RunComparison(const std::string& targetPath, const std::string& referencePath,
                  const std::string& outPath, bool optionM) {
  StreamFormatGuard format;

  AtomList tarAtoms, refAtoms;
  ResIndex tarIndex, refIndex;
  ReadPDB(targetPath, tarAtoms, tarIndex);
  ReadPDB(referencePath, refAtoms, refIndex);

  std::string tarSeq, refSeq;
  GetSeqStr(tarAtoms, tarIndex, tarSeq);
  GetSeqStr(refAtoms, refIndex, refSeq);

  std::string tarAln, refAln;
  nw(tarSeq, refSeq, tarAln, refAln, false);
  const ResiduePairs pairs = WalkAlignment(tarAln, refAln, tarAtoms, tarIndex, refAtoms, refIndex);

  tarIndex.push_back(static_cast<std::int32_t>(tarAtoms.size()));
  refIndex.push_back(static_cast<std::int32_t>(refAtoms.size()));

  FitSelection fit = SelectFit(optionM, pairs, tarAtoms, tarIndex, refAtoms, refIndex);
  if (fit.tooNearEnd) return 1;

  PrintCountLine("3D Aligned Target PDB  ", fit.tarFitRes.size(), tarSeq.size());
  PrintCountLine("3D Aligned Refer  PDB  ", fit.refFitRes.size(), refSeq.size());

  if (fit.tarFitCoor.size() != fit.refFitCoor.size() || fit.tarFitCoor.empty()) {
    std::cout << "Error superpose atom index file!\n"
              << "Superpose atom number should be the same and larger than 0\n"
              << std::flush;
    return 0;
  }

  std::vector<std::vector<float>> R;
  std::vector<float> t;
  RotateCoor(fit.tarFitCoor, fit.refFitCoor, R, t);
  std::cout.setf(std::ios::fixed, std::ios::floatfield);
  std::cout.precision(3);

  // The unmoved target is not needed past this point, so its list becomes
  // the moved target rather than being copied.
  AtomList tarMoved = std::move(tarAtoms);
  if (!MoveAtomsInPlace(tarMoved, R, t)) {
    std::cout << "Error in superposition: no finite fit\n" << std::flush;
    return 0;
  }

  if (optionM) {
    std::cout << "\nM-";
    RMSD(tarMoved, tarIndex, pairs.tarMutRes, refAtoms, refIndex, pairs.refMutRes);
    std::cout << "A-";
  }
  RMSD(tarMoved, tarIndex, fit.tarFitRes, refAtoms, refIndex, fit.refFitRes);

  // Never replace an input with the output: a mistyped command line must
  // not destroy the reference, the target or the dictionary.
  const bool outIsInput = SameFile(outPath, targetPath) || SameFile(outPath, referencePath) ||
                          SameFile(outPath, res_atom);
  if (outIsInput || !OutputStdPDB(tarMoved, tarIndex, outPath)) {
    std::cout << "Error in Writing " << outPath << std::endl;
    return 0;
  }
  std::cout << std::endl;
  return 1;
}

int QuorelMain(int argc, char** argv) {
  PrintBanner();
  if (argc < 4) {
    PrintUsage();
    return 0;
  }
  const bool optionM = argc > 4 && argv[4][0] == 'M';
  EXEDIR("../dat/");
  ReadRes(res_atom);
  return RunComparison(argv[1], argv[2], argv[3], optionM);
}
