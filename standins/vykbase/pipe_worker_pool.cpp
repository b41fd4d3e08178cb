#include "standins/vykbase/pipe_worker_pool.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

PipeWorkerPool::PipeWorkerPool(size_t maxWorkers, size_t kept, unsigned idleMs)
    : state_(std::make_shared<State>(maxWorkers == 0 ? 1 : maxWorkers, kept, idleMs)) {}

PipeWorkerPool::~PipeWorkerPool() { Stop(); }

bool PipeWorkerPool::Submit(Task task, void* context) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (state_->stopping) return false;
  try {
    state_->queue.push_back(Entry{task, context});
  } catch (const std::exception&) {
    std::fprintf(stderr, "[vykbase] pipe workers: no memory to queue a request\n");
    return false;
  }
  if (state_->idle != 0) {
    state_->wake.notify_one();
  } else {
    GrowLocked();
  }
  return true;
}

void PipeWorkerPool::Replenish() {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->stopping && state_->idle == 0) GrowLocked();
}

void PipeWorkerPool::GrowLocked() {
  State& state = *state_;
  if (state.queue.empty() || state.workers >= state.maxWorkers) return;
  try {
    std::thread([shared = state_] { Work(shared); }).detach();
    ++state.workers;
    state.creationFailed = false;
  } catch (const std::exception& failure) {
    // The task waits for a worker that is running, or for the next attempt.
    if (!state.creationFailed) {
      std::fprintf(stderr, "[vykbase] pipe workers: cannot make a thread (%s); %zu run\n",
                   failure.what(), state.workers);
    }
    state.creationFailed = true;
  }
}

void PipeWorkerPool::RunQueued(State& state, std::unique_lock<std::mutex>& guard) {
  while (!state.queue.empty()) {
    const Entry entry = state.queue.front();
    state.queue.pop_front();
    guard.unlock();
    entry.task(entry.context);
    guard.lock();
  }
}

void PipeWorkerPool::Work(const std::shared_ptr<State>& shared) {
  State& state = *shared;
  std::unique_lock<std::mutex> guard(state.lock);
  for (;;) {
    RunQueued(state, guard);
    if (state.stopping) break;
    ++state.idle;
    const bool woken = state.wake.wait_for(guard, std::chrono::milliseconds(state.idleMs),
                                           [&] { return state.stopping || !state.queue.empty(); });
    --state.idle;
    if (!woken && state.workers > state.kept) break;
  }
  --state.workers;
  state.ended.notify_all();
}

void PipeWorkerPool::Stop() {
  State& state = *state_;
  std::unique_lock<std::mutex> guard(state.lock);
  state.stopping = true;
  state.wake.notify_all();
  state.ended.wait(guard, [&] { return state.workers == 0; });
  // A task queued while no thread could be made runs here.
  RunQueued(state, guard);
}

size_t PipeWorkerPool::workers() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->workers;
}
