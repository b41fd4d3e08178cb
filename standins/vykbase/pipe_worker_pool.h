// The threads that run the pipe manager's requests: at most a fixed number,
// made only when every one is busy and ended again after some idle seconds,
// so that a burst of clients leaves no crowd of threads behind. Failing to
// make a thread is logged and costs nothing but waiting for another worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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
  void Work();
  // Runs the queued tasks, the lock released around each.
  void RunQueued(std::unique_lock<std::mutex>& guard);
  // Under lock_: a new worker if tasks wait for one and the cap allows.
  void GrowLocked();

  const size_t maxWorkers_;
  const size_t kept_;
  const unsigned idleMs_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Entry> queue_;      // under lock_
  size_t workers_ = 0;           // under lock_
  size_t idle_ = 0;              // under lock_: workers waiting for a task
  bool stopping_ = false;        // under lock_
  bool creationFailed_ = false;  // under lock_: logged once per run of failures
};
