// Wall time of each stage of one comparison run, for finding where the
// time goes on a large pair:
//   stage_times TARGET REF OUT
// Runs the stages of the driver in its order with the same calls; the
// console report is discarded and the times go to standard error.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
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

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class StageClock {
 public:
  void Mark(const char* stage) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    total_ += ms;
    std::fprintf(stderr, "%-22s %9.1f ms\n", stage, ms);
    last_ = now;
  }
  void Total() const { std::fprintf(stderr, "%-22s %9.1f ms\n", "total", total_); }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  double total_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stage_times TARGET REF OUT\n");
    return 2;
  }
  NullBuffer null;
  std::streambuf* console = std::cout.rdbuf(&null);
  StageClock clock;

  EXEDIR("../dat/");
  ReadRes(res_atom);
  clock.Mark("dictionary");

  AtomList tarAtoms, refAtoms;
  ResIndex tarIndex, refIndex;
  ReadPDB(argv[1], tarAtoms, tarIndex);
  clock.Mark("read target");
  ReadPDB(argv[2], refAtoms, refIndex);
  clock.Mark("read reference");

  std::string tarSeq, refSeq, tarAln, refAln;
  GetSeqStr(tarAtoms, tarIndex, tarSeq);
  GetSeqStr(refAtoms, refIndex, refSeq);
  clock.Mark("sequences");
  nw(tarSeq, refSeq, tarAln, refAln, false);
  clock.Mark("nw");
  const ResiduePairs pairs = WalkAlignment(tarAln, refAln, tarAtoms, tarIndex, refAtoms, refIndex);
  tarIndex.push_back(static_cast<std::int32_t>(tarAtoms.size()));
  refIndex.push_back(static_cast<std::int32_t>(refAtoms.size()));
  clock.Mark("walk and report");

  const FitSelection fit = SelectFit(false, pairs, tarAtoms, tarIndex, refAtoms, refIndex);
  clock.Mark("fit selection");
  std::vector<std::vector<float>> R;
  std::vector<float> t;
  RotateCoor(fit.tarFitCoor, fit.refFitCoor, R, t);
  clock.Mark("RotateCoor");
  AtomList tarMoved = std::move(tarAtoms);
  MoveAtomsInPlace(tarMoved, R, t);
  clock.Mark("move target");
  RMSD(tarMoved, tarIndex, fit.tarFitRes, refAtoms, refIndex, fit.refFitRes);
  clock.Mark("RMSD");
  OutputStdPDB(tarMoved, tarIndex, argv[3]);
  clock.Mark("OutputStdPDB");
  {
    AtomList().swap(tarMoved);
    AtomList().swap(refAtoms);
  }
  clock.Mark("release lists");
  clock.Total();
  std::cout.rdbuf(console);
  return 0;
}
