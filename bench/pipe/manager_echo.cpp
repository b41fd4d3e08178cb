/*
 * Puts a callback that sends each request back with its own code and bytes behind one pipe
 * session, then parks the calling thread for good.
 */
#include "bench/pipe/manager_echo.h"

#include <windows.h>

#include "abi/process_object.h"
#include "standins/vykbase/safe_pipe_manager.h"

namespace {

class EchoCallback : public ProcessObject<ISafePipeSessionCallback> {
 public:
  void VYK_STDCALL OnClientConnected(ISafePipeSession*) override {}
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override {
    session->Send(code, data, size);
  }
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession*, int32_t) override {}
};

}  // namespace

void ServeManagerEcho(const std::wstring& name) {
  static EchoCallback callback;
  ISafePipeManager* manager = NewSafePipeManager();
  // The cast holds because wchar_t is 16 bits on Windows. A negative result ends the process.
  if (manager->CreatePipeSession(reinterpret_cast<const char16_t*>(name.c_str()), &callback, 1) <
      0) {
    ExitProcess(3);
  }
  for (;;) Sleep(INFINITE);
}
