// The secure pipe manager of the base library: serves named pipes for a
// callback object, many clients at once (pipe_server.h tells how).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "abi/ISafePipe.h"
#include "standins/vykbase/pipe_limits.h"
#include "standins/vykbase/slim_lock.h"
#include "standins/vykbase/pipe_wire.h"

class PipeServer;

class SafePipeManager : public ISafePipeManager {
 public:
  // Messages beyond the bound (code included) end their client's connection.
  explicit SafePipeManager(size_t maxMessageSize = pipe_wire::kMaxMessageSize,
                           PipeLimits limits = PipeLimitsFromEnvironment());
  virtual ~SafePipeManager();

  uint32_t VYK_STDCALL AddRef() override;
  uint32_t VYK_STDCALL Release() override;  // deletes at zero, closing every pipe
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;

  // Serves "\\.\pipe\" + name; the mode is accepted and ignored. Fails when
  // this manager already serves the name or the name is taken.
  vyk::HResult VYK_STDCALL CreatePipeSession(const char16_t* name,
                                             ISafePipeSessionCallback* callback,
                                             int32_t mode) override;
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  // S_OK once the pipe is closed and no callback runs; S_FALSE if unknown.
  vyk::HResult VYK_STDCALL ClosePipeSession(const char16_t* name) override;

 private:
  size_t maxMessageSize_;
  PipeLimits limits_;
  std::atomic<uint32_t> references_{1};
  SlimLock lock_;
  std::map<std::wstring, std::unique_ptr<PipeServer>> servers_;
};

// A new manager with one reference.
ISafePipeManager* NewSafePipeManager();
