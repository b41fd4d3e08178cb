#include "standins/vykbase/pipe_server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "standins/vykbase/log_request.h"
#include "standins/vykbase/pipe_failure_log.h"
#include "standins/vykbase/pipe_wire.h"
#include "standins/vykbase/request_allocation_faults.h"
#include "standins/vykbase/system_object_faults.h"

namespace {

constexpr ULONG_PTR kStopKey = 1;
// Budget came free, or a connection went while stopping: the leading worker
// looks again.
constexpr ULONG_PTR kLookAgainKey = 2;
constexpr DWORD kTickMs = 200;
// What a read that filled its buffer before the message's end leaves in
// the operation, in case the port reports it as a success.
constexpr ULONG_PTR kStatusBufferOverflow = 0x80000005;

}  // namespace

platform::KernelHandle CreatePipeInstance(const std::wstring& path, bool first,
                                          SECURITY_ATTRIBUTES* security, size_t instances) {
  if (SystemObjectFails(SystemObject::kPipeInstance)) return platform::KernelHandle();
  const DWORD openMode = kPipeOpenMode | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  // The system holds the name to the count of its first instance.
  return platform::KernelHandle(CreateNamedPipeW(
      path.c_str(), openMode, kPipeMode, static_cast<DWORD>(FixedInstanceCount(instances)),
      pipe_wire::kChunkSize, pipe_wire::kChunkSize, 0, security));
}

size_t FixedInstanceCount(size_t wanted) {
  return std::min(std::max<size_t>(wanted, 1), kMostPipeInstances);
}

PipeServer::PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize,
                       PipeLimits limits)
    : name_(std::move(name)),
      path_(pipe_wire::kPipePrefix + name_),
      callback_(callback),
      maxMessageSize_(maxMessageSize),
      limits_(limits),
      workers_(limits.maxWorkers),
      budget_(limits.messageBudget, limits.processShare) {
  limits_.maxInstances = FixedInstanceCount(limits_.maxInstances);
}

PipeServer::~PipeServer() { Stop(); }

vyk::HResult PipeServer::Start() {
  if (!security_.valid() || stop_.get() == nullptr) return vyk::kE_FAIL;
  // Any number of workers may wait on the port: the pool bounds them.
  if (!SystemObjectFails(SystemObject::kCompletionPort)) {
    port_ = platform::KernelHandle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0,
                                                          static_cast<DWORD>(limits_.maxWorkers)));
  }
  if (!port_.valid()) return vyk::kE_FAIL;
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that another process
  // serves already, where the system enforces it (Wine does not): an
  // instance of the name, listening or busy, tells so either way.
  if (WaitNamedPipeW(path_.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: the name is taken: another process serves a pipe of this "
                 "name, so this one is not opened\n",
                 name_.c_str());
    return static_cast<vyk::HResult>(0x80070000u | ERROR_ALREADY_EXISTS);
  }
  platform::KernelHandle first =
      CreatePipeInstance(path_, true, security_.attributes(), limits_.maxInstances);
  if (!first.valid()) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot open (error %lu)\n", name_.c_str(), error);
    return static_cast<vyk::HResult>(0x80070000u | (error & 0xFFFFu));
  }
  // Every instance of the fixed count is made now and kept: with all of
  // them the host's, another process's CreateNamedPipe of the name fails
  // (ERROR_PIPE_BUSY), so that no client reaches an instance of another.
  // One that the system cannot give now is made at a later tick.
  DWORD error = 0;
  try {
    if (AddToPort(std::move(first), &error) == nullptr) return vyk::kE_FAIL;
    while (connections_.size() < limits_.maxInstances && MakeInstance(&error) != nullptr) {
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot start (%s)\n", name_.c_str(), failure.what());
    DestroyAll();
    return vyk::kE_FAIL;
  }
  if (connections_.size() < limits_.maxInstances) {
    if (error == ERROR_PIPE_BUSY) {
      // Another process made instances of the name beside the first.
      std::fprintf(stderr,
                   "[vykbase] pipe %ls: the name is taken: another process holds instances of "
                   "it, %zu of its %zu are this one's, so it is not opened\n",
                   name_.c_str(), connections_.size(), limits_.maxInstances);
      DestroyAll();
      return static_cast<vyk::HResult>(0x80070000u | ERROR_ALREADY_EXISTS);
    }
    NoNextInstance(error);
  }
  // Clients that come before a worker runs find instances waiting; their
  // completions wait in the port.
  for (PipeConnection* connection : ConnectionList(connections_)) Listen(connection);
  if (!workers_.Start(&PipeServer::Lead, this)) {
    std::fprintf(stderr, "[vykbase] pipe %ls: cannot start (no thread)\n", name_.c_str());
    DestroyAll();
    return vyk::kE_FAIL;
  }
  started_ = true;
  return vyk::kS_OK;
}

