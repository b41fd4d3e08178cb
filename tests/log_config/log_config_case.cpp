// One dslog.dat case per process, since each logger reads its settings once:
//   log_config_case <case name>
// The program installs the fake base library with the case's file and
// options, checks both loggers and where their messages go, and exits 0 on
// success.
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log/logger.h"
#include "platform/platform.h"
#include "tests/support/fake_base_library.h"

#ifndef _WIN32
#include <new>

#include "platform/native/fake_platform.h"
#include "tests/support/allocation_faults.h"
#endif

namespace {

// Counts failed checks across the whole run; main turns a count above zero into exit code 1.
int g_failures = 0;

// Reports and carries on, so one run shows every check that fails in its case.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::vector<std::string> TakeDebugOutput() {
#ifdef _WIN32
  return {};  // OutputDebugString goes to the debugger only
#else
  return platform::fake::TakeDebugOutput();
#endif
}

// Where this is false, TakeDebugOutput returns an empty list. Comparisons with expected debugger
// text must then be skipped, while checks that the output is empty can stay.
constexpr bool kDebugOutputVisible =
#ifdef _WIN32
    false;
#else
    true;
#endif

// Stands in front of messages sent to the debugger only; the log output gets them without it.
const std::string kPrefix = "[module.vyknfdrvctrlsrv]";

// A file of nullopt means that there is no dslog.dat, which differs from an empty one. The other
// two fields are what both loggers must make of it.
struct ConfigCase {
  const char* name;
  std::optional<std::string> file;
  int32_t threshold;
  bool debugView;
};

const std::string kModuleKey = "module.vyknfdrvctrlsrv_log_level";

const std::vector<ConfigCase>& Cases() {
  static const std::vector<ConfigCase> cases = {
      {"level_20", "log_level=20\n", 20, false},
      {"level_40", "log_level=40\n", 40, false},
      {"level_equal_to_trace", "log_level=25\n", 25, false},
      {"level_above_trace", "log_level=26\n", 26, false},
      {"level_equal_to_error", "log_level=35\n", 35, false},
      {"module_key_before_level", kModuleKey + "=20\nlog_level=40\n", 20, false},
      {"module_key_after_level", "log_level=40\n" + kModuleKey + "=20\n", 20, false},
      {"later_module_key_wins", kModuleKey + "=20\n" + kModuleKey + "=22\nlog_level=40\n", 22,
       false},
      {"empty_line_ends_reading", "log_level=20\n\nlog_level=40\n", 20, false},
      {"debugview_on", "log_to_debugview=1\n", 30, true},
      {"debugview_true_is_off", "log_to_debugview=true\n", 30, false},
      {"debugview_on_then_off", "log_to_debugview=1\nlog_to_debugview=0\n", 30, false},
      {"debugview_10_is_off", "log_to_debugview=10\n", 30, false},
      {"debugview_1_and_blank_is_off", "log_to_debugview=1 \n", 30, false},
      {"blanks_around_sign", "log_level = 20\n", 30, false},
      {"upper_case_key", "LOG_LEVEL=20\n", 30, false},
      {"value_without_digits", "log_level=abc\n", 0, false},
      {"negative_value", "log_level=-5\n", -5, false},
      {"digits_then_letters", "log_level=25x\n", 25, false},
      {"byte_order_mark", "\xEF\xBB\xBFlog_level=20\n", 30, false},
      {"crlf_line_ends", "log_level=20\r\nlog_to_debugview=1\r\n", 20, true},
      {"long_first_line", std::string(300, 'a') + "\nlog_level=20\n", 30, false},
      {"line_of_255_bytes", "x=" + std::string(253, 'y') + "\nlog_level=22\n", 22, false},
      {"line_of_256_bytes", "x=" + std::string(254, 'y') + "\nlog_level=22\n", 30, false},
      {"last_line_without_line_end", "log_to_debugview=0\nlog_level=21", 21, false},
      {"debugview_and_level", "log_to_debugview=1\nlog_level=0\n", 0, true},
      {"no_file", std::nullopt, 30, false},
  };
  return cases;
}

