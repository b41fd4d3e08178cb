#include "standins/vykbase/pipe_worker_pool.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "standins/vykbase/pipe_object_heap.h"
#include "standins/vykbase/system_object_faults.h"

// The pool's state lives as long as its threads do, made while clients may
// be served: it goes to the pipe objects' heap.
void* PipeWorkerPool::State::operator new(size_t size) { return pipe_heap::Allocate(size); }
void PipeWorkerPool::State::operator delete(void* block) { pipe_heap::Release(block); }

void PipeWorkerPool::State::Release() {
  if (--references == 0) delete this;
}

PipeWorkerPool::PipeWorkerPool(size_t maxWorkers, size_t kept, unsigned idleMs)
    : state_(new State(maxWorkers == 0 ? 1 : maxWorkers, kept, idleMs)) {}

PipeWorkerPool::~PipeWorkerPool() {
  Stop();
  state_->Release();
}

bool PipeWorkerPool::Start(Lead lead, void* owner) {
  State& state = *state_;
  const SlimGuard guard(state.lock);
  state.lead = lead;
  state.owner = owner;
  const bool started = state.workers != 0 || AddThreadLocked(state);
  // The threads kept when idle are made now rather than by the first
  // requests, so that a pool at rest has as many threads before its first
  // burst as after it. One that cannot be made is made when needed.
  const size_t kept = state.kept < state.maxWorkers ? state.kept : state.maxWorkers;
  while (started && state.workers < kept && AddThreadLocked(state)) {
  }
  return started;
}

bool PipeWorkerPool::HasIdleWorker() const {
  const SlimGuard guard(state_->lock);
  return state_->idle != 0;
}

size_t PipeWorkerPool::workers() const {
  const SlimGuard guard(state_->lock);
  return state_->workers;
}

void PipeWorkerPool::Stop() {
  State& state = *state_;
  platform::KernelHandle last;
  {
    SlimGuard guard(state.lock);
    while (state.workers != 0) guard.Wait(state.ended, INFINITE);
    last = std::move(state.lastEnded);
  }
  JoinThread(last);
}

void PipeWorkerPool::JoinThread(const platform::KernelHandle& thread) {
  if (thread.valid()) WaitForSingleObject(thread.get(), INFINITE);
}

bool PipeWorkerPool::AddThreadLocked(State& state) {
  ++state.references;
  // The thread runs on its own: its handle is not kept.
  const platform::KernelHandle thread(
      SystemObjectFails(SystemObject::kThread)
          ? nullptr
          : CreateThread(nullptr, 0, &PipeWorkerPool::ThreadMain, &state, 0, nullptr));
  if (!thread.valid()) {
    --state.references;
    // The work waits for a thread that is running to come free.
    if (!state.creationFailed) {
      std::fprintf(stderr, "[vykbase] pipe workers: cannot make a thread (error %lu); %zu run\n",
                   GetLastError(), state.workers);
    }
    state.creationFailed = true;
    return false;
  }
  ++state.workers;
  state.creationFailed = false;
  return true;
}

void PipeWorkerPool::WakeLatestLocked(State& state) {
  Idle* latest = state.idleTop;
  state.idleTop = latest->below;
  latest->woken = true;
  WakeConditionVariable(&latest->wake);
}

void PipeWorkerPool::HandOverLocked(State& state) {
  // A thread counted idle but already woken takes the lead too.
  if (state.idleTop != nullptr) {
    WakeLatestLocked(state);
  } else if (state.idle == 0 && state.workers < state.maxWorkers) {
    AddThreadLocked(state);
  }
}

void PipeWorkerPool::WakeAllLocked(State& state) {
  while (state.idleTop != nullptr) WakeLatestLocked(state);
}

bool PipeWorkerPool::IdleLocked(State& state, SlimGuard& held) {
  Idle self;
  self.below = state.idleTop;
  state.idleTop = &self;
  ++state.idle;
  const ULONGLONG deadline = GetTickCount64() + state.idleMs;
  while (!self.woken) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    held.Wait(self.wake, static_cast<DWORD>(deadline - now));
  }
  --state.idle;
  if (self.woken) return true;
  // Not woken: off the list of the idle.
  for (Idle** link = &state.idleTop; *link != nullptr; link = &(*link)->below) {
    if (*link == &self) {
      *link = self.below;
      break;
    }
  }
  return false;
}

DWORD WINAPI PipeWorkerPool::ThreadMain(void* context) {
  auto* state = static_cast<State*>(context);
  Work(*state);
  state->Release();
  return 0;
}

void PipeWorkerPool::Work(State& state) {
  bool running = true;
  while (running) {
    bool leads = false;
    {
      SlimGuard guard(state.lock);
      leads = TakeLead(state, guard, &running);
    }
    if (!leads) continue;
    PipeWork work;
    bool more = true;
    try {
      more = state.lead(state.owner, &work);
    } catch (const std::exception&) {
      work = PipeWork();  // the owner keeps its own failures; asked again
    }
    {
      const SlimGuard guard(state.lock);
      running = GiveUpLead(state, more, work);
    }
    if (running && work.run != nullptr) work.run(work.context);
  }
  // A thread that has left the count still runs this module's code until it
  // has ended. So that Stop returns only once every thread has ended (the
  // module may be unloaded, or the process end, right after it), each
  // leaving thread waits for the one that left before it, and Stop for the
  // last. Without a handle of its own the thread is waited for as before,
  // by the count alone.
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &duplicate,
                       SYNCHRONIZE, FALSE, 0)) {
    duplicate = nullptr;
  }
  platform::KernelHandle previous;
  {
    const SlimGuard guard(state.lock);
    previous = std::exchange(state.lastEnded, platform::KernelHandle(duplicate));
    --state.workers;
    WakeAllConditionVariable(&state.ended);
  }
  JoinThread(previous);
}

bool PipeWorkerPool::TakeLead(State& state, SlimGuard& held, bool* running) {
  if (state.finished) {
    *running = false;
    return false;
  }
  if (!state.leading) {
    state.leading = true;
    return true;
  }
  const bool woken = IdleLocked(state, held);
  if (!woken && state.leading && !state.finished && state.workers > state.kept) *running = false;
  return false;
}

bool PipeWorkerPool::GiveUpLead(State& state, bool more, const PipeWork& work) {
  state.leading = false;
  if (!more) {
    state.finished = true;
    WakeAllLocked(state);
    return false;
  }
  if (work.run != nullptr) HandOverLocked(state);
  return true;
}