PipeConnection* PipeServer::MakeInstance(DWORD* error) {
  platform::KernelHandle instance =
      CreatePipeInstance(path_, false, security_.attributes(), limits_.maxInstances);
  *error = GetLastError();
  return instance.valid() ? AddToPort(std::move(instance), error) : nullptr;
}

void PipeServer::NoNextInstance(DWORD error) {
  const SlimGuard guard(lock_);
  if (!instanceFailed_) {
    std::fprintf(stderr, "[vykbase] pipe %ls: no next instance (error %lu), %zu open\n",
                 name_.c_str(), error, connections_.size());
  }
  instanceFailed_ = true;
}

PipeConnection* PipeServer::AddToPort(platform::KernelHandle instance, DWORD* error) {
  if (SystemObjectFails(SystemObject::kCompletionPort) ||
      CreateIoCompletionPort(instance.get(), port_.get(), 0, 0) == nullptr) {
    *error = GetLastError();
    return nullptr;
  }
  auto* connection = new PipeConnection(this, std::move(instance), stop_.get(), limits_.sendMs);
  const SlimGuard guard(lock_);
  try {
    connections_.push_back(connection);
  } catch (...) {
    delete connection;
    throw;
  }
  return connection;
}

void PipeServer::DestroyAll() {
  for (PipeConnection* connection : connections_) delete connection;
  connections_.clear();
}

void PipeServer::Stop() {
  if (!started_) return;
  started_ = false;
  stopRequested_ = true;
  SetEvent(stop_.get());  // ends the answers being sent and the workers' waits
  Post(kStopKey);
  // Running requests finish; the leading worker then disconnects every
  // client and the workers end.
  workers_.Stop();
}

void PipeServer::Post(ULONG_PTR key, OVERLAPPED* overlapped) {
  while (!PostQueuedCompletionStatus(port_.get(), 0, key, overlapped)) Sleep(10);
}

// --- the leading worker: the completion port ---

bool PipeServer::Lead(void* server, PipeWork* work) {
  auto* self = static_cast<PipeServer*>(server);
  // A failure inside one step (memory, most likely) costs that step only.
  try {
    return self->LeadOnce(work);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "[vykbase] pipe %ls: %s\n", self->name_.c_str(), failure.what());
    return true;
  }
}

bool PipeServer::LeadOnce(PipeWork* work) {
  if (stopping_) {
    const SlimGuard guard(lock_);
    if (connections_.empty()) return false;
  }
  const ULONGLONG now = GetTickCount64();
  if (nextTick_ == 0) nextTick_ = now + kTickMs;
  const DWORD wait = now >= nextTick_ ? 0 : static_cast<DWORD>(nextTick_ - now);
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, wait);
  DWORD error = ok ? 0 : GetLastError();
  if (overlapped != nullptr) {
    if (error == 0 && overlapped->Internal == kStatusBufferOverflow) error = ERROR_MORE_DATA;
    OnCompletion(overlapped, bytes, error, work);
  } else if (key == kStopKey && ok) {
    BeginStop();
  } else if (key == kLookAgainKey && ok) {
    RetryAwaitingBudget();
  } else if (error != WAIT_TIMEOUT) {
    Sleep(kTickMs);  // the port itself failed; try again rather than spin
  }
  if (GetTickCount64() >= nextTick_) {
    nextTick_ = GetTickCount64() + kTickMs;
    Tick();
  }
  return true;
}

