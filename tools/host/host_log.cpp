/*
 * Writes the host's own lines to the log, reads back what was added since a remembered point, and
 * publishes the log's path. All of it works on one path, made absolute in the constructor. Mark
 * must run before the service starts, or LinesSinceMark returns older lines as well. The named
 * block lasts only while a handle to it is open, so the object keeps that handle until its
 * destructor.
 */
#include "tools/host/host_log.h"

#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "standins/vykbase/file_log_output.h"
#include "tools/host/host_names.h"

namespace {

const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The size of the file, or 0 when it does not exist.
uint64_t FileSize(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return 0;
  return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::u16string FullPath(const std::u16string& path) {
  wchar_t full[32768] = {};
  const DWORD length = GetFullPathNameW(W(path), 32768, full, nullptr);
  // When the buffer is too small the call returns the size it needs, hence the second test. Either
  // failure falls back to the path as given.
  if (length == 0 || length >= 32768) return path;
  return reinterpret_cast<const char16_t*>(full);
}

// What a start may log is a few lines; more is not shown on the console.
constexpr uint64_t kMaxShownBytes = 64 * 1024;

}  // namespace

HostLog::HostLog(std::u16string path) : path_(FullPath(path)) {}

HostLog::~HostLog() {
  if (block_ != nullptr) CloseHandle(block_);
}

void HostLog::WriteLine(const std::string& text) {
  // An output object of its own, closed again at once: the service's output
  // object keeps the file open for appending too.
  FileLogOutput output(path_);
  output.SetModuleName(u"VykHost", 0);
  const std::string line = "VykHost " + text;
  const std::u16string wide = platform::Utf8ToUtf16(line.data(), line.size());
  output.WriteLog(wide.c_str(), 35);
}

void HostLog::Mark() { mark_ = FileSize(path_); }

std::string HostLog::LinesSinceMark() const {
  const uint64_t end = FileSize(path_);
  // Also covers a log that was deleted or cut shorter since the mark.
  if (end <= mark_) return {};
  HANDLE file = CreateFileW(W(path_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  // Keeps the tail of a long gap: with the mark at 1000 and the end at 100000, reading starts at
  // 34464, possibly within a line.
  const uint64_t from = end - mark_ > kMaxShownBytes ? end - kMaxShownBytes : mark_;
  std::string text(static_cast<size_t>(end - from), '\0');
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(from);
  DWORD read = 0;
  const bool ok = SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) &&
                  ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
  CloseHandle(file);
  text.resize(ok ? read : 0);
  return text;
}

bool HostLog::PublishPath(uint32_t processId) {
  const uint32_t units = static_cast<uint32_t>(path_.size());
  // Four bytes of count, then two per unit without a terminator: 20 units take 44 bytes.
  const DWORD bytes = sizeof units + units * 2;
  block_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes,
                              W(HostLogPathBlockName(processId)));
  if (block_ == nullptr) return false;
  void* view = MapViewOfFile(block_, FILE_MAP_WRITE, 0, 0, bytes);
  if (view == nullptr) return false;
  std::memcpy(view, &units, sizeof units);
  std::memcpy(static_cast<char*>(view) + sizeof units, path_.data(), units * 2);
  UnmapViewOfFile(view);
  return true;
}
