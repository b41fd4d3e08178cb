#include "standins/vykbase/file_log_output.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <new>

#include "platform/common/utf_convert.h"
#include "standins/vykbase/host_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

uint32_t ThreadNumber() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  static std::atomic<uint32_t> next{1};
  thread_local const uint32_t number = next++;
  return number;
#endif
}

// "T<thread> " and, inside a request, "{id} ".
std::string ThreadTag() {
  std::string tag = "T" + std::to_string(ThreadNumber()) + " ";
  const char* requestId = CurrentLogRequestId();
  if (requestId[0] != '\0') tag += std::string(requestId) + " ";
  return tag;
}

std::string Utf8(const char16_t* text) {
  return text ? platform::EncodeUtf8(text, std::char_traits<char16_t>::length(text)) : "";
}

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // The remainder keeps the part below a second: 5042 ms since the epoch gives 42, printed as
  // ".042" by the zero-padded format below.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#ifdef _WIN32
  // The two platforms take these arguments in opposite order. Both forms fill the caller's tm
  // instead of a shared static one.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[40] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char withMillis[48] = {};
  std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
  return withMillis;
}

// The message's own final line end is dropped; any other stays visible.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

FileLogOutput::FileLogOutput(std::u16string path, LogRotation rotation)
    : path_(std::move(path)), rotation_(rotation) {
  // Trace lines may not rotate the failure lines away within a day.
  folding_.SetLowerLevelAllowanceFor(rotation_.maxBytes * (rotation_.keep + 1));
}

namespace {

uint64_t SizeOf(std::FILE* file) {
  // A file opened for appending need not be positioned at its end before the first write, so the
  // seek comes first. A failed ftell gives -1, which becomes 0.
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

bool FileLogOutput::ReadyFor(size_t lineBytes) {
  // Twice at most: a file left over from an earlier run may be past the
  // limit already. Should rotating fail, the file grows on.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!file_) {
      file_ = OpenForAppend(path_);
      if (!file_) return false;
      fileBytes_ = SizeOf(file_);
    }
    // An empty file takes any line, even one above the limit, since rotating would gain nothing.
    // With a limit of 5000 and 4900 bytes present, a line of 100 still fits and one of 101
    // rotates.
    if (fileBytes_ == 0 || fileBytes_ + lineBytes <= rotation_.maxBytes) return true;
    std::fclose(file_);
    file_ = nullptr;
    RotateLogFiles(path_, rotation_.keep);
  }
  // Reached when the file was still too large after a rotation, for example because the rename
  // failed; the line then goes into the oversized file.
  file_ = OpenForAppend(path_);
  if (!file_) return false;
  fileBytes_ = SizeOf(file_);
  return true;
}

FileLogOutput::~FileLogOutput() {
  WriteFoldedCounts();
  if (file_) std::fclose(file_);
}

namespace {

std::atomic<bool> g_diskFull{false};

}  // namespace

void FileLogOutput::SetDiskFull(bool full) { g_diskFull = full; }

bool FileLogOutput::Append(const std::string& line) {
  if (!ReadyFor(line.size())) return false;
  const bool written = !g_diskFull &&
                       std::fwrite(line.data(), 1, line.size(), file_) == line.size() &&
                       std::fflush(file_) == 0;
  if (!written) {
    // What did not reach the file is dropped with the stream, rather than
    // written later in front of another line; the next line opens the file
    // again and measures it anew.
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  fileBytes_ += line.size();
  return true;
}

void FileLogOutput::AppendCounts(const std::vector<FoldedCount>& counts) {
  // Written as the output's own lines: no request id, whichever request's
  // thread happens to write them.
  const std::string tag = "T" + std::to_string(ThreadNumber()) + " ";
  for (const FoldedCount& count : counts) {
    Append(Timestamp() + " " + tag + std::to_string(count.level) + " [" + moduleName_ + "] " +
           FoldedCountText(count) + "\n");
  }
}

void FileLogOutput::WriteFoldedCounts() {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  try {
    AppendCounts(folding_.TakeAll());
  } catch (const std::bad_alloc&) {
    // The counts are lost; the run is ending anyway.
  }
}

vyk::HResult VYK_STDCALL FileLogOutput::SetModuleName(const char16_t* name, int32_t) {
  std::lock_guard<std::mutex> guard(lock_);
  moduleName_ = Utf8(name);
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL FileLogOutput::SetLevel(int32_t threshold) {
  std::lock_guard<std::mutex> guard(lock_);
  threshold_ = threshold;
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL FileLogOutput::WriteLog(const char16_t* text, int32_t level) {
  return WriteLogOf(nullptr, text, level);
}

vyk::HResult FileLogOutput::WriteLogOf(const char* moduleName, const char16_t* text,
                                       int32_t level) {
  try {
    std::string body = OneLine(Utf8(text));
    const std::string tag = ThreadTag();
    std::lock_guard<std::mutex> guard(lock_);
    const std::string time = Timestamp();
    std::vector<FoldedCount> due;
    const bool whole = folding_.Admit(level, body, SteadyMs(), time, &due);
    AppendCounts(due);
    // A folded line is accounted for in its count.
    if (!whole) return vyk::kS_OK;
    std::string line = time + " " + tag + std::to_string(level) + " [" +
                       (moduleName != nullptr ? moduleName : moduleName_) + "] " + body + "\n";
    return Append(line) ? vyk::kS_OK : vyk::kE_FAIL;
  } catch (const std::bad_alloc&) {
    return vyk::kE_OUTOFMEMORY;
  }
}
