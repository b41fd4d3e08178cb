#include "standins/vykbase/pipe_server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "standins/vykbase/pipe_wire.h"

namespace {

constexpr ULONG_PTR kStopKey = 1;
constexpr DWORD kTickMs = 200;
constexpr ULONGLONG kNoDeadline = ~0ull;
// What a read that filled its buffer before the message's end leaves in
// the operation, in case the port reports it as a success.
constexpr ULONG_PTR kStatusBufferOverflow = 0x80000005;

}  // namespace

platform::KernelHandle CreatePipeInstance(const std::wstring& path, bool first,
                                          SECURITY_ATTRIBUTES* security) {
  const DWORD openMode = kPipeOpenMode | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  // The cap on instances is the server's own: the system's is 255 at most.
  return platform::KernelHandle(CreateNamedPipeW(path.c_str(), openMode, kPipeMode,
                                                 PIPE_UNLIMITED_INSTANCES, pipe_wire::kChunkSize,
                                                 pipe_wire::kChunkSize, 0, security));
}

PipeServer::PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize,
                       PipeLimits limits)
    : name_(std::move(name)),
      path_(pipe_wire::kPipePrefix + name_),
      callback_(callback),
      maxMessageSize_(maxMessageSize),
      limits_(limits),
      workers_(limits.maxWorkers) {}

PipeServer::~PipeServer() { Stop(); }

vyk::HResult PipeServer::Start() {
  if (!security_.valid() || stop_.get() == nullptr) return vyk::kE_FAIL;
  port_ = platform::KernelHandle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port_.valid()) return vyk::kE_FAIL;
  platform::KernelHandle first = CreatePipeInstance(path_, true, security_.attributes());
  if (!first.valid()) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot open (error %lu)\n", name_.c_str(), error);
    return static_cast<vyk::HResult>(0x80070000u | (error & 0xFFFFu));
  }
  if (CreateIoCompletionPort(first.get(), port_.get(), 0, 0) == nullptr) return vyk::kE_FAIL;
  try {
    connections_.push_back(new PipeConnection(this, std::move(first)));
    // Clients that come before the I/O thread runs find instances waiting;
    // their completions wait in the port.
    Listen(connections_.front());
    KeepListeners();
    io_ = std::thread([this] { Run(); });
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot start (%s)\n", name_.c_str(), failure.what());
    for (PipeConnection* connection : connections_) delete connection;
    connections_.clear();
    return vyk::kE_FAIL;
  }
  started_ = true;
  return vyk::kS_OK;
}

void PipeServer::Stop() {
  if (!started_) return;
  started_ = false;
  SetEvent(stop_.get());  // ends the answers being sent
  while (!PostQueuedCompletionStatus(port_.get(), 0, kStopKey, nullptr)) Sleep(10);
  // Running requests finish and queued ones are dropped; the I/O thread
  // then disconnects every client and ends.
  workers_.Stop();
  io_.join();
}

void PipeServer::Run() {
  nextTick_ = GetTickCount64() + kTickMs;
  while (!(stopping_ && connections_.empty())) {
    // A failure inside one step (memory, most likely) costs that step only.
    try {
      RunOnce();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "[vykbase] pipe %ls: %s\n", name_.c_str(), failure.what());
    }
  }
}

void PipeServer::RunOnce() {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, kTickMs);
  DWORD error = ok ? 0 : GetLastError();
  if (overlapped != nullptr) {
    if (error == 0 && overlapped->Internal == kStatusBufferOverflow) error = ERROR_MORE_DATA;
    OnCompletion(PipeConnection::OperationOf(overlapped), bytes, error);
  } else if (key == kStopKey && ok) {
    BeginStop();
  } else if (error != WAIT_TIMEOUT) {
    Sleep(kTickMs);  // the port itself failed; try again rather than spin
  }
  if (GetTickCount64() >= nextTick_) {
    nextTick_ = GetTickCount64() + kTickMs;
    Tick();
  }
}

void PipeServer::OnCompletion(PipeOperation* operation, DWORD bytes, DWORD error) {
  PipeConnection* connection = operation->owner;
  operation->pending = false;
  switch (operation->kind) {
    case PipeOperation::Kind::kConnect:
      if (connection->phase == PipeConnection::Phase::kClosing) {
        TryFinish(connection);
      } else if (error == 0 || error == ERROR_PIPE_CONNECTED) {
        OnConnected(connection);
      } else if (error == ERROR_NO_DATA) {
        // The client came and went before we saw it: use the instance again.
        DisconnectNamedPipe(connection->pipe());
        Listen(connection);
      } else {
        connection->broken = true;
        Close(connection, error);
      }
      return;
    case PipeOperation::Kind::kRead:
      OnRead(connection, bytes, error);
      return;
    case PipeOperation::Kind::kServed:
      OnServed(connection);
      return;
  }
}

void PipeServer::BeginStop() {
  stopping_ = true;
  const ConnectionList all = connections_;
  for (PipeConnection* connection : all) Close(connection, ERROR_OPERATION_ABORTED);
}