int g_evaluations = 0;
// Has a side effect on purpose: the counter shows whether a log macro evaluated its arguments.
int Evaluated() { return ++g_evaluations; }

void RunConfigCase(const ConfigCase& c) {
  test_support::FakeBaseOptions options;
  options.logConfig = c.file;
  // Must come before any use of a logger, since the first use fixes its settings for the process.
  test_support::InstallFakeBaseLibrary(options);

  Check(GetTraceLogger().Threshold() == c.threshold,
        "trace threshold " + std::to_string(GetTraceLogger().Threshold()));
  Check(GetErrorLogger().Threshold() == c.threshold,
        "error threshold " + std::to_string(GetErrorLogger().Threshold()));

  // The number of the next line, which has to stay the LOG_ERROR call.
  const uint32_t line = VYK_LINE + 1;
  LOG_ERROR(u"%u error\n", VYK_LINE);
  LOG_TRACE(u"trace %d\n", Evaluated());
  LOG_ERROR_A("bytes %s\n", "中");

  // A level equal to the threshold is written; a threshold one higher suppresses it.
  const bool errorWritten = LOG_LEVEL_ERROR >= c.threshold;
  const bool traceWritten = LOG_LEVEL_TRACE >= c.threshold;
  // The macro must skip its arguments along with the message, so below the threshold the counter
  // stays 0 and the text "trace 1" is never made.
  Check(g_evaluations == (traceWritten ? 1 : 0), "arguments of a suppressed message evaluated");
  std::vector<std::string> expected;
  if (errorWritten) expected.push_back(std::to_string(line) + " error\n");
  if (traceWritten) expected.push_back("trace 1\n");
  if (errorWritten) expected.push_back("bytes 中\n");

  std::vector<std::string> logged;
  for (const auto& message : test_support::LoggedMessages()) logged.push_back(message.text);
  std::vector<std::string> debugged = TakeDebugOutput();
  if (c.debugView) {
    // Debug view replaces the log output and does not copy to it, so a message arriving in both
    // places is an error.
    Check(logged.empty(), "debug view message reached the log output");
    if (kDebugOutputVisible) {
      for (auto& text : expected) text = kPrefix + text;
      Check(debugged == expected, "debugger output");
    }
  } else {
    Check(logged == expected, "log output messages");
    Check(debugged.empty(), "debugger output without debug view");
  }
}

// Cases about missing base library objects.
void NoAllocator(bool debugView) {
  test_support::FakeBaseOptions options;
  options.allocator = false;
  // The threshold of 0 lets every level through, so the level cannot be why the messages are lost.
  options.logConfig = debugView ? "log_to_debugview=1\nlog_level=0\n" : "log_level=0\n";
  test_support::InstallFakeBaseLibrary(options);
  Check(!GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"lost %d", 1), "WriteW without allocator");
  Check(!GetTraceLogger().WriteA(LOG_LEVEL_TRACE, "lost %d", 2), "WriteA without allocator");
  Check(test_support::LoggedMessages().empty(), "message without allocator logged");
  // Without a buffer the message is dropped on both ways out; it does not fall back from one to
  // the other.
  Check(TakeDebugOutput().empty(), "message without allocator shown");
}

void NoConverter(bool debugView) {
  test_support::FakeBaseOptions options;
  options.textConverter = false;
  // Without a converter the module's name is empty and its key is the suffix.
  options.logConfig =
      debugView ? "log_to_debugview=1\n_log_level=0\n" : "_log_level=20\nlog_level=40\n";
  test_support::InstallFakeBaseLibrary(options);
  Check(GetErrorLogger().Threshold() == (debugView ? 0 : 20), "threshold from \"_log_level\"");
  // True in both modes, even though without debug view the text is lost on the way and only an
  // empty message arrives.
  Check(GetErrorLogger().WriteA(LOG_LEVEL_ERROR, "converted %d", 1), "WriteA without converter");
  if (debugView) {
    if (kDebugOutputVisible) {
      // The debugger gets the byte text without conversion, so it is complete; only the module
      // name in the brackets is missing.
      Check(TakeDebugOutput() == std::vector<std::string>{"[]converted 1"}, "prefix \"[]\"");
    }
    return;
  }
  auto messages = test_support::LoggedMessages();
  Check(messages.size() == 1 && messages[0].text.empty() && messages[0].level == LOG_LEVEL_ERROR,
        "UTF-8 message without converter arrives empty with its level");
}