void PipeServer::OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error, PipeWork* work) {
  PipeConnection::Operation operation = PipeConnection::Operation::kConnect;
  PipeConnection* connection = PipeConnection::Completed(overlapped, &operation);
  const bool closing = PhaseOf(connection) == PipeConnection::Phase::kClosing;
  bool serve = false;
  switch (operation) {
    case PipeConnection::Operation::kConnect:
      if (closing) {
        TryFinish(connection);
      } else if (error == 0 || error == ERROR_PIPE_CONNECTED) {
        serve = OnConnected(connection);
      } else if (error == ERROR_NO_DATA) {
        // The client came and went before we saw it: use the instance again.
        DisconnectNamedPipe(connection->pipe());
        Listen(connection);
      } else {
        connection->Break();
        Close(connection, error);
      }
      break;
    case PipeConnection::Operation::kRead:
      if (closing) {
        TryFinish(connection);
      } else {
        serve = OnRead(connection, bytes, error);
      }
      break;
  }
  if (serve) *work = PipeWork{&PipeServer::ServeWork, connection};
}

void PipeServer::BeginStop() {
  ConnectionList waiting;
  {
    // Under the lock: from here no worker hands a client to the port.
    const SlimGuard guard(lock_);
    stopping_ = true;
    for (PipeConnection* connection : connections_) {
      // A serving worker ends its client itself, seeing the stop event; a
      // client being closed is its closer's, who may free it any moment.
      // The others are claimed here, under the same lock, so that no
      // serving worker closes and frees one before it is ended below.
      const PipeConnection::Phase phase = connection->phase();
      if (phase == PipeConnection::Phase::kServing || phase == PipeConnection::Phase::kClosing)
        continue;
      SetPhaseLocked(connection, PipeConnection::Phase::kClosing);
      waiting.push_back(connection);
    }
  }
  for (PipeConnection* connection : waiting) EndClaimed(connection, ERROR_OPERATION_ABORTED);
}

void PipeServer::Tick() {
  const ULONGLONG now = GetTickCount64();
  ConnectionList expired, abandoning;
  {
    const SlimGuard guard(lock_);
    for (PipeConnection* connection : connections_) {
      const bool waitingForRequest = connection->phase() == PipeConnection::Phase::kReading ||
                                     connection->phase() == PipeConnection::Phase::kAwaitingBudget;
      if (!waitingForRequest) continue;
      if (now >= connection->deadline()) {
        expired.push_back(connection);
      } else if (connection->messageStarted()) {
        abandoning.push_back(connection);
      }
    }
  }
  for (PipeConnection* connection : abandoning) {
    if (!connection->Abandoned(kStalledTicks)) continue;
    // Its bytes go back to the budget at once, not at the message limit.
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: client process %lu abandoned a message after %zu bytes, "
                 "disconnected\n",
                 name_.c_str(), connection->clientProcess(), connection->received());
    Close(connection, ERROR_OPERATION_ABORTED);
  }
  for (PipeConnection* connection : expired) {
    if (connection->messageStarted() && PhaseOf(connection) == PipeConnection::Phase::kReading) {
      std::fprintf(stderr,
                   "[vykbase] pipe %ls: client process %lu did not complete a message within "
                   "%u ms of its first bytes, disconnected\n",
                   name_.c_str(), connection->clientProcess(), limits_.messageMs);
      Close(connection, WAIT_TIMEOUT);
    } else {
      EndIdle(connection);
    }
  }
  RetryAwaitingBudget();
  KeepInstances();
  MakeRoom();
}

// --- instances and the connections waiting on the port ---

bool PipeServer::AddInstance() {
  DWORD error = 0;
  PipeConnection* connection = MakeInstance(&error);
  if (connection == nullptr) {
    NoNextInstance(error);
    return false;
  }
  {
    const SlimGuard guard(lock_);
    instanceFailed_ = false;
  }
  Listen(connection);
  return true;
}

void PipeServer::KeepInstances() {
  for (;;) {
    {
      const SlimGuard guard(lock_);
      if (stopping_ || connections_.size() >= limits_.maxInstances) return;
    }
    if (!AddInstance()) return;  // tried again at the next tick
  }
}

PipeConnection::Phase PipeServer::PhaseOf(PipeConnection* connection) {
  const SlimGuard guard(lock_);
  return connection->phase();
}

