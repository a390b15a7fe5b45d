/*
 * Keeps the entries with the largest keys in a bounded heap: offer drops the top to make room,
 * while ranked and in_order sort pointers into the heap, which hold until an offer changes it.
 */
#include "report/worst.h"

#include <algorithm>

namespace quorel::report {

namespace {

bool Worse(const Kept& a, const Kept& b) { return a.key > b.key || (a.key == b.key && a.index < b.index); }

}  // namespace

// A later entry of a key equal to the least bad one's ranks after it.
bool WorstKept::admits(double key) const { return !full() || (limit_ > 0 && key > heap_.front().key); }

void WorstKept::offer(Kept entry) {
  if (!admits(entry.key)) return;
  if (full()) {
    // Worse stands in for less-than, so the least bad entry is on top and moves to the back here.
    std::pop_heap(heap_.begin(), heap_.end(), Worse);
    heap_.pop_back();
  }
  heap_.push_back(std::move(entry));
  std::push_heap(heap_.begin(), heap_.end(), Worse);
}

std::vector<const Kept*> WorstKept::ranked() const {
  std::vector<const Kept*> out;
  for (const Kept& k : heap_) out.push_back(&k);
  std::sort(out.begin(), out.end(), [](const Kept* a, const Kept* b) { return Worse(*a, *b); });
  return out;
}

std::vector<const Kept*> WorstKept::in_order() const {
  std::vector<const Kept*> out;
  for (const Kept& k : heap_) out.push_back(&k);
  std::sort(out.begin(), out.end(), [](const Kept* a, const Kept* b) { return a->index < b->index; });
  return out;
}

}  // namespace quorel::report
