// The thin layer between the product and Windows. Everything the product
// needs from the operating system goes through these functions, so that the
// platform-neutral code also builds and runs natively (platform/native holds
// a controllable stand-in used by the native tests and fuzz targets).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// --- Modules -------------------------------------------------------------

// The handle of this module, stored by DllMain at process attach.
void SetOwnModuleHandle(void* module);
void* OwnModuleHandle();

// Full file path of a module (GetModuleFileNameW, at most 260 characters);
// empty on failure. Null means the module that holds this code.
std::u16string ModuleFilePath(void* module);

// A module already loaded in the process (GetModuleHandleW), or null.
void* FindLoadedModule(const char16_t* name);
// LoadLibraryW; null on failure (LastError tells why).
void* LoadModule(const char16_t* path);
// GetProcAddress; null when missing.
void* GetExport(void* module, const char* name);

// --- Process and thread --------------------------------------------------

uint32_t LastError();
void SetLastError(uint32_t error);
// Leaves the thread's last error as it found it when the scope ends.
class KeepLastError {
 public:
  KeepLastError() : error_(LastError()) {}
  ~KeepLastError() { SetLastError(error_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  uint32_t error_;
};
uint32_t TickCount();  // GetTickCount: milliseconds since system start, wraps
uint32_t CurrentProcessId();
// GetUserNameW; false (and LastError set) on failure.
bool UserName(std::u16string* name);

// --- Debugger output -----------------------------------------------------

void DebugOutputW(const char16_t* text);
void DebugOutputA(const char* text);

// --- Paths (the shell path functions' semantics) -------------------------

// PathRemoveFileSpecW: drops the last component.
std::u16string RemoveFileSpec(const std::u16string& path);
// PathAppendW: joins with one backslash and resolves "." and ".." components.
std::u16string AppendPath(const std::u16string& path, const std::u16string& more);
// PathFindFileNameW: the last component.
std::u16string FindFileName(const std::u16string& path);

// --- Files ---------------------------------------------------------------

// Opens a file for reading in text mode, denying others nothing; null when
// it does not open.
std::FILE* OpenTextFileForRead(const std::u16string& path);

// --- Text ----------------------------------------------------------------

// MultiByteToWideChar / WideCharToMultiByte with CP_UTF8 and no flags:
// invalid input is replaced, never refused.
std::u16string Utf8ToUtf16(const char* text, size_t length);
std::string Utf16ToUtf8(const char16_t* text, size_t length);

}  // namespace platform
