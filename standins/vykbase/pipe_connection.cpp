#include "standins/vykbase/pipe_connection.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_wire.h"
#include "standins/vykbase/system_object_faults.h"

PipeConnection::PipeConnection(PipeServer* server, platform::KernelHandle pipe, HANDLE stop,
                               DWORD sendMs)
    : server_(server), pipe_(std::move(pipe)), stop_(stop), sendMs_(sendMs) {
  for (PortOperation* operation : {&connect_, &read_}) operation->owner = this;
  connect_.kind = Operation::kConnect;
  read_.kind = Operation::kRead;
}

PipeConnection::~PipeConnection() = default;

vyk::HResult VYK_STDCALL PipeConnection::QueryInterface(const vyk::Guid* id, void** out) {
  if (vyk::SameGuid(*id, IID_ISafePipeClientProcess)) {
    AddRef();
    *out = static_cast<ISafePipeClientProcess*>(this);
    return vyk::kS_OK;
  }
  if (!vyk::SameGuid(*id, IID_ISmartUnknown)) return vyk::kE_NOINTERFACE;
  *out = static_cast<ISafePipeSession*>(this);
  return vyk::kS_OK;
}

bool VYK_STDCALL PipeConnection::Send(uint32_t code, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return false;
  if (gone_.load()) return false;
  const SlimGuard guard(sendLock_);
  if (!sendEvent_.valid() && !SystemObjectFails(SystemObject::kEvent)) {
    sendEvent_ = platform::NewEvent();
  }
  if (!sendEvent_.valid()) {
    std::fprintf(stderr, "[vykbase] pipe: no event for an answer (error %lu)\n", GetLastError());
    gone_ = true;
    return false;
  }
  // The worker waits for the write itself.
  const HANDLE untracked = UntrackedByPort(sendEvent_.get());
  uint32_t error = 0;
  try {
    error = pipe_wire::WriteMessage(pipe_.get(), stop_, sendMs_, code, data, size, untracked);
  } catch (const std::exception&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (error == 0) {
    answered_ = true;
    return true;
  }
  if (error == WAIT_TIMEOUT) {
    std::fprintf(stderr,
                 "[vykbase] pipe: client process %lu took no answer in %lu ms, disconnected\n",
                 ClientProcessId(), sendMs_);
  }
  gone_ = true;
  return false;
}

unsigned long PipeConnection::ClientProcessId() const {
  ULONG processId = 0;
  GetNamedPipeClientProcessId(pipe_.get(), &processId);
  return processId;
}

// --- the operations whose completions go to the port ---

PipeConnection* PipeConnection::Completed(OVERLAPPED* overlapped, Operation* operation) {
  auto* done = reinterpret_cast<PortOperation*>(overlapped);
  done->pending = false;
  *operation = done->kind;
  return done->owner;
}

void PipeConnection::CancelPortOperations() {
  if (PortOperationPending()) CancelIoEx(pipe_.get(), nullptr);
}

DWORD PipeConnection::StartConnect() {
  connected_ = false;
  gone_ = false;
  endError_ = 0;
  connect_.overlapped = {};
  connect_.pending = true;
  const BOOL started = ConnectNamedPipe(pipe_.get(), &connect_.overlapped);
  const DWORD error = started ? 0 : GetLastError();
  if (started || error == ERROR_IO_PENDING) return 0;
  connect_.pending = false;
  return error;
}

OVERLAPPED* PipeConnection::ConnectedAtOnce() {
  connect_.pending = true;
  return &connect_.overlapped;
}

DWORD PipeConnection::StartPortRead() {
  read_.overlapped = {};
  read_.pending = true;
  // A long message is read in pieces, so that a read that stays pending
  // with nothing of its message left in the pipe is a write that the
  // client cancelled, not one still being copied.
  const DWORD room = static_cast<DWORD>(std::min(incoming_.size() - received_, kReadPiece));
  const BOOL started =
      ReadFile(pipe_.get(), incoming_.data() + received_, room, nullptr, &read_.overlapped);
  const DWORD error = started ? 0 : GetLastError();
  // Every outcome but an error of the call itself queues a completion.
  if (started || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) return 0;
  read_.pending = false;
  return error;
}

// --- the client ---

void PipeConnection::ReadClientProcess() { clientProcess_ = ClientProcessId(); }

void PipeConnection::OnConnected(ULONGLONG now, DWORD idleMs) {
  connected_ = true;
  idleSince_ = now;
  deadline_ = now + idleMs;
  messageStarted_ = false;
}

void PipeConnection::EndWith(DWORD error) {
  gone_ = true;
  endError_ = static_cast<int32_t>(error);
}

// --- the message being read ---

bool PipeConnection::NewReadBuffer() {
  received_ = 0;
  announced_ = 0;
  stalledTicks_ = 0;
  messageComplete_ = false;
  try {
    incoming_.assign(kFirstRead, 0);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void PipeConnection::AddReceived(DWORD bytes) {
  received_ += bytes;
  stalledTicks_ = 0;
}

size_t PipeConnection::NextMessageSize() {
  DWORD left = 0;
  const bool told = PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, nullptr, &left) && left > 0;
  const size_t size = received_ + (told ? left : pipe_wire::kChunkSize);
  if (told) announced_ = size;
  return size;
}

size_t PipeConnection::BudgetWanted(size_t size, size_t unbudgeted) const {
  const size_t budgeted = size > unbudgeted ? size - unbudgeted : 0;
  return budgeted > incomingReserved_ ? budgeted - incomingReserved_ : 0;
}

bool PipeConnection::Grow(size_t size, size_t reserved) {
  incomingReserved_ += reserved;
  try {
    incoming_.resize(size);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool PipeConnection::Abandoned(uint8_t ticks) {
  // A message is written whole by one write: once its first bytes came,
  // the rest is in the pipe until read, unless the client cancelled the
  // write.
  DWORD waiting = 0, left = 0;
  const bool empty = PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &waiting, &left) &&
                     waiting == 0 && left == 0;
  stalledTicks_ = empty ? static_cast<uint8_t>(stalledTicks_ + 1) : 0;
  return stalledTicks_ >= ticks;
}

size_t PipeConnection::DropMessage() {
  Buffer().swap(incoming_);
  return std::exchange(incomingReserved_, 0);
}

// --- time ---

void PipeConnection::StartMessageClock(ULONGLONG now, DWORD messageMs) {
  if (messageStarted_) return;
  messageStarted_ = true;
  deadline_ = now + messageMs;
}

bool PipeConnection::IdleFor(ULONGLONG now, ULONGLONG afterMs) const {
  return connected_ && !messageStarted_ && received_ == 0 && now >= idleSince_ + afterMs;
}

bool PipeConnection::RequestWaiting() const {
  DWORD waiting = 0;
  return PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &waiting, nullptr) && waiting != 0;
}

// --- the serving worker's side ---

HANDLE PipeConnection::ServingEvent() {
  if (!servingEvent_.valid() && !SystemObjectFails(SystemObject::kEvent)) {
    servingEvent_ = platform::NewEvent();
  }
  return servingEvent_.get();
}

void PipeConnection::ServeFromFirstRequest() {
  received_ = 0;
  messageComplete_ = false;
}

bool PipeConnection::StartServingRead(DWORD* error) {
  servingRead_ = {};
  servingRead_.hEvent = UntrackedByPort(ServingEvent());
  const BOOL started = ReadFile(pipe_.get(), incoming_.data(), static_cast<DWORD>(kFirstRead),
                                nullptr, &servingRead_);
  *error = started ? 0 : GetLastError();
  // A read done at once or begun sets the event when it ends.
  if (started || *error == ERROR_IO_PENDING || *error == ERROR_MORE_DATA) {
    servingReadPending_ = true;
    servingReadDone_ = *error != ERROR_IO_PENDING;
    *error = 0;
    return true;
  }
  return false;
}

DWORD PipeConnection::AwaitServingRead(HANDLE stop, DWORD lingerMs, DWORD* waited) {
  HANDLE events[2] = {ServingEvent(), stop};
  // A read done at once needs no wait (under Wine a call to its server).
  *waited = servingReadDone_ ? WAIT_OBJECT_0 : WaitForMultipleObjects(2, events, FALSE, lingerMs);
  if (*waited != WAIT_OBJECT_0) CancelIoEx(pipe_.get(), &servingRead_);
  DWORD got = 0;
  const BOOL read = GetOverlappedResult(pipe_.get(), &servingRead_, &got, TRUE);
  const DWORD error = read ? 0 : GetLastError();
  servingReadPending_ = false;
  received_ = got;
  return error;
}

void PipeConnection::CancelServingRead() {
  if (!servingReadPending_) return;
  CancelIoEx(pipe_.get(), &servingRead_);
  DWORD ignored = 0;
  GetOverlappedResult(pipe_.get(), &servingRead_, &ignored, TRUE);
  servingReadPending_ = false;
}

void PipeConnection::DropEvents() {
  servingEvent_.Close();
  const SlimGuard guard(sendLock_);
  sendEvent_.Close();
}

// --- the request a worker serves ---

void PipeConnection::TakeRequest() {
  incoming_.resize(received_);
  request_.swap(incoming_);
  requestReserved_ = std::exchange(incomingReserved_, 0);
}

uint32_t PipeConnection::requestCode() const { return pipe_wire::LoadCode(request_.data()); }

const unsigned char* PipeConnection::requestData() const {
  return requestSize() != 0 ? request_.data() + pipe_wire::kCodeSize : nullptr;
}

uint32_t PipeConnection::requestSize() const {
  return static_cast<uint32_t>(request_.size() - pipe_wire::kCodeSize);
}

size_t PipeConnection::DropRequest() {
  Buffer().swap(request_);
  return std::exchange(requestReserved_, 0);
}

void PipeConnection::Served(ULONGLONG now, DWORD idleMs) {
  // Only a request that the callback answered counts as the client's
  // activity: messages it drops (malformed ones) keep no connection open.
  if (answered_.load()) idleSince_ = now;
  messageStarted_ = false;
  deadline_ = idleSince_ + idleMs;
}
