// Windows implementation of the platform layer.
#include <share.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {

namespace {

// Null until SetOwnModuleHandle runs; OwnModuleHandle then looks the module up by address instead.
std::atomic<void*> g_ownModule{nullptr};

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const char16_t* U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The module that holds this code, whichever DLL or program it is linked into.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The function's own address identifies the module. The reference count is left unchanged, so
  // the handle must not be passed to FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

void SetOwnModuleHandle(void* module) { g_ownModule.store(module); }

void* OwnModuleHandle() {
  void* module = g_ownModule.load();
  return module ? module : ThisModule();
}

std::u16string ModuleFilePath(void* module) {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module ? module : OwnModuleHandle()), path,
                               MAX_PATH);
  // When the path is cut short, GetModuleFileNameW returns the size it was given, 260. That counts
  // as failure, so a truncated path is never returned and the longest result has 259 characters.
  if (n == 0 || n >= MAX_PATH) return {};
  return U(path);
}

void* FindLoadedModule(const char16_t* name) { return GetModuleHandleW(W(name)); }

void* LoadModule(const char16_t* path) { return LoadLibraryW(W(path)); }

void* GetExport(void* module, const char* name) {
  // Lets callers pass on the result of FindLoadedModule or LoadModule without testing it for null
  // first.
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

uint32_t LastError() { return GetLastError(); }
// The :: is required: an unqualified call would find this function again and recurse.
void SetLastError(uint32_t error) { ::SetLastError(error); }
uint32_t TickCount() { return GetTickCount(); }
uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool UserName(std::u16string* name) {
  wchar_t buffer[260] = {};
  // Counted in characters including the NUL, not in bytes.
  DWORD size = 260;
  if (!GetUserNameW(buffer, &size)) return false;
  *name = U(buffer);
  return true;
}

void DebugOutputW(const char16_t* text) { OutputDebugStringW(W(text)); }
void DebugOutputA(const char* text) { OutputDebugStringA(text); }

std::u16string RemoveFileSpec(const std::u16string& path) {
  std::wstring buffer(W(path.c_str()));
  // The shell function shortens the text in place by writing a NUL. Reading the result through
  // c_str() stops there and drops the leftover tail, so "C:\a\b.dll" gives "C:\a".
  buffer.resize(buffer.size() + 1);
  PathRemoveFileSpecW(&buffer[0]);
  return U(buffer.c_str());
}

std::u16string AppendPath(const std::u16string& path, const std::u16string& more) {
  wchar_t buffer[MAX_PATH] = {};
  // PathAppendW works on a buffer of MAX_PATH units, so a path of at most 259 characters and its
  // NUL fits. Longer input and a failed join both give an empty string.
  if (path.size() >= MAX_PATH) return {};
  wcscpy(buffer, W(path.c_str()));
  if (!PathAppendW(buffer, W(more.c_str()))) return {};
  return U(buffer);
}

std::u16string FindFileName(const std::u16string& path) {
  return U(PathFindFileNameW(W(path.c_str())));
}

std::FILE* OpenTextFileForRead(const std::u16string& path) {
  // Text mode turns CR LF into a single LF while reading.
  return _wfsopen(W(path.c_str()), L"rt", _SH_DENYNO);
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  // MultiByteToWideChar treats a zero length as an error, so empty text is answered here.
  if (length == 0) return {};
  // The first call only measures. As the length is explicit, the count includes no terminating
  // NUL.
  int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n);
  // The size is passed along so that NULs inside the text survive the copy.
  return std::u16string(U(out.c_str()), out.size());
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  if (length == 0) return {};
  // Measured first, as in Utf8ToUtf16. CP_UTF8 requires the last two arguments, default character
  // and its flag, to be null.
  int n = WideCharToMultiByte(CP_UTF8, 0, W(text), static_cast<int>(length), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, W(text), static_cast<int>(length), &out[0], n, nullptr,
                      nullptr);
  return out;
}

}  // namespace platform
