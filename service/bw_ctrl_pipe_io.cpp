#include "service/bw_ctrl_pipe_io.h"

#include <string>

#include "driver/nf_drv_ctrl.h"
#include "handlers/memory_budget.h"
#include "log/logger.h"
#include "platform/request_memory.h"
#include "protocol/envelope.h"
#include "protocol/pipe_protocol.h"
#include "service/exception_state.h"
#include "service/logged_content.h"
#include "service/response_frames.h"
#include "service/rpc_command.h"

namespace {

uint64_t SessionNumber(const ISafePipeSession* session) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(session));
}

// Steps that refuse a message; true when it may be processed. The message is
// known to end with a NUL once the fourth test passed, so it is logged as text
// at trace level; error messages give its size only.
bool AcceptRequest(const ISafePipeSession* session, uint32_t code, const char* message,
                   uint32_t size) {
  if (session == nullptr) {
    LOG_ERROR(u"%u client session is null\n", VYK_LINE);
    return false;
  }
  if (code != protocol::kCommandCode) {
    LOG_ERROR(u"%u invalid command:%u\n", VYK_LINE, code);
    return false;
  }
  if (message == nullptr || size == 0) {
    LOG_ERROR(u"%u invalid command data %p:%u\n", VYK_LINE, message, size);
    return false;
  }
  if (message[size - 1] != '\0') {
    LOG_ERROR_A("%u invalid command:%s size:%d\n", VYK_LINE, ContentPlaceholder(size),
                static_cast<int32_t>(size));
    return false;
  }
  LOG_TRACE_A("%u command:%s\n", VYK_LINE, message);
  if (size < protocol::kMinRequestSize) {
    LOG_ERROR_A("%u invalid command length:%s\n", VYK_LINE, ContentPlaceholder(size - 1));
    return false;
  }
  return true;
}

// The client's process where the pipe manager tells it, else 0.
uint32_t ClientProcessOf(ISafePipeSession& session) {
  void* found = nullptr;
  if (vyk::Failed(session.QueryInterface(&IID_ISafePipeClientProcess, &found)) ||
      found == nullptr) {
    return 0;
  }
  auto* client = static_cast<ISafePipeClientProcess*>(found);
  const uint32_t process = client->ClientProcess();
  client->Release();
  return process;
}

void AnswerRequest(ISafePipeSession& session, const char* message, uint32_t size,
                   DriverSource findDriver) {
  // Everything the request makes, up to the last frame of its answer, lives
  // in memory of its own that goes back whole when it has been answered.
  const platform::RequestMemoryScope requestMemory;
  // A large request is admitted against the memory budget first, and the
  // room of a large answer stays taken until its last frame has gone; both
  // count against the share of the client's process.
  handlers::AnswerScope answerScope(size, ClientProcessOf(session));
  const std::string requestId = protocol::RequestIdOf(message);
  ResponseText response;
  CommandMessage command;
  // The message ends with the NUL that AcceptRequest found.
  command.text = message + protocol::kRequestIdSize;
  command.length = size - protocol::kRequestIdSize - 1;
  command.answerScope = &answerScope;
  // Not admitted (the budget logged why), a request is answered as a
  // failed method is: with the process id alone.
  command.admitted = answerScope.admitted();
  command.findDriver = findDriver;
  if (ProcessRpcCommand(command, response) != vyk::kS_OK) {
    // The request id ties this to the trace line of the command.
    LOG_ERROR_A("%u dispatch command %s error\n", VYK_LINE, requestId);
  }
  LOG_TRACE_A("%u response:%s%s%s\n", VYK_LINE, requestId, response.Head(), response.Block());
  SendResponseFrames(session, requestId, response);
}

}  // namespace

INfDrvCtrl* BwCtrlPipeIO::ControllerDriver() { return GetNfDrvCtrl(); }

void VYK_STDCALL BwCtrlPipeIO::OnClientConnected(ISafePipeSession* session) {
  LOG_TRACE(u"收到客户端新连接，object[%I64u]", SessionNumber(session));
}

void VYK_STDCALL BwCtrlPipeIO::OnClientRequest(ISafePipeSession* session, uint32_t code,
                                               const void* data, uint32_t size) {
  const char* message = static_cast<const char*>(data);
  // Made now rather than at the first throw, which comes when memory has run
  // out: a pipe thread's first request may be the one that runs out.
  MakeThreadExceptionState();
  // The pipe manager is another module: no exception may unwind into it.
  try {
    if (AcceptRequest(session, code, message, size))
      AnswerRequest(*session, message, size, findDriver_);
  } catch (...) {
    LOG_ERROR(u"%u error\n", VYK_LINE);
  }
}

void VYK_STDCALL BwCtrlPipeIO::OnClientDisconnected(ISafePipeSession* session, int32_t error) {
  LOG_TRACE(u"收到客户端断开连接事件，object[%I64u]-ErrCode[%d]", SessionNumber(session), error);
}
