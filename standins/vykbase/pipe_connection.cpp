#include "standins/vykbase/pipe_connection.h"

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <utility>

#include "standins/vykbase/pipe_server.h"
#include "standins/vykbase/system_object_faults.h"

PipeConnection::PipeConnection(PipeServer* owner, platform::KernelHandle pipe)
    : server(owner), pipe_(std::move(pipe)) {
  for (PipeOperation* operation : {&connect, &read}) operation->owner = this;
  connect.kind = PipeOperation::Kind::kConnect;
  read.kind = PipeOperation::Kind::kRead;
}

PipeConnection::~PipeConnection() {
  if (sendEvent_ != nullptr) CloseHandle(sendEvent_);
  if (servingEvent_ != nullptr) CloseHandle(servingEvent_);
}

HANDLE PipeConnection::ServingEvent() {
  if (servingEvent_ == nullptr && !SystemObjectFails(SystemObject::kEvent)) {
    servingEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  return servingEvent_;
}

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
  if (gone.load()) return false;
  const pipe_heap::SlimGuard guard(sendLock_);
  if (sendEvent_ == nullptr && !SystemObjectFails(SystemObject::kEvent)) {
    sendEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (sendEvent_ == nullptr) {
    std::fprintf(stderr, "[vykbase] pipe: no event for an answer (error %lu)\n", GetLastError());
    gone = true;
    return false;
  }
  // The worker waits for the write itself.
  const HANDLE untracked = UntrackedByPort(sendEvent_);
  uint32_t error = 0;
  try {
    error = pipe_wire::WriteMessage(pipe_.get(), server->stopEvent(), server->limits().sendMs, code,
                                    data, size, untracked);
  } catch (const std::exception&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (error == 0) {
    answered = true;
    return true;
  }
  if (error == WAIT_TIMEOUT) {
    std::fprintf(stderr,
                 "[vykbase] pipe: client process %lu took no answer in %u ms, disconnected\n",
                 ClientProcessId(), server->limits().sendMs);
  }
  gone = true;
  return false;
}

unsigned long PipeConnection::ClientProcessId() const {
  ULONG processId = 0;
  GetNamedPipeClientProcessId(pipe_.get(), &processId);
  return processId;
}
