#include "host/cores.h"

#include <sched.h>

#include <thread>

namespace quorel {

unsigned AvailableCores() {
  // Asked at every call, not once: the affinity may change while the
  // process runs (a Python caller's os.sched_setaffinity).
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace quorel
