// The workers of the pipe manager: never more than the cap, work beyond it
// waits and all runs, idle workers beyond those kept end, and the pool ends
// once its leader says so.
#include "standins/vykbase/pipe_worker_pool.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Gate {
  HANDLE open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ran{0};
  std::atomic<int> runningNow{0};
  std::atomic<int> mostAtOnce{0};
  ~Gate() { CloseHandle(open); }
};

void WaitAtGate(void* context) {
  auto* gate = static_cast<Gate*>(context);
  const int now = ++gate->runningNow;
  for (int seen = gate->mostAtOnce.load(); now > seen;) {
    if (gate->mostAtOnce.compare_exchange_weak(seen, now)) break;
  }
  WaitForSingleObject(gate->open, 20000);
  --gate->runningNow;
  ++gate->ran;
}

// Hands out `left` pieces of work, then waits for the end.
struct Feed {
  Gate gate;
  std::atomic<int> left{0};
  std::atomic<bool> end{false};
  std::atomic<int> leaders{0};  // threads leading now
  std::atomic<int> mostLeaders{0};
};

bool LeadFeed(void* owner, PipeWork* work) {
  auto* feed = static_cast<Feed*>(owner);
  const int leading = ++feed->leaders;
  if (leading > feed->mostLeaders.load()) feed->mostLeaders = leading;
  bool more = true;
  if (feed->left.load() > 0) {
    --feed->left;
    *work = PipeWork{&WaitAtGate, &feed->gate};
  } else if (feed->end.load()) {
    more = false;
  } else {
    Sleep(5);
  }
  --feed->leaders;
  return more;
}

TEST(PipeWorkerPool, RunsAllWorkOnNoMoreThreadsThanItsCapOneLeadingAtATimeAndLetsIdleOnesEnd) {
  Feed feed;
  feed.left = 10;
  PipeWorkerPool pool(3, 1, 50);
  ASSERT_TRUE(pool.Start(&LeadFeed, &feed));
  for (int i = 0; i < 500 && feed.gate.runningNow.load() < 3; ++i) Sleep(10);
  Sleep(100);  // time for a fourth to start, were the cap not kept
  EXPECT_EQ(feed.gate.runningNow.load(), 3);
  EXPECT_EQ(pool.workers(), 3u);
  EXPECT_EQ(feed.left.load(), 7);  // the rest waits: no thread leads meanwhile
  SetEvent(feed.gate.open);
  for (int i = 0; i < 500 && feed.gate.ran.load() < 10; ++i) Sleep(10);
  EXPECT_EQ(feed.gate.ran.load(), 10);
  EXPECT_EQ(feed.gate.mostAtOnce.load(), 3);
  EXPECT_EQ(feed.mostLeaders.load(), 1);
  for (int i = 0; i < 500 && pool.workers() > 1; ++i) Sleep(10);
  EXPECT_EQ(pool.workers(), 1u);  // the one kept
  feed.end = true;
  pool.Stop();
  EXPECT_EQ(pool.workers(), 0u);
}

}  // namespace
