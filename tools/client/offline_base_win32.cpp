// Under Windows the service's code finds its base library with
// GetModuleHandleW, so a module named VykBase.dll must be loaded: the build
// puts a forwarding one in vykctl_base\ beside vykctl.exe, which hands every
// request to the factory given here.
#include <windows.h>

#include <string>

#include "abi/VykTypes.h"
#include "tools/client/offline_base.h"

namespace toolkit::detail {

void* RegisterOfflineModule(void* factory) {
  // Another VykBase.dll already in the process would answer instead.
  if (GetModuleHandleW(L"VykBase.dll") != nullptr) return nullptr;
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path);
  dll.erase(dll.find_last_of(L"\\/") + 1);
  dll += L"vykctl_base\\VykBase.dll";
  HMODULE loaded = LoadLibraryW(dll.c_str());
  using SetTarget = void(__stdcall*)(CreateVYKObjectFn);
  auto setTarget = reinterpret_cast<SetTarget>(
      reinterpret_cast<void*>(GetProcAddress(loaded, "SetOfflineFactory")));
  if (loaded == nullptr || setTarget == nullptr) return nullptr;
  setTarget(reinterpret_cast<CreateVYKObjectFn>(factory));
  return loaded;
}

}  // namespace toolkit::detail
