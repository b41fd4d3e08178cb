#include <windows.h>

#include "platform/platform.h"
#include "standins/vykbase/pipe_message_io.h"
#include "tools/client/device_names.h"
#include "tools/client/input_file.h"
#include "tools/clientlib/input_text.h"

namespace toolkit {

namespace {

using platform::KernelHandle;

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t is 16 bits wide under
// Windows.
std::wstring Wide(const std::string& path) {
  const std::u16string wide = platform::Utf8ToUtf16(path.data(), path.size());
  return std::wstring(wide.begin(), wide.end());
}

std::string Reason(DWORD error, const std::wstring& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "no such file";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such folder or file";
    case ERROR_ACCESS_DENIED: {
      // Opening a folder for writing also fails with "access denied", so the attributes are asked
      // to tell the two cases apart.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return "it is a folder";
      }
      return "access denied";
    }
    case ERROR_SHARING_VIOLATION:
      return "another program holds it open";
    default:
      return "error " + std::to_string(error);
  }
}

// "-": all of standard input, up to the same bound as a file.
bool ReadStandardInput(std::string* contents, std::string* why) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  contents->clear();
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &read, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return true;
      *why = "standard input: error " + std::to_string(error);
      return false;
    }
    if (read == 0) return true;
    if (contents->size() + read > client::kMaxInputFileBytes) {
      *why = "standard input holds more than the " + std::to_string(client::kMaxInputFileBytes) +
             " bytes (64 MiB) that vykctl reads";
      return false;
    }
    contents->append(buffer, read);
  }
}

}  // namespace

bool ReadInputFile(const std::string& path, std::string* contents, std::string* why) {
  if (path == "-") return ReadStandardInput(contents, why);
  const std::string device = ReservedDeviceName(path);
  if (!device.empty()) {
    *why = DeviceNameWords(path, device);
    return false;
  }
  const std::wstring wide = Wide(path);
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named as one.
  KernelHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    *why = Reason(GetLastError(), wide);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    *why = Reason(GetLastError(), wide);
    return false;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    *why = "it is a folder";
    return false;
  }
  const uint64_t size =
      static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  if (size > client::kMaxInputFileBytes) {
    *why = "it is " + std::to_string(size) + " bytes, more than the " +
           std::to_string(client::kMaxInputFileBytes) + " (64 MiB) that vykctl reads";
    return false;
  }
  contents->resize(static_cast<size_t>(size));
  DWORD read = 0;
  if (size != 0 &&
      (!ReadFile(file.get(), &(*contents)[0], static_cast<DWORD>(size), &read, nullptr) ||
       read != size)) {
    *why = Reason(GetLastError(), wide);
    return false;
  }
  return true;
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* why) {
  const std::string device = ReservedDeviceName(path);
  if (!device.empty()) {
    *why = DeviceNameWords(path, device);
    return false;
  }
  const std::wstring wide = Wide(path);
  KernelHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file.valid() ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    *why = Reason(GetLastError(), wide);
    return false;
  }
  return true;
}

}  // namespace toolkit
