// quorel-batch: one reference against many targets; see README.md.
#include <malloc.h>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "io/atomic_file.h"

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
  // Large blocks come and go target after target: kept mapped on their
  // own, a freed one goes back to the system at once (left to itself the
  // allocator keeps later ones resident in its heap after they are freed).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // Temporary output files go with the process when a signal ends it.
  quorel::io::InstallSignalCleanup();
  try {
    return quorel::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("quorel-batch: not enough memory\n", stderr);
    return quorel::batch::kNothingDone;
  }
}
