// Throughput of the PDB reader (ReadPDB with residue index) and of the
// standard writer (OutputStdPDB), in bytes of PDB text per second, on the
// repository's structures and on any further PDB files named on the
// command line:
//   pdbio_bench [benchmark flags] [FILE.pdb ...]
// When gemmi's headers were found at configure time, gemmi's PDB reader
// runs on the same files right after ReadPDB, as the yardstick. The
// console report of the reader (warnings) goes to a discarding stream, so
// the figures are those of the reading itself.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#ifdef QUOREL_HAVE_GEMMI
#include <gemmi/pdb.hpp>
#endif

#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/readpdb.h"
#include "pdb/writepdb.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Sends the console report to a discarding stream while it lives (the
// benchmark library prints its own table through std::cout in between).
class QuietConsole {
 public:
  QuietConsole() : saved_(std::cout.rdbuf(&null_)) {}
  ~QuietConsole() { std::cout.rdbuf(saved_); }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  NullBuffer null_;
  std::streambuf* saved_;
};

std::int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void BM_ReadPDB(benchmark::State& state, const std::string& path) {
  QuietConsole quiet;
  std::size_t atoms = 0;
  for (auto _ : state) {
    AtomList list;
    ResIndex index;
    ReadPDB(path, list, index);
    atoms = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
  state.counters["atoms"] = static_cast<double>(atoms);
}

#ifdef QUOREL_HAVE_GEMMI
void BM_GemmiRead(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    gemmi::Structure st = gemmi::read_pdb_file(path);
    benchmark::DoNotOptimize(st.models.data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
#endif

void BM_OutputStdPDB(benchmark::State& state, const std::string& path) {
  AtomList list;
  ResIndex index;
  {
    QuietConsole quiet;
    ReadPDB(path, list, index);
  }
  const std::string out = "pdbio_bench_out_" + std::to_string(::getpid()) + ".pdb";
  for (auto _ : state) OutputStdPDB(list, index, out);
  state.SetBytesProcessed(state.iterations() * FileBytes(out));
  std::remove(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> files = {QUOREL_BENCH_DATA "/pdb1ubi.pdb", QUOREL_BENCH_DATA "/pdb3o21.pdb"};
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);

  {
    QuietConsole quiet;
    EXEDIR("../dat/");
    ReadRes(res_atom);
  }

  // Reader and yardstick side by side for each file, then the writer.
  for (const std::string& f : files) {
    benchmark::RegisterBenchmark(("ReadPDB/" + BaseName(f)).c_str(), BM_ReadPDB, f)
        ->Unit(benchmark::kMillisecond);
#ifdef QUOREL_HAVE_GEMMI
    benchmark::RegisterBenchmark(("gemmi_read_pdb/" + BaseName(f)).c_str(), BM_GemmiRead, f)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  for (const std::string& f : files)
    benchmark::RegisterBenchmark(("OutputStdPDB/" + BaseName(f)).c_str(), BM_OutputStdPDB, f)
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
