// What the residue builder's files share beyond its class.
#pragma once

#include <cstddef>

namespace quorel {

// Below this many records one thread places everything; above, each
// worker takes at least half as many, and the atom arrays are made ahead
// on a thread of their own.
constexpr std::size_t kParallelRecords = 20000;

}  // namespace quorel