void PipeServer::Tick() {
  const ULONGLONG now = GetTickCount64();
  const ConnectionList all = connections_;
  for (PipeConnection* connection : all) {
    const bool waitingForRequest = connection->phase == PipeConnection::Phase::kReading ||
                                   connection->phase == PipeConnection::Phase::kAwaitingBudget;
    if (waitingForRequest && !connection->serving && now >= connection->deadline) {
      std::fprintf(stderr,
                   "[vykbase] pipe %ls: client process %lu sent no whole request in %u ms, "
                   "disconnected\n",
                   name_.c_str(), connection->ClientProcessId(), limits_.idleMs);
      Close(connection, WAIT_TIMEOUT);
    }
  }
  RetryAwaitingBudget();
  KeepListeners();
  workers_.Replenish();
}

bool PipeServer::AddInstance() {
  platform::KernelHandle instance = CreatePipeInstance(path_, false, security_.attributes());
  const DWORD error = GetLastError();
  if (instance.valid() && CreateIoCompletionPort(instance.get(), port_.get(), 0, 0) != nullptr) {
    PipeConnection* connection = new PipeConnection(this, std::move(instance));
    try {
      connections_.push_back(connection);
    } catch (...) {
      delete connection;
      throw;
    }
    instanceFailed_ = false;
    Listen(connection);
    return true;
  }
  if (!instanceFailed_) {
    std::fprintf(stderr, "[vykbase] pipe %ls: no next instance (error %lu), %zu open\n",
                 name_.c_str(), instance.valid() ? GetLastError() : error, connections_.size());
  }
  instanceFailed_ = true;
  return false;
}

void PipeServer::KeepListeners() {
  while (!stopping_ && listening_ < kSpareListeners && connections_.size() < limits_.maxInstances) {
    if (!AddInstance()) return;  // tried again at the next tick
  }
}

void PipeServer::SetPhase(PipeConnection* connection, PipeConnection::Phase phase) {
  if (connection->phase == PipeConnection::Phase::kListening) --listening_;
  if (phase == PipeConnection::Phase::kListening) ++listening_;
  connection->phase = phase;
}

void PipeServer::Listen(PipeConnection* connection) {
  if (connection->phase != PipeConnection::Phase::kListening) {
    SetPhase(connection, PipeConnection::Phase::kListening);
  }
  connection->connected = false;
  connection->gone = false;
  connection->endError = 0;
  connection->connect.overlapped = {};
  const BOOL started = ConnectNamedPipe(connection->pipe(), &connection->connect.overlapped);
  const DWORD error = started ? 0 : GetLastError();
  if (started || error == ERROR_IO_PENDING) {
    connection->connect.pending = true;
  } else if (error == ERROR_PIPE_CONNECTED) {
    OnConnected(connection);  // no completion comes for this one
  } else {
    connection->broken = true;
    Close(connection, error);
  }
}

void PipeServer::OnConnected(PipeConnection* connection) {
  SetPhase(connection, PipeConnection::Phase::kReading);
  connection->connected = true;
  connection->deadline = GetTickCount64() + limits_.idleMs;
  callback_->OnClientConnected(connection);
  StartRead(connection);
  KeepListeners();
}

void PipeServer::StartRead(PipeConnection* connection) {
  connection->received = 0;
  connection->messageComplete = false;
  try {
    connection->incoming.assign(kFirstRead, 0);
  } catch (const std::exception&) {
    std::fprintf(stderr, "[vykbase] pipe %ls: no memory for a read, client disconnected\n",
                 name_.c_str());
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  IssueRead(connection);
}

void PipeServer::IssueRead(PipeConnection* connection) {
  connection->read.overlapped = {};
  const DWORD room = static_cast<DWORD>(connection->incoming.size() - connection->received);
  const BOOL started =
      ReadFile(connection->pipe(), connection->incoming.data() + connection->received, room,
               nullptr, &connection->read.overlapped);
  const DWORD error = started ? 0 : GetLastError();
  // Every outcome but an error of the call itself queues a completion.
  if (started || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
    connection->read.pending = true;
  } else {
    Close(connection, error);
  }
}

void PipeServer::OnRead(PipeConnection* connection, DWORD bytes, DWORD error) {
  if (connection->phase == PipeConnection::Phase::kClosing) {
    TryFinish(connection);
    return;
  }
  connection->received += bytes;
  if (error == 0) {
    connection->messageComplete = true;
    if (!connection->serving) Dispatch(connection);
  } else if (error == ERROR_MORE_DATA) {
    // While a request of this client is served its next one waits.
    if (!connection->serving) ContinueRead(connection);
  } else {
    Close(connection, error);
  }
}

void PipeServer::ContinueRead(PipeConnection* connection) {
  DWORD left = 0;
  const bool told =
      PeekNamedPipe(connection->pipe(), nullptr, 0, nullptr, nullptr, &left) && left > 0;
  const size_t size = connection->received + (told ? left : pipe_wire::kChunkSize);
  if (size > maxMessageSize_) {
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: client process %lu sent more than %zu bytes, disconnected\n",
                 name_.c_str(), connection->ClientProcessId(), maxMessageSize_);
    Close(connection, ERROR_MESSAGE_EXCEEDS_MAX_SIZE);
    return;
  }
  const size_t budgeted = size > kUnbudgetedBytes ? size - kUnbudgetedBytes : 0;
  const size_t more =
      budgeted > connection->incomingReserved ? budgeted - connection->incomingReserved : 0;
  if (budgetUsed_ + more > limits_.messageBudget) {
    // Not read on: the client's write waits until others have been served,
    // or until its idle limit passes.
    SetPhase(connection, PipeConnection::Phase::kAwaitingBudget);
    return;
  }
  try {
    connection->incoming.resize(size);
  } catch (const std::exception&) {
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: no memory for a message of %zu bytes from client process "
                 "%lu, disconnected\n",
                 name_.c_str(), size, connection->ClientProcessId());
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  budgetUsed_ += more;
  connection->incomingReserved += more;
  SetPhase(connection, PipeConnection::Phase::kReading);
  IssueRead(connection);
}

