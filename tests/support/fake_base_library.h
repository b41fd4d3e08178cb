// The test binding of the base library for test programs (both builds): an
// in-process base library (standins/inprocess_base) bound through the log
// layer's port for the rest of the program.
//
// Install it in main() before anything logs; with the default dslog.dat
// ("log_level=0") the loggers then record every message:
//
//   int main(int argc, char** argv) {
//     test_support::InstallFakeBaseLibrary();
//     testing::InitGoogleTest(&argc, argv);
//     return RUN_ALL_TESTS();
//   }
//   ...
//   test_support::ClearLoggedMessages();
//   RunSomething();
//   EXPECT_TRUE(test_support::ContainsMessage("create pipe session error"));
//
// It answers the text converter, the log output (recording), the allocator
// (counted) and the path provider (a fresh temporary directory holding
// dslog.dat). The product asks for these once: options changed later change
// what the objects do, not which objects there are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "abi/IBaseLibrary.h"
#include "standins/inprocess_base/inprocess_base_library.h"
#include "tests/support/log_lines.h"

namespace test_support {

struct FakeBaseOptions {
  bool allocator = true;
  bool logOutput = true;
  bool textConverter = true;
  bool pathProvider = true;
  // Whether the registry finds "module.base"; without it only the text
  // converter (asked of VykBase.dll directly) is reachable.
  bool moduleBase = true;
  // Contents of dslog.dat; std::nullopt writes no file.
  std::optional<std::string> logConfig = std::string("log_level=0\n");
  // What the recording log output's WriteLog answers.
  vyk::HResult writeLogResult = vyk::kS_OK;
  // Whether the log output records the messages; without, it takes them and
  // allocates nothing (for a program that fails allocations on purpose).
  bool keepMessages = true;
};

// Installs the fake (again: replaces the options and rewrites dslog.dat).
void InstallFakeBaseLibrary(const FakeBaseOptions& options = {});

// The directory that the path provider names, and so where dslog.dat lies.
std::string ConfigDirectory();

using LoggedMessage = KeptLogMessage;
using ::AllocatorStats;
using ::LogOutputSetup;

// Messages that reached the log output's WriteLog, oldest first.
std::vector<LoggedMessage> LoggedMessages();
void ClearLoggedMessages();
// The same as log lines to match (tests/support/log_lines.h); Take also
// forgets them.
std::vector<LogLine> RecordedLines();
std::vector<LogLine> TakeRecordedLines();
// The recorded messages of `level`, a leading line number written "#".
std::vector<std::string> LoggedLines(int32_t level);
// True when some recorded message holds the UTF-8 `text`.
bool ContainsMessage(const std::string& text);

// The calls that set up the log output.
LogOutputSetup LogOutputSetupCalls();

AllocatorStats AllocatorCalls();

}  // namespace test_support
