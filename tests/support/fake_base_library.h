// A fake of the maker's base library for test programs (both builds).
//
// Install it in main() before anything logs or asks the base library for
// objects; the loggers then find it as "VykBase.dll" and, with the default
// dslog.dat ("log_level=0"), record every message:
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
// Natively the fake is registered with platform::fake::AddModule. Under
// Windows the build places a forwarding "VykBase.dll" in bin/fake_base, which
// InstallFakeBaseLibrary loads, so GetModuleHandleW finds it; do not load the
// stand-in VykBase.dll in the same test program.
//
// The factory answers the module registry ("module.base" is the fake
// itself), the text converter, the log output (recording), the allocator
// (malloc/free, counted), the path provider (a fresh temporary directory
// holding dslog.dat) and whatever a test adds with RegisterObject. Everything
// here is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abi/IBaseLibrary.h"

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
};

// Installs the fake (again: replaces the options and rewrites dslog.dat).
void InstallFakeBaseLibrary(const FakeBaseOptions& options = {});

// Adds an object that the factory hands out for id (one AddRef per request).
// The object must outlive the test program's use of it.
void RegisterObject(const vyk::Guid& id, ISmartUnknown* object);

// The directory that the path provider names, and so where dslog.dat lies.
std::string ConfigDirectory();

struct LoggedMessage {
  int32_t level;
  std::string text;  // UTF-8
};

// Messages that reached the log output's WriteLog, oldest first.
std::vector<LoggedMessage> LoggedMessages();
void ClearLoggedMessages();
// True when some recorded message contains the UTF-8 text.
bool ContainsMessage(const std::string& text);

// The calls that set up the log output.
struct LogOutputSetup {
  int setModuleNameCalls = 0;
  std::string moduleName;  // UTF-8
  int32_t moduleFlags = -1;
  int setLevelCalls = 0;
  int32_t level = 0;
  int setOptionCalls = 0;
  std::string option;  // UTF-8
};
LogOutputSetup LogOutputSetupCalls();

struct AllocatorStats {
  uint64_t allocations = 0;
  uint64_t frees = 0;
  uint32_t lastSize = 0;  // bytes asked for by the latest Alloc
};
AllocatorStats AllocatorCalls();

}  // namespace test_support
