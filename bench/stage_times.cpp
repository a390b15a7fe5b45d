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
#include "core/console_compare.h"
#include "core/memory.h"
#include "core/pdb_reader.h"
#include "io/atomic_file.h"
#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/pdbline.h"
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
  quorel::KeepLargeBlocksMapped();  // as the program does
  NullBuffer null;
  std::streambuf* console = std::cout.rdbuf(&null);
  StageClock clock;

  EXEDIR("../dat/");
  ReadRes(res_atom);
  const quorel::Dictionary dictionary = pdbline::GlobalDictionary();
  clock.Mark("dictionary");

  const quorel::ConsoleReading reading;
  const quorel::BuildOptions build;
  quorel::Diagnostics diagnostics;
  const quorel::Structure target = quorel::ReadConsolePdb(argv[1], dictionary, reading, build, diagnostics);
  clock.Mark("read target");
  const quorel::Structure reference =
      quorel::ReadConsolePdb(argv[2], dictionary, reading, build, diagnostics);
  clock.Mark("read reference");

  quorel::ConsoleOptions options;
  options.keep_moved = false;
  const quorel::ConsoleComparison c = quorel::CompareConsole(target, reference, options);
  clock.Mark("CompareConsole (all)");
  std::string a, b;
  nw(c.alignment.target_sequence, c.alignment.reference_sequence, a, b, false);
  clock.Mark("  of which nw");
  OutputStructurePDB(target, c.motion, argv[3]);
  clock.Mark("format and write");
  clock.Total();
  std::cout.rdbuf(console);
  return 0;
}
