// The workers of the pipe manager: never more than the cap, work beyond it
// waits and all runs, idle workers beyond those kept end, and the pool ends
// once its leader says so.
#include "standins/vykbase/pipe_worker_pool.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/win32_handles.h"

namespace {

struct Gate {
  platform::KernelHandle open = platform::NewEvent();
  std::atomic<int> ran{0};
  std::atomic<int> runningNow{0};
  std::atomic<int> mostAtOnce{0};
};

void WaitAtGate(void* context) {
  auto* gate = static_cast<Gate*>(context);
  const int now = ++gate->runningNow;
  for (int seen = gate->mostAtOnce.load(); now > seen;) {
    if (gate->mostAtOnce.compare_exchange_weak(seen, now)) break;
  }
  WaitForSingleObject(gate->open.get(), 20000);
  --gate->runningNow;
  ++gate->ran;
}

void Nothing(void*) {}

// Hands out `left` pieces of work at the gate, then `trickle` quick ones, one
// every 40 ms, then waits for the end.
struct Feed {
  Gate gate;
  std::atomic<int> left{0};
  std::atomic<int> trickle{0};
  ULONGLONG lastTrickle = 0;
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
  } else if (feed->trickle.load() > 0 && GetTickCount64() >= feed->lastTrickle + 40) {
    --feed->trickle;
    feed->lastTrickle = GetTickCount64();
    *work = PipeWork{&Nothing, nullptr};
  } else if (feed->end.load()) {
    more = false;
  } else {
    Sleep(5);
  }
  --feed->leaders;
  return more;
}

// Starts the pool on a burst of `burst` pieces of work at the gate and
// waits until `running` of them run.
void StartBurst(PipeWorkerPool& pool, Feed& feed, int burst, int running) {
  feed.left = burst;
  ASSERT_TRUE(pool.Start(&LeadFeed, &feed));
  for (int i = 0; i < 500 && feed.gate.runningNow.load() < running; ++i) Sleep(10);
}

TEST(PipeWorkerPool, RunsAllWorkOnNoMoreThreadsThanItsCapOneLeadingAtATimeAndLetsIdleOnesEnd) {
  Feed feed;
  PipeWorkerPool pool(3, 1, 50);
  StartBurst(pool, feed, 10, 3);
  Sleep(100);  // time for a fourth to start, were the cap not kept
  EXPECT_EQ(feed.gate.runningNow.load(), 3);
  EXPECT_EQ(pool.workers(), 3u);
  EXPECT_EQ(feed.left.load(), 7);  // the rest waits: no thread leads meanwhile
  SetEvent(feed.gate.open.get());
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

TEST(PipeWorkerPool, UnderASteadyTrickleOfWorkTheThreadsABurstMadeBeyondItsNeedEnd) {
  Feed feed;
  PipeWorkerPool pool(4, 1, 400);
  StartBurst(pool, feed, 4, 4);
  ASSERT_EQ(pool.workers(), 4u);
  SetEvent(feed.gate.open.get());
  // Work comes more often than the idle time: were idle threads woken in
  // turn, each would be woken every 160 ms and none would ever end.
  feed.trickle = 40;
  for (int i = 0; i < 1000 && feed.trickle.load() > 0; ++i) Sleep(10);
  EXPECT_LT(pool.workers(), 4u);
  feed.end = true;
  pool.Stop();
}

// A thread's last steps after it has left the pool's count: a fiber-local
// value whose clean-up runs as the thread ends, and takes its time.
std::atomic<int> g_slowEndsDone{0};

void WINAPI EndSlowly(void*) {
  Sleep(300);
  ++g_slowEndsDone;
}

DWORD g_slowEndSlot = FLS_OUT_OF_INDEXES;

void MarkThreadToEndSlowly(void* context) {
  FlsSetValue(g_slowEndSlot, context);
  WaitAtGate(context);
}

bool LeadSlowEnders(void* owner, PipeWork* work) {
  auto* feed = static_cast<Feed*>(owner);
  if (feed->left.load() > 0) {
    --feed->left;
    *work = PipeWork{&MarkThreadToEndSlowly, &feed->gate};
    return true;
  }
  if (feed->end.load()) return false;
  Sleep(5);
  return true;
}

TEST(PipeWorkerPool, StopReturnsOnlyOnceEveryThreadHasEndedNotWhenItLeavesTheCount) {
  g_slowEndSlot = FlsAlloc(&EndSlowly);
  ASSERT_NE(g_slowEndSlot, FLS_OUT_OF_INDEXES);
  Feed feed;
  {
    PipeWorkerPool pool(3, 3, 10000);
    feed.left = 3;
    ASSERT_TRUE(pool.Start(&LeadSlowEnders, &feed));
    for (int i = 0; i < 500 && feed.gate.runningNow.load() < 3; ++i) Sleep(10);
    ASSERT_EQ(feed.gate.runningNow.load(), 3);
    SetEvent(feed.gate.open.get());
    feed.end = true;
    pool.Stop();
    // Each of the three ended with its clean-up done before Stop came back:
    // code of the pool's module may be unloaded right after it.
    EXPECT_EQ(g_slowEndsDone.load(), 3);
  }
  FlsFree(g_slowEndSlot);
}

}  // namespace
