/*
 * Gives the rest of the library one UTF-16 interface to the host's paths, environment and files,
 * with one implementation for Windows and one for other systems. On Windows the text is passed on
 * unchanged, as wchar_t has 16 bits there; elsewhere it is converted to UTF-8 on the way in and
 * decoded on the way out. Failures come back as an empty string, null or false, without a reason.
 */
#include "standins/vykbase/host_files.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "platform/common/utf_convert.h"
#endif

namespace {

#ifdef _WIN32
// The pointer leads into the string's own buffer, so it is valid only while that string lives
// unchanged.
const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
std::u16string U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
#else
std::string Bytes(const std::u16string& text) {
  return platform::EncodeUtf8(text.data(), text.size());
}
std::u16string U(const std::string& text) { return platform::DecodeUtf8(text.data(), text.size()); }
#endif

}  // namespace

#ifdef _WIN32
std::u16string HostFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and the buffer size returned, so n >= MAX_PATH means a
  // truncated name.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string folder = U(path);
  // For C:\App\host.exe the last backslash is at index 6, so 7 characters are kept: C:\App\.
  // Without a backslash, npos + 1 wraps to 0 and the result is empty.
  return folder.substr(0, folder.find_last_of(u'\\') + 1);
}

std::u16string EnvironmentText(const char* name) {
  // Each char is widened by itself, which suits ASCII names only.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value ? U(value) : std::u16string();
}

// Binary mode keeps "\n" as one byte, so the log's byte count agrees with the file's size.
std::FILE* OpenForAppend(const std::u16string& path) { return _wfopen(W(path), L"ab"); }
std::FILE* OpenForReading(const std::u16string& path) { return _wfopen(W(path), L"r"); }
bool RemoveFile(const std::u16string& path) { return DeleteFileW(W(path)) != 0; }
bool RenameFile(const std::u16string& from, const std::u16string& to) {
  // The flag gives the overwriting behaviour that rename has on POSIX systems.
  return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
std::u16string HostFolder() {
  char path[4096] = {};
  // readlink does not terminate the text, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string folder(path, static_cast<size_t>(n));
  return U(folder.substr(0, folder.find_last_of('/') + 1));
}

std::u16string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? U(value) : std::u16string();
}

std::FILE* OpenForAppend(const std::u16string& path) {
  return std::fopen(Bytes(path).c_str(), "ab");
}
std::FILE* OpenForReading(const std::u16string& path) {
  return std::fopen(Bytes(path).c_str(), "r");
}
bool RemoveFile(const std::u16string& path) { return std::remove(Bytes(path).c_str()) == 0; }
bool RenameFile(const std::u16string& from, const std::u16string& to) {
  return std::rename(Bytes(from).c_str(), Bytes(to).c_str()) == 0;
}
#endif
