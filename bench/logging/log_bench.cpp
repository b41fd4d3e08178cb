// The logging statement, natively, with a base library whose log output
// does nothing:
//  - suppressed: a trace statement (level 25, below the default threshold
//    30) whose arguments are costly to compute, against the same loop that
//    only reads the threshold and compares it;
//  - written: an error statement (level 35) of 100 UTF-16 characters,
//    against two vswprintf passes of the same message into a fixed buffer.
//
//   log_bench [repetitions]
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include "bench/common/bench_stats.h"
#include "bench/logging/null_base_library.h"
#include "log/logger.h"

namespace {

constexpr int kSuppressedPerRun = 1000000;
constexpr int kWrittenPerRun = 20000;

// Worth skipping: a string built afresh for every statement.
std::u16string CostlyText(int i) {
  std::u16string text(200, u'x');
  text[static_cast<size_t>(i) % text.size()] = u'y';
  return text;
}

int CostlyNumber(int i) {
  int value = i;
  for (int round = 0; round < 100; ++round) value = value * 1103515245 + 12345;
  return value;
}

void Suppressed() {
  for (int i = 0; i < kSuppressedPerRun; ++i) {
    LOG_TRACE(u"%u costly %s %d\n", VYK_LINE, CostlyText(i), CostlyNumber(i));
    bench::KeepAlive(i);
  }
}

void ThresholdOnly() {
  CLogger& logger = GetTraceLogger();
  for (int i = 0; i < kSuppressedPerRun; ++i) {
    bench::KeepAlive(logger);
    if (logger.Threshold() <= LOG_LEVEL_TRACE) bench::KeepAlive(i);
    bench::KeepAlive(i);
  }
}

// 93 characters, a blank, 5 digits and a line feed: 100 characters.
const std::u16string kText16(93, u'm');
const std::wstring kTextWide(93, L'm');
constexpr int kNumber = 12345;

void Written() {
  for (int i = 0; i < kWrittenPerRun; ++i) LOG_ERROR(u"%s %d\n", kText16, kNumber);
}

void FormatTwice(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  for (int pass = 0; pass < 2; ++pass) {
    va_list args;
    va_start(args, format);
    std::vswprintf(buffer, size, format, args);
    va_end(args);
    bench::KeepAlive(buffer[0]);
  }
}

void VswprintfTwice() {
  wchar_t buffer[256];
  for (int i = 0; i < kWrittenPerRun; ++i)
    FormatTwice(buffer, 256, L"%ls %d\n", kTextWide.c_str(), kNumber);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = bench::Repetitions(argc, argv, 15);
  bench::InstallNullBaseLibrary();
  std::printf("%d repetitions of %d suppressed and %d written statements, thread processor time\n",
              repetitions, kSuppressedPerRun, kWrittenPerRun);
  const auto suppressed =
      bench::TimePair(repetitions, 2, bench::Timing::kThread, Suppressed, ThresholdOnly);
  const auto written =
      bench::TimePair(repetitions, 2, bench::Timing::kThread, Written, VswprintfTwice);
  const double perSuppressed = 1e3 / kSuppressedPerRun;  // microseconds per run -> ns per statement
  const double perWritten = 1e3 / kWrittenPerRun;
  bench::PrintFloor("logging, suppressed (native)",
                    "the threshold of a logger held read and compared, per statement");
  bench::PrintRow("logging, suppressed (native)", "ns/stmt",
                  bench::Summarize(suppressed.service) * perSuppressed,
                  bench::Summarize(suppressed.floor) * perSuppressed, bench::AtMost(1.20));
  bench::PrintFloor("logging, written (native)",
                    "two vswprintf passes of the same message into a fixed buffer");
  bench::PrintRow("logging, written (native)", "ns/stmt",
                  bench::Summarize(written.service) * perWritten,
                  bench::Summarize(written.floor) * perWritten, bench::AtMost(1.20));
  return 0;
}