void PipeServer::RetryAwaitingBudget() {
  const ConnectionList all = connections_;
  for (PipeConnection* connection : all) {
    if (connection->phase == PipeConnection::Phase::kAwaitingBudget && !connection->serving) {
      ContinueRead(connection);
    }
  }
}

void PipeServer::ReleaseBudget(size_t* reserved) {
  budgetUsed_ -= std::min(budgetUsed_, *reserved);
  *reserved = 0;
}

void PipeServer::Dispatch(PipeConnection* connection) {
  if (connection->received < pipe_wire::kCodeSize) {
    Close(connection, ERROR_INVALID_DATA);
    return;
  }
  connection->incoming.resize(connection->received);
  connection->request.swap(connection->incoming);
  connection->requestReserved = connection->incomingReserved;
  connection->incomingReserved = 0;
  connection->serving = true;
  if (!workers_.Submit(&PipeServer::Serve, connection)) {
    connection->serving = false;
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  connection->deadline = kNoDeadline;
  // The next read also tells at once when the client goes away.
  StartRead(connection);
}

void PipeServer::Serve(void* context) {
  auto* connection = static_cast<PipeConnection*>(context);
  PipeServer* server = connection->server;
  // A request whose client has gone is not worth running.
  if (!connection->gone.load()) {
    const std::vector<unsigned char>& message = connection->request;
    const uint32_t size = static_cast<uint32_t>(message.size() - pipe_wire::kCodeSize);
    server->callback_->OnClientRequest(connection, pipe_wire::LoadCode(message.data()),
                                       size != 0 ? message.data() + pipe_wire::kCodeSize : nullptr,
                                       size);
  }
  connection->served.overlapped = {};
  while (!PostQueuedCompletionStatus(server->port_.get(), 0, 0, &connection->served.overlapped)) {
    Sleep(10);
  }
}

void PipeServer::OnServed(PipeConnection* connection) {
  connection->serving = false;
  ReleaseBudget(&connection->requestReserved);
  std::vector<unsigned char>().swap(connection->request);
  if (connection->phase == PipeConnection::Phase::kClosing) {
    TryFinish(connection);
    RetryAwaitingBudget();
    return;
  }
  if (connection->gone.load()) {
    Close(connection, ERROR_BROKEN_PIPE);
    RetryAwaitingBudget();
    return;
  }
  connection->deadline = GetTickCount64() + limits_.idleMs;
  if (connection->messageComplete) {
    Dispatch(connection);
  } else if (!connection->read.pending && connection->received != 0) {
    ContinueRead(connection);  // a long message waited behind the served one
  }
  RetryAwaitingBudget();
}

void PipeServer::Close(PipeConnection* connection, DWORD error) {
  if (connection->phase == PipeConnection::Phase::kClosing) return;
  SetPhase(connection, PipeConnection::Phase::kClosing);
  connection->gone = true;
  connection->endError = static_cast<int32_t>(error);
  if (connection->connect.pending || connection->read.pending) {
    CancelIoEx(connection->pipe(), nullptr);
  }
  TryFinish(connection);
}

void PipeServer::TryFinish(PipeConnection* connection) {
  if (connection->connect.pending || connection->read.pending || connection->serving) return;
  ReleaseBudget(&connection->incomingReserved);
  std::vector<unsigned char>().swap(connection->incoming);
  if (connection->connected) {
    connection->connected = false;
    const int32_t error = connection->endError;
    if (error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED && error != WAIT_TIMEOUT &&
        error != ERROR_MESSAGE_EXCEEDS_MAX_SIZE) {
      std::fprintf(stderr, "[vykbase] pipe %ls: client process %lu left (error %d)\n",
                   name_.c_str(), connection->ClientProcessId(), error);
    }
    callback_->OnClientDisconnected(connection, error);
  }
  DisconnectNamedPipe(connection->pipe());
  if (!stopping_ && !connection->broken && listening_ < kIdleListeners) {
    Listen(connection);
  } else {
    Destroy(connection);
  }
}

void PipeServer::Destroy(PipeConnection* connection) {
  const auto found = std::find(connections_.begin(), connections_.end(), connection);
  if (found != connections_.end()) {
    *found = connections_.back();
    connections_.pop_back();
  }
  delete connection;
}
