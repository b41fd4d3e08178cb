// Compatibility exports (placeholder until the resolver lands).
#include <windows.h>

extern "C" {
BOOL __stdcall _Compatible_InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spin,
                                                       DWORD) {
  return InitializeCriticalSectionAndSpinCount(section, spin);
}
ULONGLONG __stdcall _Compatible_GetTickCount64() { return 0; }
LONG __stdcall _Compatible_RegDeleteKeyExW(HKEY, LPCWSTR, REGSAM, DWORD) {
  return ERROR_CALL_NOT_IMPLEMENTED;
}
LONG __stdcall _Compatible_RegDeleteKeyValueW(HKEY, LPCWSTR, LPCWSTR) {
  return ERROR_CALL_NOT_IMPLEMENTED;
}
BOOL __stdcall _Compatible_GetNamedPipeClientProcessId(HANDLE, PULONG) { return FALSE; }
}
