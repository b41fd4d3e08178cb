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
  const std::u16string temporary = path + u".tmp";
  {
    KernelHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) return false;
    DWORD written = 0;
    // The count is compared with the full size, so a short write, or a size cut by the cast to
    // DWORD, counts as failure. The flush puts the data on the disk before the rename makes it
    // current.
    const bool complete =
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file.get());
    if (!complete) {
      // The handle was opened without delete sharing, so DeleteFileW would fail while it is still
      // open.
      file.reset();
      DeleteFileW(reinterpret_cast<const wchar_t*>(temporary.c_str()));
      return false;
    }
  }
  // The scope above has closed the temporary file, which could not be moved while open. Without
  // the replace flag the move would fail once a state file exists.
  return MoveFileExW(reinterpret_cast<const wchar_t*>(temporary.c_str()),
                     reinterpret_cast<const wchar_t*>(path.c_str()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace simdriver
