// The N worst of a stream of ranked entries, kept in a heap of N, for the
// summary's lists and the sections a page keeps: memory bounded by N
// whatever the number of rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorel::report {

struct Kept {
  double key = 0;         // larger is worse
  std::size_t index = 0;  // the row's place in the run; of two alike keys the earlier ranks worse
  std::string text;       // a section's body and view, or a list entry
};

// Entries come in the order of their indices; the kept ones are the
// first `limit` of them all sorted worst first (by key down, then index
// up).
class WorstKept {
 public:
  explicit WorstKept(std::size_t limit) : limit_(limit) {}
  // Whether an entry of this key, coming after every one so far, is kept.
  bool admits(double key) const;
  // Keeps entry, when admits(entry.key), dropping the least bad when full.
  void offer(Kept entry);
  std::size_t size() const { return heap_.size(); }
  bool full() const { return heap_.size() >= limit_; }
  // The key a later entry must pass once full: the least bad kept one's.
  double bar() const { return heap_.front().key; }
  // Worst first, as a list shows them.
  std::vector<const Kept*> ranked() const;
  // In the order they came.
  std::vector<const Kept*> in_order() const;

 private:
  std::size_t limit_;
  std::vector<Kept> heap_;  // the least bad on top
};

}  // namespace quorel::report
