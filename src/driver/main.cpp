#include <iostream>
#include <new>

#include "driver/run.h"

int main(int argc, char** argv) {
  // Structures too large for this machine's memory end with a message and
  // the failure status, not an abort.
  try {
    return QuorelMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cout << std::endl << "Error: not enough memory for these structures" << std::endl;
    return 0;
  }
}
