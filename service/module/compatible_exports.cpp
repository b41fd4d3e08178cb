// Stand-ins for Windows functions that older systems lack, served by the
// compatibility resolver of VykBase.win32.dll. The module never loads that
// library: it is used only if the host loaded it before the first call.
#include <windows.h>

#include <mutex>

#include "abi/IBaseLibrary.h"
#include "platform/platform.h"

namespace {

ICompatibleApi* Resolver() {
  static std::once_flag once;
  static ICompatibleApi* resolver = nullptr;
  std::call_once(once, [] {
    auto factory = reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(
        platform::FindLoadedModule(u"VykBase.win32.dll"), "CreateVYKObject"));
    void* object = nullptr;
    if (factory) factory(&CLSID_CompatibleApi, &object);
    resolver = static_cast<ICompatibleApi*>(object);
  });
  return resolver;
}

// The function the resolver gives for that name, or null with
// ERROR_CALL_NOT_IMPLEMENTED as the last error.
template <class Fn>
Fn Resolve(const wchar_t* dll, const char* function) {
  ICompatibleApi* resolver = Resolver();
  void* address =
      resolver ? resolver->ResolveApi(reinterpret_cast<const char16_t*>(dll), function) : nullptr;
  if (!address) SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return reinterpret_cast<Fn>(address);
}

}  // namespace

extern "C" {

BOOL __stdcall _Compatible_InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spin,
                                                       DWORD) {
  return InitializeCriticalSectionAndSpinCount(section, spin);
}

ULONGLONG __stdcall _Compatible_GetTickCount64() {
  using Fn = ULONGLONG(WINAPI*)();
  Fn fn = Resolve<Fn>(L"Kernel32.dll", "GetTickCount64");
  return fn ? fn() : 0;
}

LONG __stdcall _Compatible_RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM access,
                                           DWORD reserved) {
  using Fn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  Fn fn = Resolve<Fn>(L"Advapi32.dll", "RegDeleteKeyExW");
  return fn ? fn(key, subKey, access, reserved) : ERROR_CALL_NOT_IMPLEMENTED;
}

LONG __stdcall _Compatible_RegDeleteKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName) {
  using Fn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
  Fn fn = Resolve<Fn>(L"Advapi32.dll", "RegDeleteKeyValueW");
  return fn ? fn(key, subKey, valueName) : ERROR_CALL_NOT_IMPLEMENTED;
}

BOOL __stdcall _Compatible_GetNamedPipeClientProcessId(HANDLE pipe, PULONG processId) {
  using Fn = BOOL(WINAPI*)(HANDLE, PULONG);
  Fn fn = Resolve<Fn>(L"Kernel32.dll", "GetNamedPipeClientProcessId");
  return fn ? fn(pipe, processId) : FALSE;
}

}  // extern "C"
