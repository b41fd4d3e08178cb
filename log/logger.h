// The two process-wide loggers and the one form of a logging statement.
//
//   LOG_ERROR(u"%u invalid command:%u\n", VYK_LINE, code);
//   LOG_TRACE_A("%u command:%s\n", VYK_LINE, text);   // UTF-8 format
//
// The statement takes the logger of its level, compares the threshold and
// only then evaluates the arguments and formats. VYK_LINE is the statement's
// own source line, for the "%u" that the message reserves for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/format_arg.h"

constexpr int32_t LOG_LEVEL_TRACE = 25;
constexpr int32_t LOG_LEVEL_ERROR = 35;
constexpr int32_t LOG_LEVEL_DEFAULT = 30;

struct LoggerState;  // the logger's process-wide settings (logger_state.h)

class CLogger {
 public:
  explicit CLogger(LoggerState& state);

  int32_t Threshold() const { return threshold_; }

  // True when suppressed by the threshold or taken by the sink.
  template <class... Args>
  bool WriteW(int32_t level, const char16_t* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return WriteWArgs(level, format, list, sizeof...(Args));
  }
  template <class... Args>
  bool WriteA(int32_t level, const char* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return WriteAArgs(level, format, list, sizeof...(Args));
  }

  bool WriteWArgs(int32_t level, const char16_t* format, const FormatArg* args, size_t count);
  bool WriteAArgs(int32_t level, const char* format, const FormatArg* args, size_t count);

  // Reads "dslog.dat" once per logger and process (log_config.cpp): true
  // when the settings were read, from the file or from the remembered level.
  bool ReadLogConfig();

 private:
  int32_t threshold_ = LOG_LEVEL_DEFAULT;
  LoggerState* state_;
};

// The loggers once made, published for the statements to reach without a
// call; null until the first statement of their level made them.
namespace log_detail {
extern std::atomic<CLogger*> traceLogger;
extern std::atomic<CLogger*> errorLogger;
CLogger& MakeTraceLogger();
CLogger& MakeErrorLogger();
}  // namespace log_detail

// Every logging statement, suppressed or not, takes its logger: once made,
// a load answers, with no call.
inline CLogger& GetTraceLogger() {
  CLogger* logger = log_detail::traceLogger.load(std::memory_order_acquire);
  return logger != nullptr ? *logger : log_detail::MakeTraceLogger();
}

inline CLogger& GetErrorLogger() {
  CLogger* logger = log_detail::errorLogger.load(std::memory_order_acquire);
  return logger != nullptr ? *logger : log_detail::MakeErrorLogger();
}

#define VYK_LINE static_cast<uint32_t>(__LINE__)

#define VYK_LOG_STATEMENT(getLogger, level, write, ...) \
  do {                                                  \
    CLogger& vykLogger_ = getLogger();                  \
    if (vykLogger_.Threshold() <= (level)) {            \
      vykLogger_.write((level), __VA_ARGS__);           \
    }                                                   \
  } while (0)

#define LOG_TRACE(...) VYK_LOG_STATEMENT(GetTraceLogger, LOG_LEVEL_TRACE, WriteW, __VA_ARGS__)
#define LOG_ERROR(...) VYK_LOG_STATEMENT(GetErrorLogger, LOG_LEVEL_ERROR, WriteW, __VA_ARGS__)
#define LOG_TRACE_A(...) VYK_LOG_STATEMENT(GetTraceLogger, LOG_LEVEL_TRACE, WriteA, __VA_ARGS__)
#define LOG_ERROR_A(...) VYK_LOG_STATEMENT(GetErrorLogger, LOG_LEVEL_ERROR, WriteA, __VA_ARGS__)
