// A raw client of the pipe manager's wire format, for the tests.
#pragma once

#include <windows.h>

#include <string>

#include "abi/ISafePipe.h"
#include "standins/vykbase/pipe_message_io.h"

inline std::wstring UniquePipeName(const wchar_t* test) {
  return std::wstring(L"vyk_test_") + test + L"_" + std::to_wstring(GetCurrentProcessId());
}

// One attempt to connect, in message mode; *error tells why it failed.
inline platform::KernelHandle TryConnectTestClient(const std::wstring& name, DWORD* error) {
  const std::wstring path = pipe_wire::kPipePrefix + name;
  platform::KernelHandle pipe(CreateFileW(path.c_str(), pipe_wire::kClientOpenAccess, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  *error = pipe.valid() ? 0 : GetLastError();
  if (pipe.valid()) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
  }
  return pipe;
}

inline platform::KernelHandle ConnectTestClient(const std::wstring& name) {
  const std::wstring path = pipe_wire::kPipePrefix + name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    DWORD error = 0;
    platform::KernelHandle pipe = TryConnectTestClient(name, &error);
    if (pipe.valid()) return pipe;
    if (error == ERROR_PIPE_BUSY)
      WaitNamedPipeW(path.c_str(), 1000);
    else
      Sleep(10);
  }
  return platform::KernelHandle();
}

// The root operations of a callback object that the test owns.
class TestCallbackBase : public ISafePipeSessionCallback {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
};

inline bool SendTestMessage(HANDLE pipe, uint32_t code, const std::string& payload) {
  return pipe_wire::WriteMessage(pipe, nullptr, 20000, code, payload.data(),
                                 static_cast<uint32_t>(payload.size())) == 0;
}

// The payload of the next message, or the error.
inline uint32_t ReceiveTestMessage(HANDLE pipe, uint32_t* code, std::string* payload,
                                   DWORD timeoutMs = 20000) {
  pipe_wire::Message message;
  const uint32_t error = pipe_wire::ReadMessage(pipe, nullptr, timeoutMs, &message);
  if (error == 0) {
    *code = message.code;
    payload->assign(message.payload.begin(), message.payload.end());
  }
  return error;
}
