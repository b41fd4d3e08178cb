// Native stand-ins of the base library and the driver I/O library, registered
// as "loaded modules" of the fake platform, so that the service object finds
// them exactly as it finds the real ones.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "abi/IBaseLibrary.h"
#include "abi/INfDrvCtrl.h"
#include "abi/ISafePipe.h"

class FakePipeManager : public ISafePipeManager {
 public:
  uint32_t VYK_STDCALL AddRef() override { return ++references; }
  uint32_t VYK_STDCALL Release() override { return --references; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  vyk::HResult VYK_STDCALL CreatePipeSession(const char16_t* name,
                                             ISafePipeSessionCallback* callback,
                                             int32_t mode) override;
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL ClosePipeSession(const char16_t* name) override;

  bool open() const { return creations > closes; }

  std::atomic<int> references{0};
  vyk::HResult createResult = vyk::kS_OK;
  int creations = 0;
  int closes = 0;
  std::u16string lastName;
  int32_t lastMode = 0;
  std::vector<ISafePipeSessionCallback*> callbacks;
};

// Registers "VykBase.dll" with a module registry that finds "module.base"
// (the same fake module) and a factory that hands out *manager (none when
// null) for the pipe manager's class identifier.
void InstallFakeBaseLibrary(FakePipeManager** manager);
void RemoveFakeBaseLibrary();

// The messages that the loggers handed to the fake base library's log
// output so far, each without the source line number that begins it.
std::vector<std::u16string> LoggedMessages();

// Registers "C:\svc\VykNfDrvCtrlIO.dll", beside the fake platform's own module
// path, answering the driver I/O object.
void InstallFakeDriverLibrary();
