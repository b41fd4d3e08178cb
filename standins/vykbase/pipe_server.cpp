#include "standins/vykbase/pipe_server.h"

#include <cstdio>
#include <utility>

#include "standins/vykbase/pipe_wire.h"

pipe_wire::UniqueHandle CreatePipeInstance(const std::wstring& path, bool first,
                                           SECURITY_ATTRIBUTES* security) {
  const DWORD openMode = kPipeOpenMode | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return pipe_wire::UniqueHandle(CreateNamedPipeW(path.c_str(), openMode, kPipeMode,
                                                  PIPE_UNLIMITED_INSTANCES, pipe_wire::kChunkSize,
                                                  pipe_wire::kChunkSize, 0, security));
}

PipeServer::PipeServer(std::wstring name, ISafePipeSessionCallback* callback,
                       size_t maxMessageSize)
    : name_(std::move(name)),
      path_(pipe_wire::kPipePrefix + name_),
      callback_(callback),
      maxMessageSize_(maxMessageSize) {}

PipeServer::~PipeServer() { Stop(); }

vyk::HResult PipeServer::Start() {
  if (!security_.valid() || stop_.get() == nullptr) return vyk::kE_FAIL;
  pipe_wire::UniqueHandle first = CreatePipeInstance(path_, true, security_.attributes());
  if (!first.valid()) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot open (error %lu)\n", name_.c_str(), error);
    return static_cast<vyk::HResult>(0x80070000u | (error & 0xFFFFu));
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    AddListenerLocked(std::move(first));
  }
  KeepSpareListeners();
  return vyk::kS_OK;
}

void PipeServer::Stop() {
  std::list<Listener> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    SetEvent(stop_.get());
    ending.swap(listeners_);
  }
  // No listener starts another once stopping_ is set, so the list is whole.
  for (Listener& listener : ending) {
    if (listener.thread.joinable()) listener.thread.join();
  }
}

void PipeServer::AddListenerLocked(pipe_wire::UniqueHandle instance) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (it->finished) {
      it->thread.join();  // it has nothing left to do but return
      it = listeners_.erase(it);
    } else {
      ++it;
    }
  }
  if (stopping_) return;
  Listener& listener = listeners_.emplace_back();
  ++waiting_;
  listener.thread = std::thread(
      [this, pipe = std::move(instance), self = &listener]() mutable { Listen(std::move(pipe), self); });
}

pipe_wire::UniqueHandle PipeServer::NextInstance() {
  for (;;) {
    pipe_wire::UniqueHandle next = CreatePipeInstance(path_, false, security_.attributes());
    if (next.valid()) return next;
    std::fprintf(stderr, "[vykbase] pipe %ls: no next instance (error %lu)\n", name_.c_str(),
                 GetLastError());
    if (WaitForSingleObject(stop_.get(), 100) == WAIT_OBJECT_0) return next;
  }
}

void PipeServer::KeepSpareListeners() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_ || waiting_ >= kSpareListeners) return;
    }
    // The instance is opened outside the lock; a few too many listeners in a
    // race end again once their first client has gone.
    pipe_wire::UniqueHandle next = NextInstance();
    if (!next.valid()) return;
    std::lock_guard<std::mutex> guard(lock_);
    AddListenerLocked(std::move(next));
  }
}

bool PipeServer::AwaitClient(HANDLE instance, HANDLE connected) {
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connected;
    const BOOL started = ConnectNamedPipe(instance, &overlapped);
    DWORD ignored = 0;
    const uint32_t error =
        pipe_wire::FinishOverlapped(instance, overlapped, started, stop_.get(), INFINITE, &ignored);
    if (error == ERROR_OPERATION_ABORTED) return false;
    if (error == 0 || error == ERROR_PIPE_CONNECTED) return true;
    // The client came and went before we saw it: use the instance again.
    DisconnectNamedPipe(instance);
  }
}

void PipeServer::Listen(pipe_wire::UniqueHandle instance, Listener* self) {
  // The thread's events serve each of its clients in turn.
  const pipe_wire::Event connected, readDone, sendDone;
  while (AwaitClient(instance.get(), connected.get())) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      --waiting_;
    }
    // Others wait for the next clients before this one is served, so that
    // the name never goes free and no client finds every instance busy.
    KeepSpareListeners();
    PipeClientSession(instance.get(), stop_.get(), readDone.get(), sendDone.get(), callback_, name_,
                      maxMessageSize_)
        .Serve();
    DisconnectNamedPipe(instance.get());
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || waiting_ >= kIdleListeners) break;
    ++waiting_;
  }
  instance.reset();
  std::lock_guard<std::mutex> guard(lock_);
  self->finished = true;
}
