// The threads that run the pipe manager's requests: at most a fixed number,
// made only when every one is busy and ended again after some idle seconds,
// so that a burst of clients leaves no crowd of threads behind. Failing to
// make a thread is logged and costs nothing but waiting for another worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

class PipeWorkerPool {
 public:
  using Task = void (*)(void* context);

  // `kept` workers stay when idle; the others end after `idleMs`.
  PipeWorkerPool(size_t maxWorkers, size_t kept = 2, unsigned idleMs = 10000);
  ~PipeWorkerPool();  // stops
  PipeWorkerPool(const PipeWorkerPool&) = delete;
  PipeWorkerPool& operator=(const PipeWorkerPool&) = delete;

  // Queues a task; false when it could not be queued (no memory, or
  // stopping).
  bool Submit(Task task, void* context);
  // Makes a worker when tasks wait and none is free; for a caller that
  // retries after a failed thread creation.
  void Replenish();
  // Waits until every queued and running task is done and every worker
  // has ended. No task may be submitted after.
  void Stop();

  size_t workers() const;  // threads now

 private:
  struct Entry {
    Task task;
    void* context;
  };
  // What the workers share with the pool. Each worker holds it too, so that
  // a worker still leaving its last lock never touches a pool that Stop let
  // go.
  struct State {
    State(size_t maxWorkers, size_t kept, unsigned idleMs)
        : maxWorkers(maxWorkers), kept(kept), idleMs(idleMs) {}
    const size_t maxWorkers;
    const size_t kept;
    const unsigned idleMs;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Entry> queue;      // under lock
    size_t workers = 0;           // under lock
    size_t idle = 0;              // under lock: workers waiting for a task
    bool stopping = false;        // under lock
    bool creationFailed = false;  // under lock: logged once per run of failures
  };

  static void Work(const std::shared_ptr<State>& state);
  // Runs the queued tasks, the lock released around each.
  static void RunQueued(State& state, std::unique_lock<std::mutex>& guard);
  // Under the lock: a new worker if tasks wait for one and the cap allows.
  void GrowLocked();

  std::shared_ptr<State> state_;
};
