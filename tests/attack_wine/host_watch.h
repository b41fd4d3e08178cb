// Watching the service's host from outside while it is attacked: its
// threads, handles and memory, and how long a normal client's "GetSvcPID"
// takes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace attack {

// Its memory now, in bytes: private usage where the system reports it, else
// (Wine) the working set.
uint64_t MemoryBytes(HANDLE process);

// A well-behaved client that asks "GetSvcPID" every 100 ms on a connection
// of its own, from construction to Stop, and notes the worst time and any
// request that was not answered with the host's id; it also samples the
// host's peak memory, threads and handles.
class Prober {
 public:
  Prober(HANDLE process, DWORD processId);
  ~Prober();
  void Stop();
  double worstMs() const { return worstMs_; }
  int unanswered() const { return unanswered_; }
  int asked() const { return asked_; }
  uint64_t peakMemory() const { return peakMemory_; }
  size_t peakThreads() const { return peakThreads_; }
  size_t peakHandles() const { return peakHandles_; }

 private:
  void Run();

  HANDLE process_;
  DWORD processId_;
  std::atomic<bool> running_{true};
  double worstMs_ = 0;
  int unanswered_ = 0;
  int asked_ = 0;
  uint64_t peakMemory_ = 0;
  size_t peakThreads_ = 0;
  size_t peakHandles_ = 0;
  std::thread thread_;
};

// Baseline and end of one attack, printed as one line of figures:
//   [attack] NAME: ...; GetSvcPID worst X ms (N asked, M unanswered);
//   memory MiB baseline/peak/final; threads baseline/peak/final;
//   handles baseline/peak/final
struct Figures {
  std::string name;
  std::string what;  // the attack's own counts
  uint64_t baseMemory = 0, peakMemory = 0, finalMemory = 0;
  size_t baseThreads = 0, peakThreads = 0, finalThreads = 0;
  size_t baseHandles = 0, peakHandles = 0, finalHandles = 0;
  double worstMs = 0;
  int asked = 0, unanswered = 0;
  void Print() const;
};

// How far above its baseline the host may stay once an attack is over and
// its pool of workers has shrunk again:
// - no thread: the pool makes the workers it keeps when idle as it starts;
// - 16 MiB of memory: what Wine keeps for threads (about 1 MiB for the
//   stack of the last thread that ended, which Wine frees only when another
//   thread ends) and pages that the attack touched first. At most 15 MiB
//   stayed after any attack (the largest reads and sets at once). Each
//   request's memory goes back to the system whole once it has been
//   answered (platform/request_memory.h); kept in the C runtime's heap, a
//   burst of large requests left 60 to 150 MiB.
// - 16 handles: the pipe manager makes every instance of its fixed count as
//   it starts (so they are in the baseline), and an instance waiting for its
//   next client holds its pipe alone, the events of its last client closed;
//   the pool holds the thread that ended last. That leaves 8 for what Wine
//   itself may still hold for the host a moment after a burst and 8 for the
//   events of connections whose end the host is still finishing. At most 9
//   stayed after any attack; a handle lost per request or per connection
//   would show as hundreds.
// The most memory the host may hold under any attack: the service's budget
// for large buffers and the pipe manager's budget for messages, and a fixed
// margin for what neither counts (README, "Limits").
constexpr uint64_t kPeakMemoryBound = (768u + 384u + 256u) * 1024ull * 1024;

constexpr size_t kThreadMargin = 0;
constexpr uint64_t kMemoryMargin = 16u * 1024 * 1024;
constexpr size_t kHandleMargin = 8 + 8;

// Waits (bounded, long enough for idle workers to end) until the host's
// threads, handles and memory are back within the margins of the baseline,
// and fills the final figures.
void AwaitBaseline(HANDLE process, DWORD processId, Figures* figures);

}  // namespace attack