void NoLogOutput() {
  test_support::FakeBaseOptions options;
  // Only the log output is taken away, so the two writes fail for lack of a destination.
  options.logOutput = false;
  test_support::InstallFakeBaseLibrary(options);
  Check(!GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"lost"), "WriteW without log output");
  Check(!GetErrorLogger().WriteA(LOG_LEVEL_ERROR, "lost"), "WriteA without log output");
}

void NoPathProvider() {
  test_support::FakeBaseOptions options;
  options.pathProvider = false;
  options.logConfig = "log_level=0\n";
  test_support::InstallFakeBaseLibrary(options);
  Check(GetTraceLogger().Threshold() == LOG_LEVEL_DEFAULT, "threshold without path provider");
  Check(GetErrorLogger().Threshold() == LOG_LEVEL_DEFAULT, "threshold without path provider");
}

#ifndef _WIN32
// The error logger's first reading of dslog.dat fails on its last
// allocation, the key of the file's last line; the creation tried again does
// not read the file anew but keeps the level that it remembered from the
// module level key, and 30 without one.
void RetryAfterFailedAllocation(const std::string& firstLine, int32_t retried) {
  test_support::FakeBaseOptions options;
  options.logConfig = firstLine + "a_key_longer_than_any_short_text=1\n";
  test_support::InstallFakeBaseLibrary(options);
  uint64_t creation = 0;
  {
    // The trace logger reads the same file with the same allocations.
    test_support::AllocationCount count;
    Check(GetTraceLogger().Threshold() == 20, "trace threshold");
    creation = count.Allocations();
  }
  bool failed = false;
  {
    test_support::AllocationCount failing({test_support::AllocationFailure::kOnly, creation});
    try {
      GetErrorLogger();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  Check(failed,
        "the error logger's creation did not fail on allocation " + std::to_string(creation));
  Check(GetErrorLogger().Threshold() == retried,
        "retried error threshold " + std::to_string(GetErrorLogger().Threshold()));
}
#endif

const std::vector<std::pair<const char*, std::function<void()>>>& SpecialCases() {
  static const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"no_allocator", [] { NoAllocator(false); }},
      {"no_allocator_debugview", [] { NoAllocator(true); }},
      {"no_converter", [] { NoConverter(false); }},
      {"no_converter_debugview", [] { NoConverter(true); }},
      {"no_log_output", NoLogOutput},
      {"no_path_provider", NoPathProvider},
#ifndef _WIN32
      {"retry_after_failed_allocation",
       [] { RetryAfterFailedAllocation(kModuleKey + "=20\n", 20); }},
      {"retry_after_failed_allocation_without_module_key",
       [] { RetryAfterFailedAllocation("log_level=20\n", 30); }},
#endif
  };
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: log_config_case <case>\n");
    return 2;
  }
  bool found = false;
  // Neither loop stops at a match, so a name must be unique across both tables: a second case in
  // the same process would meet loggers that already hold the first one's settings.
  for (const ConfigCase& c : Cases()) {
    if (std::strcmp(argv[1], c.name) == 0) {
      found = true;
      RunConfigCase(c);
    }
  }
  for (const auto& [name, run] : SpecialCases()) {
    if (std::strcmp(argv[1], name) == 0) {
      found = true;
      run();
    }
  }
  if (!found) std::printf("unknown case %s\n", argv[1]);
  // An unknown name fails like a failed check, with 1, so a misspelled case cannot pass; wrong
  // usage gives 2.
  return found && g_failures == 0 ? 0 : 1;
}
