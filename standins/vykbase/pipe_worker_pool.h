// The threads of the pipe manager: at most a fixed number, made only when
// every one is busy and ended again after some idle seconds, so that a burst
// of clients leaves no crowd of threads behind. Failing to make a thread is
// logged and costs nothing but waiting for another one to come free.
//
// One thread at a time leads: it waits for the next events (the server's
// completion port) and handles what is quick itself. When it finds work that
// takes a while (serving a client), it hands the lead to an idle thread, or
// makes one when none is idle, and does the work itself: the work runs on
// the thread that saw it come, with no hand-off of the work between threads.
// Idle threads wait on condition variables, which under Wine wake without a
// round trip through its server, where the waits of a completion port and
// of events do not. The thread idle the shortest time is woken first, so
// that threads beyond those needed stay idle and end.
//
// Win32 threads and locks only: the C runtime's threads library keeps a
// record of every thread it has made, for the life of the process.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "platform/win32/win32_handles.h"
#include "standins/vykbase/slim_lock.h"

struct PipeWork {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
};

class PipeWorkerPool {
 public:
  // Called on the leading thread until it returns false (the pool's end).
  // It waits for what comes next and returns with `work` set for work that
  // the leader is to run itself once another thread leads, or unset when it
  // wants to be called again.
  using Lead = bool (*)(void* owner, PipeWork* work);

  // `kept` threads stay when idle; the others end after `idleMs`.
  PipeWorkerPool(size_t maxWorkers, size_t kept = 2, unsigned idleMs = 10000);
  ~PipeWorkerPool();  // waits as Stop does
  PipeWorkerPool(const PipeWorkerPool&) = delete;
  PipeWorkerPool& operator=(const PipeWorkerPool&) = delete;

  // Makes the first thread, which leads, and the others kept when idle;
  // false when the first cannot be made.
  bool Start(Lead lead, void* owner);
  // Whether an idle thread would take the lead at once (no thread to make).
  bool HasIdleWorker() const;
  // Waits until `lead` has returned false, all work has run and every
  // thread has ended.
  void Stop();

  size_t workers() const;  // threads now

 private:
  // An idle thread, waiting to be woken; on its own stack.
  struct Idle {
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    bool woken = false;
    Idle* below = nullptr;
  };
  // What the threads share with the pool. Each thread holds a reference,
  // so that one still leaving its last lock never touches a pool that Stop
  // let go.
  struct State {
    State(size_t maxWorkers, size_t kept, unsigned idleMs)
        : maxWorkers(maxWorkers), kept(kept), idleMs(idleMs) {}
    static void* operator new(size_t size);
    static void operator delete(void* block);
    void Release();

    const size_t maxWorkers;
    const size_t kept;
    const unsigned idleMs;
    Lead lead = nullptr;
    void* owner = nullptr;
    std::atomic<long> references{1};
    SlimLock lock;
    CONDITION_VARIABLE ended = CONDITION_VARIABLE_INIT;
    size_t workers = 0;           // under lock
    size_t idle = 0;              // under lock: threads idle, woken or not
    Idle* idleTop = nullptr;      // under lock: the idle threads not woken, latest first
    bool leading = false;         // under lock: a thread leads
    bool finished = false;        // under lock: lead returned false
    bool creationFailed = false;  // under lock: logged once per run of failures
    platform::KernelHandle lastEnded;  // under lock: the thread that left the count last
  };

  static DWORD WINAPI ThreadMain(void* state);
  static void Work(State& state);
  // Under the lock: whether this thread is to lead now. A thread that does
  // not waits as an idle one first, and clears `running` when it is to end.
  static bool TakeLead(State& state, SlimGuard& held, bool* running);
  // Under the lock: the lead given up after `lead` returned `more`; another
  // thread leads while this one runs `work`. False when the pool ends.
  static bool GiveUpLead(State& state, bool more, const PipeWork& work);
  // Under the lock: another thread to lead, woken or made.
  static void HandOverLocked(State& state);
  static bool AddThreadLocked(State& state);
  // Under the lock: waits as an idle thread; false when the wait timed out.
  static bool IdleLocked(State& state, SlimGuard& held);
  // Under the lock: wakes the thread idle the shortest time (there is one).
  static void WakeLatestLocked(State& state);
  static void WakeAllLocked(State& state);
  // Waits until the thread has ended; an empty handle is none.
  static void JoinThread(const platform::KernelHandle& thread);

  State* state_;
};
