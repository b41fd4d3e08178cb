#include "tools/host/host_options.h"

#include <cwchar>
#include <utility>

#include "platform/platform.h"

const char kHostUsage[] =
    "usage: VykHost [--log-file PATH] [--config-dir DIR] [--state-dir DIR]\n"
    "               [--run-seconds N] [--without-base] [--serve-after-failed-start]\n"
    "               [--memory-state]\n";

namespace {

std::u16string U16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

bool ParseSeconds(const wchar_t* text, unsigned* seconds) {
  wchar_t* end = nullptr;
  unsigned long value = std::wcstoul(text, &end, 10);
  if (end == text || *end != L'\0' || text[0] == L'-' || value > 86400u * 365) return false;
  *seconds = static_cast<unsigned>(value);
  return true;
}

}  // namespace

bool ParseHostOptions(int argc, wchar_t** argv, const std::u16string& hostFolder,
                      HostOptions* options, std::string* error) {
  options->logFile = platform::AppendPath(hostFolder, u"VykHost.log");
  options->configDir = hostFolder;
  options->stateDir = hostFolder;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    const std::pair<const wchar_t*, bool*> flags[] = {
        {L"--without-base", &options->withoutBase},
        {L"--serve-after-failed-start", &options->serveAfterFailedStart},
        {L"--memory-state", &options->memoryState},
    };
    bool* flag = nullptr;
    for (const auto& [name, field] : flags) {
      if (option == name) flag = field;
    }
    if (flag) {
      *flag = true;
      continue;
    }
    std::u16string* path = option == L"--log-file"     ? &options->logFile
                           : option == L"--config-dir" ? &options->configDir
                           : option == L"--state-dir"  ? &options->stateDir
                                                       : nullptr;
    if (!path && option != L"--run-seconds") {
      *error = "unknown option " + platform::Utf16ToUtf8(U16(argv[i]).c_str(), option.size());
      return false;
    }
    if (i + 1 >= argc) {
      *error = "a value must follow " + platform::Utf16ToUtf8(U16(argv[i]).c_str(), option.size());
      return false;
    }
    const wchar_t* value = argv[++i];
    if (path) {
      *path = U16(value);
      continue;
    }
    unsigned seconds = 0;
    if (!ParseSeconds(value, &seconds)) {
      *error = "--run-seconds takes a whole number of seconds";
      return false;
    }
    options->runSeconds = seconds;
  }
  return true;
}
