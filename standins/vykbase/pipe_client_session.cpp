/*
 * Serves one connected client on the calling thread: Serve announces the session, then reads whole
 * messages and hands each to the callback before it reads the next, until a read fails, and passes
 * that error on as the reason for the disconnect. Send may run on another thread meanwhile, since
 * reads and writes wait on separate events. Both give up when the shared stop event is set.
 */
#include "standins/vykbase/pipe_client_session.h"

#include <cstdio>
#include <utility>

#include "standins/vykbase/pipe_wire.h"

PipeClientSession::PipeClientSession(HANDLE pipe, HANDLE stop, HANDLE readDone,
                                     HANDLE sendDone, ISafePipeSessionCallback* callback,
                                     std::wstring pipeName, size_t maxMessageSize)
    : pipe_(pipe),
      stop_(stop),
      readDone_(readDone),
      sendDone_(sendDone),
      callback_(callback),
      pipeName_(std::move(pipeName)),
      maxMessageSize_(maxMessageSize) {}

vyk::HResult VYK_STDCALL PipeClientSession::QueryInterface(const vyk::Guid* id, void** out) {
  if (!vyk::SameGuid(*id, IID_ISmartUnknown)) return vyk::kE_NOINTERFACE;
  *out = static_cast<ISmartUnknown*>(this);
  return vyk::kS_OK;
}

bool VYK_STDCALL PipeClientSession::Send(uint32_t code, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return false;
  // One sendDone_ event serves all sends, so two writes at once could take each other's completion
  // for their own.
  std::lock_guard<std::mutex> guard(sendLock_);
  return pipe_wire::WriteMessage(pipe_, stop_, INFINITE, code, data, size,
                                  sendDone_) == 0;
}

void PipeClientSession::Serve() {
  // No line per connection: under Wine a write to a stderr that is NUL
  // takes longer than a whole small exchange, and the service logs its
  // clients itself. Only the unusual ends are reported.
  callback_->OnClientConnected(this);
  uint32_t error = 0;
  for (;;) {
    pipe_wire::Message message;
    // The time-out is INFINITE, so a silent client holds this thread until it leaves or stop_ is
    // set.
    error = pipe_wire::ReadMessage(pipe_, stop_, INFINITE, &message, maxMessageSize_,
                                   readDone_);
    if (error != 0) break;
    // A message of only its code has an empty payload; the callback then gets null and size 0.
    const void* data = message.payload.empty() ? nullptr : message.payload.data();
    callback_->OnClientRequest(this, message.code, data,
                               static_cast<uint32_t>(message.payload.size()));
  }
  if (error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED) {
    ULONG processId = 0;
    GetNamedPipeClientProcessId(pipe_, &processId);
    if (error == ERROR_MESSAGE_EXCEEDS_MAX_SIZE) {
      std::fprintf(stderr, "[vykbase] pipe %ls: client process %lu sent more than %zu bytes, "
                   "disconnected\n", pipeName_.c_str(), processId, maxMessageSize_);
    } else {
      std::fprintf(stderr, "[vykbase] pipe %ls: client process %lu left (error %u)\n",
                   pipeName_.c_str(), processId, error);
    }
  }
  callback_->OnClientDisconnected(this, static_cast<int32_t>(error));
}
