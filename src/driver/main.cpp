#include <malloc.h>

#include <iostream>
#include <new>

#include "driver/run.h"
#include "io/atomic_file.h"

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
  // Large blocks (file texts, records, atoms, output text) come and go one
  // after another. Setting the threshold keeps every one of them mapped on
  // its own, so a freed block goes back to the system at once; left to
  // itself the allocator raises the threshold after the first such free
  // and keeps later blocks in its heap, resident after they are freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // A run ended by a signal while writing leaves no temporary file.
  quorel::io::InstallSignalCleanup();
  // Structures too large for this machine's memory end with a message and
  // the failure status, not an abort.
  try {
    return QuorelMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cout << std::endl << "Error: not enough memory for these structures" << std::endl;
    return 0;
  }
}
