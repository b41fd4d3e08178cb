#include "tools/host/service_data_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>

#include "platform/platform.h"
#include "tools/host/scoped_handles.h"
#include "tools/host/service_names.h"

namespace {

// SYSTEM and the built-in Administrators: full control, for the folder and
// (object and container inherit) all it holds; P keeps ProgramData's own
// entries, which let every user create files, from being inherited.
constexpr wchar_t kDataFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Both character types are 16 bits wide on Windows. The pointer is good only while text lives
// unchanged.
const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool MakeFolder(const std::u16string& folder, SECURITY_ATTRIBUTES* attributes) {
  return CreateDirectoryW(W(folder), attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

SecurityDescriptor DataFolderSecurity() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDataFolderAccess, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  // The conversion allocates the descriptor with LocalAlloc; from here on the owner frees it with
  // LocalFree.
  return SecurityDescriptor(descriptor);
}

std::u16string ServiceDataFolder() {
  wchar_t programData[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                              programData))) {
    return {};
  }
  return platform::AppendPath(reinterpret_cast<const char16_t*>(programData), kServiceDataSubfolder);
}

bool PrepareDataFolder(const std::u16string& folder) {
  SecurityDescriptor owned = DataFolderSecurity();
  if (!owned) return false;
  PSECURITY_DESCRIPTOR descriptor = owned.get();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  // CreateDirectoryW makes one level at a time, so the folder above has to exist first.
  if (!MakeFolder(platform::RemoveFileSpec(folder), nullptr)) return false;
  // A new folder gets the access list as it is created, so there is no moment at which it carries
  // inherited entries.
  if (CreateDirectoryW(W(folder), &attributes)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // A folder made before (or by someone else) gets the access list too.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // This will point into the descriptor, not to a copy, so owned must live until the list has been
  // set.
  PACL access = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted)) return false;
  std::u16string path = folder;
  // The first flag replaces the access list, the second keeps entries from above out. Owner and
  // group are not among the flags, so they stay as they are.
  const DWORD error =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(W(path)), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, access, nullptr);
  // SetNamedSecurityInfoW returns its error and is not documented to set the last error, yet
  // callers read the reason with GetLastError.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

HostOptions ServiceHostOptions(const std::u16string& dataFolder) {
  HostOptions options;
  options.logFile = platform::AppendPath(dataFolder, kHostLogName);
  options.configDir = dataFolder;
  options.stateDir = dataFolder;
  return options;
}
