// Module entry and the exported factory of the service object.
#include <windows.h>

#include "platform/platform.h"
#include "service/exception_state.h"
#include "service/service_object.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    platform::SetOwnModuleHandle(instance);
    DisableThreadLibraryCalls(instance);
    MakeProcessExceptionState();
  }
  return TRUE;
}

extern "C" vyk::HResult __stdcall CreateVYKObject(const vyk::Guid* id, void** out) {
  return CreateServiceObject(id, out);
}
