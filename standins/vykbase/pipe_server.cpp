#include "pipe_server.h"

#include <cstdio>
#include <utility>

#include "pipe_wire.h"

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
  listener_ = std::thread([this, pipe = std::move(first)]() mutable { Listen(std::move(pipe)); });
  return vyk::kS_OK;
}

void PipeServer::Stop() {
  SetEvent(stop_.get());
  if (listener_.joinable()) listener_.join();
  for (Client& client : clients_) {
    if (client.thread.joinable()) client.thread.join();
  }
  clients_.clear();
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

void PipeServer::Listen(pipe_wire::UniqueHandle next) {
  while (next.valid()) {
    pipe_wire::Event connected;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connected.get();
    const BOOL started = ConnectNamedPipe(next.get(), &overlapped);
    DWORD ignored = 0;
    const uint32_t error =
        pipe_wire::FinishOverlapped(next.get(), overlapped, started, stop_.get(), INFINITE, &ignored);
    if (error == ERROR_OPERATION_ABORTED) break;
    if (error != 0 && error != ERROR_PIPE_CONNECTED) {
      // The client came and went before we saw it: use the instance again.
      DisconnectNamedPipe(next.get());
      continue;
    }
    // The next instance exists before this client is served, so that the
    // name never goes free.
    pipe_wire::UniqueHandle connectedPipe = std::move(next);
    next = NextInstance();
    StartClient(std::move(connectedPipe));
    ReapFinishedClients();
  }
}

void PipeServer::StartClient(pipe_wire::UniqueHandle pipe) {
  Client& client = clients_.emplace_back();
  client.session =
      std::make_unique<PipeClientSession>(std::move(pipe), stop_.get(), callback_, name_,
                                          maxMessageSize_);
  PipeClientSession* session = client.session.get();
  client.thread = std::thread([session] { session->Serve(); });
}

void PipeServer::ReapFinishedClients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->session->finished()) {
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}
