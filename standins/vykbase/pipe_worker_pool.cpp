#include "standins/vykbase/pipe_worker_pool.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

PipeWorkerPool::PipeWorkerPool(size_t maxWorkers, size_t kept, unsigned idleMs)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers), kept_(kept), idleMs_(idleMs) {}

PipeWorkerPool::~PipeWorkerPool() { Stop(); }

bool PipeWorkerPool::Submit(Task task, void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_) return false;
  try {
    queue_.push_back(Entry{task, context});
  } catch (const std::exception&) {
    std::fprintf(stderr, "[vykbase] pipe workers: no memory to queue a request\n");
    return false;
  }
  if (idle_ != 0) {
    wake_.notify_one();
  } else {
    GrowLocked();
  }
  return true;
}

void PipeWorkerPool::Replenish() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!stopping_ && idle_ == 0) GrowLocked();
}

void PipeWorkerPool::GrowLocked() {
  if (queue_.empty() || workers_ >= maxWorkers_) return;
  try {
    std::thread([this] { Work(); }).detach();
    ++workers_;
    creationFailed_ = false;
  } catch (const std::exception& failure) {
    // The task waits for a worker that is running, or for the next attempt.
    if (!creationFailed_) {
      std::fprintf(stderr, "[vykbase] pipe workers: cannot make a thread (%s); %zu run\n",
                   failure.what(), workers_);
    }
    creationFailed_ = true;
  }
}

void PipeWorkerPool::RunQueued(std::unique_lock<std::mutex>& guard) {
  while (!queue_.empty()) {
    const Entry entry = queue_.front();
    queue_.pop_front();
    guard.unlock();
    entry.task(entry.context);
    guard.lock();
  }
}

void PipeWorkerPool::Work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    RunQueued(guard);
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(guard, std::chrono::milliseconds(idleMs_),
                                      [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && workers_ > kept_) break;
  }
  // Nothing of the pool is touched after this.
  --workers_;
  ended_.notify_all();
}

void PipeWorkerPool::Stop() {
  std::unique_lock<std::mutex> guard(lock_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(guard, [this] { return workers_ == 0; });
  // A task queued while no thread could be made runs here.
  RunQueued(guard);
}

size_t PipeWorkerPool::workers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return workers_;
}
