// The base library's log output: every message becomes one UTF-8 line of a
// log file, "<local time> T<thread> [{request id} ]<level> [<module name>]
// <text>", written whole under a lock, so messages of many threads never
// interleave. The request id is that of the pipe request that the writing
// thread serves (ScopedLogRequest), so that the lines of one request can be
// told from those of requests served at the same time. Line ends inside a
// message are written as "\n" and "\r". The file rotates at a size limit
// (log_rotation.h); failure lines that come again and again are folded into a
// count (log_folding.h), so that a flood cannot rotate the earlier ones away.
// Portable.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "abi/IBaseLibrary.h"
#include "abi/process_object.h"
#include "standins/vykbase/log_folding.h"
#include "standins/vykbase/log_request.h"
#include "standins/vykbase/log_rotation.h"

class FileLogOutput : public ProcessObject<ILogOutput> {
 public:
  explicit FileLogOutput(std::u16string path, LogRotation rotation = {});
  ~FileLogOutput();

  vyk::HResult VYK_STDCALL SetModuleName(const char16_t* name, int32_t flags) override;
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  // Recorded only: the loggers filter by their own thresholds.
  vyk::HResult VYK_STDCALL SetLevel(int32_t threshold) override;
  vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return vyk::kS_OK; }
  // E_FAIL when the file cannot be opened or written (a full disk): the line
  // is dropped at once, and the next one opens the file anew, so that
  // logging goes on once writing works again; E_OUTOFMEMORY when the line
  // cannot be made.
  vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) override;
  // As WriteLog, for a line of the base library itself: under its own
  // module name instead of the one set.
  vyk::HResult WriteLogOf(const char* moduleName, const char16_t* text, int32_t level);

  // Writes the counts of folded lines not yet written, as at the end of the
  // run; does nothing while another thread writes (that thread may have been
  // ended inside a write when the process exits).
  void WriteFoldedCounts();

  // For tests: while set, every line fails to be written, as on a full disk.
  static void SetDiskFull(bool full);

 private:
  std::mutex lock_;
  std::u16string path_;
  // Under lock_: the file is there and open for the next line.
  bool ReadyFor(size_t lineBytes);
  // Under lock_: one whole line, ended, to the file.
  bool Append(const std::string& line);
  void AppendCounts(const std::vector<FoldedCount>& counts);

  LogRotation rotation_;
  std::FILE* file_ = nullptr;  // opened at the first message
  uint64_t fileBytes_ = 0;     // its size
  std::string moduleName_;
  int32_t threshold_ = 0;
  LogLineFolding folding_;
};
