#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base_library/base_library_port.h"
#include "abi/object_ref.h"
#include "base_library/text_convert.h"
#include "log/logger.h"
#include "log/logger_state.h"
#include "platform/platform.h"

namespace {

constexpr size_t kLineBufferSize = 256;  // 255 bytes of a line and the terminator

enum class LineEnd { kNewline, kEndOfFile, kTooLong };

// One line without its line end, at most size - 1 bytes, the way a stream's
// getline reads it: a longer line leaves the stream failed, so reading stops
// after it. A carriage return before the line feed is dropped, as text-mode
// reading does on Windows.
LineEnd ReadLine(std::FILE* file, char* line, size_t size) {
  size_t n = 0;
  for (;;) {
    int c = std::fgetc(file);
    if (c == EOF) return LineEnd::kEndOfFile;
    if (c == '\r') {
      int next = std::fgetc(file);
      if (next == '\n') return LineEnd::kNewline;
      if (next != EOF) std::ungetc(next, file);
    }
    if (c == '\n') return LineEnd::kNewline;
    if (n + 1 == size) return LineEnd::kTooLong;
    line[n++] = static_cast<char>(c);
  }
}

// atoi's reading (blanks, sign, digits), held to the 32-bit range.
int32_t ParseLevel(const char* value) {
  long n = std::strtol(value, nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool CLogger::ReadLogConfig() {
  LoggerState& state = *state_;
  std::lock_guard<std::mutex> guard(state.configLock);
  if (state.configRead) {
    threshold_ = state.rememberedLevel;
    return true;
  }
  auto provider = ObjectRef<IPathProvider>::Adopt(BoundBaseLibrary().NewPathProvider());
  if (!provider) return false;
  state.configRead = true;

  const char16_t* directory = provider->GetPath(kPathIdLogConfigDirectory, 0);
  std::u16string path = directory ? directory : u"";
  if (path.empty()) return false;
  if (path.back() != u'\\') path += u'\\';
  path += u"dslog.dat";
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenTextFileForRead(path));
  if (!file) return false;

  if (!state.keyNameMade) {
    state.keyName = WideToUtf8(kModuleLogName);
    state.keyNameMade = true;
  }
  const std::string moduleLevelKey = state.keyName + "_log_level";
  bool moduleLevelSeen = false;
  for (bool more = true; more;) {
    char line[kLineBufferSize] = {};
    more = ReadLine(file.get(), line, sizeof line) == LineEnd::kNewline;
    if (line[0] == 0) break;  // an empty line ends the settings
    const char* equals = std::strchr(line, '=');
    if (!equals) continue;
    const std::string key(line, static_cast<size_t>(equals - line));
    const char* value = equals + 1;
    if (key == "log_to_debugview") {
      state.debugView = std::strcmp(value, "1") == 0;
    } else if (key == moduleLevelKey) {
      moduleLevelSeen = true;
      threshold_ = ParseLevel(value);
      state.rememberedLevel = threshold_;
    } else if (key == "log_level" && !moduleLevelSeen) {
      threshold_ = ParseLevel(value);
    }
  }
  return true;
}
