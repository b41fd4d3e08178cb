// The workers of the pipe manager: never more than the cap, tasks beyond it
// wait and all run, idle workers beyond those kept end.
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

TEST(PipeWorkerPool, RunsEveryTaskOnNoMoreThreadsThanItsCapAndLetsIdleOnesEnd) {
  Gate gate;
  PipeWorkerPool pool(3, 1, 50);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.Submit(&WaitAtGate, &gate));
  for (int i = 0; i < 500 && gate.runningNow.load() < 3; ++i) Sleep(10);
  EXPECT_EQ(gate.runningNow.load(), 3);
  EXPECT_EQ(pool.workers(), 3u);
  SetEvent(gate.open);
  for (int i = 0; i < 500 && gate.ran.load() < 10; ++i) Sleep(10);
  EXPECT_EQ(gate.ran.load(), 10);
  EXPECT_EQ(gate.mostAtOnce.load(), 3);
  for (int i = 0; i < 500 && pool.workers() > 1; ++i) Sleep(10);
  EXPECT_EQ(pool.workers(), 1u);  // the one kept
  pool.Stop();
  EXPECT_EQ(pool.workers(), 0u);
  EXPECT_FALSE(pool.Submit(&WaitAtGate, &gate));
}

}  // namespace
