// Module entry and exported factory (placeholder until the service lands).
#include <windows.h>

#include "platform/platform.h"
#include "service/interfaces/IBwCtrlService.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    platform::SetOwnModuleHandle(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" vyk::HResult __stdcall CreateVYKObject(const vyk::Guid*, void**) {
  return vyk::kE_NOINTERFACE;
}
