// quorel-batch: one reference against many targets; see README.md.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "batch/batch.h"

int main(int argc, char** argv) {
  try {
    return quorel::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("quorel-batch: not enough memory\n", stderr);
    return quorel::batch::kNothingDone;
  }
}
