#include "host/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

// Confines the calling thread to a set of cores for the scope, then puts
// its own set back.
class Confined {
 public:
  explicit Confined(const cpu_set_t& set) {
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0 && sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Confined() {
    if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  Confined(const Confined&) = delete;
  Confined& operator=(const Confined&) = delete;
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

// The lowest core of the calling thread's set, -1 when it cannot be asked.
int FirstCore(cpu_set_t& set) {
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) return c;
  return -1;
}

}  // namespace

TEST(AvailableCores, CountsTheAffinitySetNotTheMachine) {
  cpu_set_t set;
  ASSERT_GE(FirstCore(set), 0);
  EXPECT_EQ(quorel::AvailableCores(), static_cast<unsigned>(CPU_COUNT(&set)));
  EXPECT_GE(quorel::AvailableCores(), 1u);
  EXPECT_LE(quorel::AvailableCores(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(AvailableCores, FollowsAChangeOfTheAffinity) {
  cpu_set_t set;
  const int first = FirstCore(set);
  ASSERT_GE(first, 0);
  const unsigned before = quorel::AvailableCores();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  {
    const Confined confined(one);
    ASSERT_TRUE(confined.ok());
    EXPECT_EQ(quorel::AvailableCores(), 1u);
  }
  EXPECT_EQ(quorel::AvailableCores(), before);
}
