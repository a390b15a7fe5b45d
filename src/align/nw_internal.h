// Low-memory fill and traceback behind nw when nothing is printed: two bits
// of traceback per cell and one row of scores, in three interchangeable
// kernels that give the same alignment as the full matrices.
#pragma once

#include <cstddef>
#include <string>

namespace nw_internal {

enum class Kernel { Scalar, Sse41, Avx2 };

// True when the processor can run the kernel (Scalar always can).
bool kernel_available(Kernel kernel);

// The fastest kernel this processor can run.
Kernel best_kernel();

// Fills of this many cells or more run on several threads (AVX2 kernel).
constexpr double kParallelCells = 1e9;

// Aligns seqA with seqB under gap penalty 2 with the given kernel, which
// must be available. Appends to alnA and alnB and reverses them, as nw does.
// threads 0 chooses by size; more than one runs the AVX2 fill as a
// wavefront over stripes, publishing progress every `publish` steps (0:
// the default), with the same result.
void align_fast(const std::string& seqA, const std::string& seqB, std::string& alnA, std::string& alnB,
                Kernel kernel, unsigned threads = 0, std::size_t publish = 0);

// The same alignment from a band of diagonals, for nearly equal
// sequences: false (texts untouched) when the band would need more than
// 1/share of the matrix. The full fill runs many cells per instruction
// (SIMD lanes), so below a sixteenth the band saves nothing.
constexpr int kBandShare = 16;
bool align_banded(const std::string& seqA, const std::string& seqB, std::string& alnA, std::string& alnB,
                  int share = kBandShare);

}  // namespace nw_internal
