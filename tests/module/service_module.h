// The real VykNfDrvCtrlSvc.dll, loaded from the test's own folder and, as a
// host does, never unloaded.
#pragma once

#include <windows.h>

#include "abi/IBwCtrlService.h"

constexpr wchar_t kInstanceMutexName[] = L"Global\\{70FE92D1-4B9E-4054-80D2-B52B66268394}";

class ServiceModule {
 public:
  ServiceModule();

  HMODULE handle() const { return module_; }

  template <class Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  vyk::HResult Create(const vyk::Guid& id, void** out) const;
  IBwCtrlService* Service() const;

 private:
  HMODULE module_ = nullptr;
};
