#include "tools/clientlib/pipe_client.h"

#include <windows.h>

#include "protocol/envelope.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_wire.h"
#include "tools/clientlib/frame_assembler.h"
#include "tools/clientlib/request_builder.h"
#include "tools/clientlib/server_identity.h"

namespace client {

namespace {

using platform::KernelHandle;

std::string ConnectError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "service not running: its pipe does not exist";
    case ERROR_ACCESS_DENIED:
      return "access denied: the service's pipe does not admit this user";
    case ERROR_PIPE_BUSY:
    case ERROR_SEM_TIMEOUT:
      return "time-out: every instance of the service's pipe stayed busy";
    default:
      return "cannot connect (error " + std::to_string(error) + ")";
  }
}

KernelHandle Connect(const std::wstring& pipeName, uint32_t timeoutMs, std::string* error) {
  const std::wstring path = pipe_wire::kPipePrefix + pipeName;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // Identification only: a server squatting on the name learns who we
    // are but cannot act as us.
    KernelHandle pipe(CreateFileW(
        path.c_str(), pipe_wire::kClientOpenAccess, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return pipe;
      *error = "cannot switch the pipe to message mode";
      return KernelHandle();
    }
    const DWORD failure = GetLastError();
    const ULONGLONG now = GetTickCount64();
    if (failure != ERROR_PIPE_BUSY || now >= deadline ||
        !WaitNamedPipeW(path.c_str(), static_cast<DWORD>(deadline - now))) {
      *error = ConnectError(failure == ERROR_PIPE_BUSY ? ERROR_SEM_TIMEOUT : failure);
      return KernelHandle();
    }
  }
}

}  // namespace

Exchange SendCommand(const std::wstring& pipeName, const std::string& json, uint32_t timeoutMs,
                     ServerCheck check) {
  Exchange result;
  KernelHandle pipe = Connect(pipeName, timeoutMs, &result.error);
  if (!pipe.valid()) return result;
  if (check == ServerCheck::kServiceHost && !IsServiceHost(pipe.get(), &result.error))
    return result;
  const std::string requestId = NewRequestId();
  // Filled in before the write, so that a later failure can still be matched with the service's
  // log; earlier failures leave it empty.
  result.requestId = requestId;
  const std::string message = protocol::RequestMessage(requestId, json);
  // One event serves every operation of the exchange (one per operation
  // would be two more calls into the kernel each, under Wine into its server).
  const KernelHandle event = platform::NewEvent();
  if (pipe_wire::WriteMessage(pipe.get(), nullptr, timeoutMs, protocol::kCommandCode,
                              message.data(), static_cast<uint32_t>(message.size()),
                              event.get()) != 0) {
    result.error = "cannot send the request";
    return result;
  }
  FrameAssembler assembler(requestId);
  // A new allowance, as connecting and writing had timeoutMs each. It spans all frames together
  // and is not renewed when one arrives.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    pipe_wire::Message frame;
    const uint32_t error = now >= deadline
                               ? WAIT_TIMEOUT
                               : pipe_wire::ReadMessage(pipe.get(), nullptr,
                                                        static_cast<DWORD>(deadline - now), &frame,
                                                        pipe_wire::kMaxMessageSize, event.get());
    if (error != 0) {
      if (!assembler.started()) {
        result.error = error == WAIT_TIMEOUT
                           ? "time-out: the service answered nothing (it does not answer a "
                             "request that it cannot read; its log holds the reason)"
                           : "the service closed the connection without answering";
      } else {
        result.error = error == WAIT_TIMEOUT ? "time-out in the middle of the answer"
                                             : "the connection broke in the middle of the answer";
      }
      return result;
    }
    if (frame.code != protocol::kCommandCode) continue;
    std::string reason;
    const std::string_view bytes(reinterpret_cast<const char*>(frame.payload.data()),
                                 frame.payload.size());
    switch (assembler.Add(bytes, &reason)) {
      case FrameAssembler::Status::kComplete:
        result.answered = true;
        result.answer = assembler.TakeText();
        return result;
      case FrameAssembler::Status::kMalformed:
        result.error = "bad answer: " + reason;
        return result;
      // kIncomplete and kForeign both read on, under the same deadline.
      default:
        break;
    }
  }
}

}  // namespace client
