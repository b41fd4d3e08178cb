// The state file's storage on Windows.
#include <windows.h>

#include "platform/win32/win32_handles.h"
#include "standins/nfdrvctrlio/state_file.h"

namespace simdriver {

namespace {

using platform::KernelHandle;

KernelHandle OpenFile(const std::u16string& path, DWORD access, DWORD disposition) {
  // Sharing is for reading only: while the handle is open, other opens for writing or deleting
  // fail.
  HANDLE handle =
      CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), access, FILE_SHARE_READ, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return KernelHandle(handle);
}

// The bytes in two halves: a test may stop the write between them (a short
// write), with the first half written.
bool WriteAll(HANDLE file, const Bytes& bytes) {
  using detail::StateWriteFails;
  if (StateWriteFails(StateWriteStep::kWrite)) return false;
  const DWORD half = static_cast<DWORD>(bytes.size() / 2);
  const DWORD rest = static_cast<DWORD>(bytes.size()) - half;
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), half, &written, nullptr) || written != half) return false;
  if (StateWriteFails(StateWriteStep::kShortWrite)) return false;
  return WriteFile(file, bytes.data() + half, rest, &written, nullptr) && written == rest;
}

}  // namespace

ReadOutcome ReadWholeFile(const std::u16string& path, Bytes* bytes) {
  KernelHandle file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::kMissing
                                                                          : ReadOutcome::kFailed;
  }
  bytes->clear();
  uint8_t chunk[65536];
  DWORD n = 0;
  // At the end of the file ReadFile succeeds with a count of 0, so that is the good way out. The
  // loop itself ends only when a read fails.
  while (ReadFile(file.get(), chunk, sizeof(chunk), &n, nullptr)) {
    if (n == 0) return ReadOutcome::kRead;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  return ReadOutcome::kFailed;
}

bool ReplaceFileAtomically(const std::u16string& path, const Bytes& bytes) {
  using detail::StateWriteFails;
  const std::u16string temporary = path + u".tmp";
  const auto* temporaryName = reinterpret_cast<const wchar_t*>(temporary.c_str());
  {
    if (StateWriteFails(StateWriteStep::kCreate)) return false;
    KernelHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) return false;
    if (!WriteAll(file.get(), bytes) || StateWriteFails(StateWriteStep::kFlush) ||
        !FlushFileBuffers(file.get())) {
      file.reset();
      DeleteFileW(temporaryName);
      return false;
    }
  }
  if (StateWriteFails(StateWriteStep::kReplace) ||
      !MoveFileExW(temporaryName, reinterpret_cast<const wchar_t*>(path.c_str()),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporaryName);
    return false;
  }
  StateWriteFails(StateWriteStep::kReplaced);
  return true;
}

}  // namespace simdriver
