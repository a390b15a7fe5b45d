// quorel-batch: one reference against many targets; see README.md.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/memory.h"
#include "io/atomic_file.h"

int main(int argc, char** argv) {
  quorel::KeepLargeBlocksMapped();
  quorel::ReuseFreedMemory();
  // Temporary output files go with the process when a signal ends it.
  quorel::io::InstallSignalCleanup();
  try {
    return quorel::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("quorel-batch: not enough memory\n", stderr);
    return quorel::batch::kNothingDone;
  }
}