void PipeServer::SetPhaseLocked(PipeConnection* connection, PipeConnection::Phase phase) {
  if (connection->MoveTo(phase) == PipeConnection::Phase::kListening) --listening_;
  if (phase == PipeConnection::Phase::kListening) ++listening_;
}

void PipeServer::SetPhase(PipeConnection* connection, PipeConnection::Phase phase) {
  const SlimGuard guard(lock_);
  SetPhaseLocked(connection, phase);
}

void PipeServer::Listen(PipeConnection* connection) {
  DWORD error = 0;
  {
    // The completion may be taken by the leading worker at once: it reads
    // the phase under the lock, after this. Once the server stops, no
    // instance listens again.
    const SlimGuard guard(lock_);
    if (stopping_) {
      error = ERROR_OPERATION_ABORTED;
    } else {
      SetPhaseLocked(connection, PipeConnection::Phase::kListening);
      error = connection->StartConnect();
    }
  }
  // Pending, the instance is the port's: it is not touched here again.
  if (error == 0) return;
  if (error == ERROR_PIPE_CONNECTED) {
    // No completion comes for this one: the leading worker gets it as one.
    Post(0, connection->ConnectedAtOnce());
  } else if (error == ERROR_OPERATION_ABORTED) {
    Destroy(connection);
  } else {
    connection->Break();
    Close(connection, error);
  }
}

bool PipeServer::AdmitProcess(PipeConnection* connection) {
  const unsigned long process = connection->clientProcess();
  size_t held = 0;
  {
    const SlimGuard guard(lock_);
    for (const PipeConnection* other : connections_) {
      held += other->connected() && other->clientProcess() == process &&
              other->phase() != PipeConnection::Phase::kClosing;
    }
    if (held < limits_.maxPerProcess) return true;
    // One line per run of refusals of one process, not one per attempt.
    const ULONGLONG now = GetTickCount64();
    if (process == refusedProcess_ && now < refusalLoggedAt_ + kRefusalLogMs) return false;
    refusedProcess_ = process;
    refusalLoggedAt_ = now;
  }
  std::fprintf(stderr,
               "[vykbase] pipe %ls: client process %lu holds %zu connections, the most one "
               "process may; its further connections are refused\n",
               name_.c_str(), process, held);
  return false;
}

void PipeServer::MakeRoom() {
  PipeConnection* longest = nullptr;
  {
    const SlimGuard guard(lock_);
    if (stopping_ || listening_ > 0 || connections_.size() < limits_.maxInstances) return;
    // Only a client that waits on the port with no byte of a message read
    // may give way: never one mid-message or being served, nor one that
    // has just come or been answered (its next request may be under way).
    const ULONGLONG now = GetTickCount64();
    for (PipeConnection* connection : connections_) {
      if (connection->phase() != PipeConnection::Phase::kReading ||
          !connection->IdleFor(now, kGiveWayAfterMs)) {
        continue;
      }
      if (longest == nullptr || connection->idleSince() < longest->idleSince()) {
        longest = connection;
      }
    }
  }
  if (longest == nullptr) return;
  // Its request on its way: looked at again at the next tick.
  if (longest->RequestWaiting()) return;
  std::fprintf(stderr,
               "[vykbase] pipe %ls: all %zu instances in use; client process %lu, idle for "
               "%llu ms, gives way to a new client\n",
               name_.c_str(), limits_.maxInstances, longest->clientProcess(),
               static_cast<unsigned long long>(GetTickCount64() - longest->idleSince()));
  Close(longest, ERROR_PIPE_BUSY);
}

bool PipeServer::OnConnected(PipeConnection* connection) {
  connection->ReadClientProcess();
  if (!AdmitProcess(connection)) {
    // Never announced to the callback: the instance listens again.
    Close(connection, ERROR_PIPE_BUSY);
    return false;
  }
  connection->OnConnected(GetTickCount64(), limits_.idleMs);
  callback_->OnClientConnected(connection);
  // A worker that is idle serves the client from its first request on; else
  // the request comes through the port.
  const bool serve =
      !stopping_ && workers_.HasIdleWorker() && connection->ServingEvent() != nullptr;
  if (serve) {
    connection->ServeFromFirstRequest();
    SetPhase(connection, PipeConnection::Phase::kServing);
  } else {
    StartRead(connection);
  }
  MakeRoom();
  return serve;
}

