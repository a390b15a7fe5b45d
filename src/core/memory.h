// Reserving large vectors that are filled once from start to end.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorel {

// Reserves room for n elements; a block of megabytes is asked to live on
// huge pages, so filling it takes a few hundred page faults instead of one
// per 4 KB. Room that stays unused is address space only.
template <typename T>
void ReserveLarge(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHugeWorth = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data() + v.size());
  const auto end = reinterpret_cast<std::uintptr_t>(v.data() + v.capacity());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (last > first && last - first >= kHugeWorth)
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace quorel
