#include <iostream>
#include <new>

#include "core/memory.h"
#include "driver/run.h"
#include "io/atomic_file.h"

int main(int argc, char** argv) {
  quorel::KeepLargeBlocksMapped();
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