bool PipeServer::NewReadBuffer(PipeConnection* connection) {
  if (connection->NewReadBuffer()) return true;
  std::fprintf(stderr, "[vykbase] pipe %ls: no memory for a read, client disconnected\n",
               name_.c_str());
  return false;
}

void PipeServer::StartRead(PipeConnection* connection) {
  if (!NewReadBuffer(connection)) {
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  IssueRead(connection);
}

void PipeServer::IssueRead(PipeConnection* connection) {
  DWORD error = ERROR_OPERATION_ABORTED;
  {
    // As in Listen: the phase is set before the completion can be taken.
    // A serving worker hands no client to the port once the server stops:
    // the leading worker has closed the port's clients already.
    const SlimGuard guard(lock_);
    if (!(stopping_ && connection->phase() == PipeConnection::Phase::kServing)) {
      error = connection->StartPortRead();
      if (error == 0) {
        SetPhaseLocked(connection, PipeConnection::Phase::kReading);
        return;
      }
    }
  }
  Close(connection, error);
}

bool PipeServer::OnRead(PipeConnection* connection, DWORD bytes, DWORD error) {
  connection->AddReceived(bytes);
  if (error == 0) {
    if (!MessageAsAnnounced(connection)) return false;
    connection->MarkWhole();
    return Dispatch(connection);
  }
  if (error == ERROR_MORE_DATA) {
    connection->StartMessageClock(GetTickCount64(), limits_.messageMs);
    ContinueRead(connection);
  } else {
    Close(connection, error);
  }
  return false;
}

void PipeServer::ContinueRead(PipeConnection* connection) {
  // Time spent waiting for the budget is the server's, not the client's:
  // the message limit starts again once reading goes on.
  const bool resumed = PhaseOf(connection) == PipeConnection::Phase::kAwaitingBudget;
  const size_t size = connection->NextMessageSize();
  if (size > maxMessageSize_) {
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: client process %lu sent more than %zu bytes, disconnected\n",
                 name_.c_str(), connection->ClientProcessId(), maxMessageSize_);
    Close(connection, ERROR_MESSAGE_EXCEEDS_MAX_SIZE);
    return;
  }
  const size_t more = connection->BudgetWanted(size, kUnbudgetedBytes);
  const MessageBudget::Outcome taken = TakeBudget(connection, more);
  if (taken == MessageBudget::Outcome::kNeverFits) {
    LogPipeFailure(
        L"pipe %ls: client process %lu sent a message of %zu bytes, more than the %zu MiB of "
        L"the message budget that one process may hold, disconnected",
        name_.c_str(), connection->clientProcess(), size, limits_.processShare >> 20);
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  if (taken != MessageBudget::Outcome::kTaken) {
    // Not read on: the client's write waits until others have been served,
    // or until its idle limit passes.
    if (!resumed) connection->SetDeadline(GetTickCount64() + limits_.idleMs);
    SetPhase(connection, PipeConnection::Phase::kAwaitingBudget);
    return;
  }
  if (resumed) connection->SetDeadline(GetTickCount64() + limits_.messageMs);
  if (!connection->Grow(size, more)) {
    std::fprintf(stderr,
                 "[vykbase] pipe %ls: no memory for a message of %zu bytes from client process "
                 "%lu, disconnected\n",
                 name_.c_str(), size, connection->ClientProcessId());
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  IssueRead(connection);
}

bool PipeServer::MessageAsAnnounced(PipeConnection* connection) {
  if (connection->AsAnnounced()) return true;
  // The client cancelled its write: what came after is another message.
  std::fprintf(stderr,
               "[vykbase] pipe %ls: client process %lu ended a message of %zu bytes after %zu, "
               "disconnected\n",
               name_.c_str(), connection->clientProcess(), connection->announced(),
               connection->received());
  Close(connection, ERROR_INVALID_DATA);
  return false;
}

void PipeServer::RetryAwaitingBudget() {
  ConnectionList awaiting;
  {
    const SlimGuard guard(lock_);
    for (PipeConnection* connection : connections_) {
      if (connection->phase() == PipeConnection::Phase::kAwaitingBudget) {
        awaiting.push_back(connection);
      }
    }
  }
  for (PipeConnection* connection : awaiting) ContinueRead(connection);
}

PipeServer::MessageBudget::Outcome PipeServer::TakeBudget(PipeConnection* connection,
                                                          size_t bytes) {
  const unsigned long process = connection->clientProcess();
  size_t held = 0;
  {
    const SlimGuard guard(lock_);
    const MessageBudget::Outcome taken = budget_.Take(bytes, process);
    if (taken != MessageBudget::Outcome::kOverShare ||
        !budget_.Report(process, GetTickCount64())) {
      return taken;
    }
    held = budget_.heldBy(process);
  }
  // Its message waits until its own others have been served.
  LogPipeFailure(
      L"pipe %ls: message budget refused to client process %lu: it holds %zu bytes of its %zu "
      L"MiB share; its message waits for %zu bytes more",
      name_.c_str(), process, held, limits_.processShare >> 20, bytes);
  return MessageBudget::Outcome::kOverShare;
}

void PipeServer::ReleaseBudget(PipeConnection* connection, size_t reserved) {
  if (reserved == 0) return;
  {
    const SlimGuard guard(lock_);
    budget_.Give(reserved, connection->clientProcess());
  }
  Post(kLookAgainKey);  // a client may be waiting for it
}

bool PipeServer::Dispatch(PipeConnection* connection) {
  if (connection->received() < pipe_wire::kCodeSize) {
    Close(connection, ERROR_INVALID_DATA);
    return false;
  }
  if (connection->ServingEvent() == nullptr) {
    std::fprintf(stderr, "[vykbase] pipe %ls: no event to serve client process %lu (error %lu)\n",
                 name_.c_str(), connection->ClientProcessId(), GetLastError());
    Close(connection, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SetPhase(connection, PipeConnection::Phase::kServing);
  return true;
}

// --- the serving worker ---

void PipeServer::ServeWork(void* context) {
  auto* connection = static_cast<PipeConnection*>(context);
  PipeServer* server = connection->server();
  try {
    server->Serve(connection);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "[vykbase] pipe %ls: %s\n", server->name_.c_str(), failure.what());
    server->Close(connection, ERROR_NOT_ENOUGH_MEMORY);
  }
}

void PipeServer::Serve(PipeConnection* connection) {
  bool whole = connection->whole();
  bool queued = whole;
  DWORD error = 0;
  if (!whole && !StartServingRead(connection, &error)) {
    Close(connection, error);
    return;
  }
  for (;;) {
    // A client that keeps sending at once is never waited for: the stop is
    // looked for here too.
    if (stopRequested_) {
      Close(connection, ERROR_OPERATION_ABORTED);
      return;
    }
    if (!whole) {
      switch (AwaitRequest(connection)) {
        case Awaited::kWhole:
          break;
        case Awaited::kLonger:
          ContinueRead(connection);  // the rest comes through the port
          return;
        case Awaited::kQuiet:
          WaitOnPort(connection);
          return;
        case Awaited::kEnded:
          return;
      }
    }
    // Only a request that was whole before this worker came for it came
    // through the port.
    if (!RunRequest(connection, queued)) return;
    // Messages left unanswered, sent faster than the worker lingers, keep
    // the client here, out of the leading worker's sight: its idle limit is
    // looked at here too.
    if (GetTickCount64() >= connection->deadline()) {
      EndIdle(connection);
      return;
    }
    whole = false;
    queued = false;
  }
}

bool PipeServer::StartServingRead(PipeConnection* connection, DWORD* error) {
  if (!NewReadBuffer(connection)) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  return connection->StartServingRead(error);
}

PipeServer::Awaited PipeServer::AwaitRequest(PipeConnection* connection) {
  DWORD waited = WAIT_OBJECT_0;
  const DWORD error = connection->AwaitServingRead(stop_.get(), kLingerMs, &waited);
  if (error == ERROR_OPERATION_ABORTED && waited != WAIT_OBJECT_0) {
    if (waited == WAIT_TIMEOUT && !stopping_) return Awaited::kQuiet;
    Close(connection, ERROR_OPERATION_ABORTED);
    return Awaited::kEnded;
  }
  // Read in full even if the wait ended first.
  if (error == 0) {
    connection->MarkWhole();
    return Awaited::kWhole;
  }
  if (error == ERROR_MORE_DATA) {
    connection->StartMessageClock(GetTickCount64(), limits_.messageMs);
    return Awaited::kLonger;
  }
  Close(connection, error);
  return Awaited::kEnded;
}

bool PipeServer::RunRequest(PipeConnection* connection, bool queued) {
  if (connection->received() < pipe_wire::kCodeSize) {
    Close(connection, ERROR_INVALID_DATA);
    return false;
  }
  connection->TakeRequest();
  // A request that waited in the port may have outlived its client: the
  // next read goes first then, failing at once for a client that has gone,
  // whose request is then not run. A request read the moment it came has
  // its client there; its next read follows the answer, which then goes
  // out one call into the kernel sooner.
  DWORD early = 0;
  if (queued && !StartServingRead(connection, &early)) connection->Drop();
  connection->ExpectAnswer();
  if (!connection->gone()) {
    const uint32_t size = connection->requestSize();
    const unsigned char* data = connection->requestData();
    // The log's lines written while the request runs carry its id.
    const ScopedLogRequest tagged(data, size);
    RequestAllocationFaults faults(data, size);
    callback_->OnClientRequest(connection, connection->requestCode(), data, size);
  }
  ReleaseBudget(connection, connection->DropRequest());
  if (!queued && !connection->gone() && !StartServingRead(connection, &early)) connection->Drop();
  if (connection->gone()) {
    Close(connection, early != 0 ? early : ERROR_BROKEN_PIPE);
    return false;
  }
  connection->Served(GetTickCount64(), limits_.idleMs);
  return true;
}

void PipeServer::WaitOnPort(PipeConnection* connection) {
  // The cancelled read took nothing: a read of the port's takes its place.
  StartRead(connection);
}

// --- ending a client ---

void PipeServer::EndIdle(PipeConnection* connection) {
  std::fprintf(stderr,
               "[vykbase] pipe %ls: client process %lu sent no whole request in %u ms, "
               "disconnected\n",
               name_.c_str(), connection->clientProcess(), limits_.idleMs);
  Close(connection, WAIT_TIMEOUT);
}

void PipeServer::Close(PipeConnection* connection, DWORD error) {
  {
    // The first to close it finishes it; a second caller leaves it alone.
    const SlimGuard guard(lock_);
    if (connection->phase() == PipeConnection::Phase::kClosing) return;
    SetPhaseLocked(connection, PipeConnection::Phase::kClosing);
  }
  EndClaimed(connection, error);
}

void PipeServer::EndClaimed(PipeConnection* connection, DWORD error) {
  connection->EndWith(error);
  connection->CancelServingRead();
  connection->CancelPortOperations();
  TryFinish(connection);
}

void PipeServer::TryFinish(PipeConnection* connection) {
  if (connection->PortOperationPending()) return;
  ReleaseBudget(connection, connection->DropMessage());
  if (connection->TakeConnected()) {
    const int32_t error = connection->endError();
    if (error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED && error != WAIT_TIMEOUT &&
        error != ERROR_MESSAGE_EXCEEDS_MAX_SIZE && error != ERROR_PIPE_BUSY) {
      std::fprintf(stderr, "[vykbase] pipe %ls: client process %lu left (error %d)\n",
                   name_.c_str(), connection->ClientProcessId(), error);
    }
    callback_->OnClientDisconnected(connection, error);
  }
  DisconnectNamedPipe(connection->pipe());
  // An instance waiting for its next client holds its pipe alone.
  connection->DropEvents();
  if (!stopping_ && !connection->broken()) {
    Listen(connection);
  } else {
    Destroy(connection);
  }
}

void PipeServer::Destroy(PipeConnection* connection) {
  {
    const SlimGuard guard(lock_);
    SetPhaseLocked(connection, PipeConnection::Phase::kClosing);
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found != connections_.end()) {
      *found = connections_.back();
      connections_.pop_back();
    }
  }
  delete connection;
  if (stopping_) Post(kLookAgainKey);  // the leading worker may be waiting for the last
}
