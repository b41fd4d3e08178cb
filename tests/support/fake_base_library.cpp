#include "tests/support/fake_base_library.h"

#include <mutex>

#include "platform/common/utf_convert.h"
#include "tests/support/config_directory.h"

namespace test_support {

namespace {

struct FakeBase {
  InProcessBaseLibrary library;
  std::u16string configDirectory;
};

std::mutex g_installLock;

// Made and bound at the first install, for the rest of the program.
FakeBase& Fake() {
  static FakeBase* fake = new FakeBase;  // used until the process ends
  // Made after the library and, unlike it, destroyed at exit, so the library outlives the binding
  // that refers to it.
  static ScopedBaseLibraryBinding binding(fake->library);
  return *fake;
}

InProcessBaseOptions LibraryOptions(const FakeBaseOptions& options) {
  InProcessBaseOptions library;
  library.allocator = options.allocator;
  library.logOutput = options.logOutput;
  library.textConverter = options.textConverter;
  library.pathProvider = options.pathProvider;
  library.moduleBase = options.moduleBase;
  library.writeLogResult = options.writeLogResult;
  library.keepMessages = options.keepMessages;
  return library;
}

}  // namespace

void InstallFakeBaseLibrary(const FakeBaseOptions& options) {
  std::lock_guard<std::mutex> guard(g_installLock);
  FakeBase& fake = Fake();
  // Only the first install makes a directory; later ones keep its path and replace just the file
  // and the options.
  if (fake.configDirectory.empty()) {
    fake.configDirectory = detail::MakeConfigDirectory();
    fake.library.SetConfigDirectory(fake.configDirectory);
  }
  detail::WriteConfigFile(fake.configDirectory, options.logConfig);
  fake.library.SetOptions(LibraryOptions(options));
}

// Empty until the first install, since only that makes the directory.
std::string ConfigDirectory() {
  std::lock_guard<std::mutex> guard(g_installLock);
  const std::u16string& directory = Fake().configDirectory;
  return platform::EncodeUtf8(directory.data(), directory.size());
}

std::vector<LoggedMessage> LoggedMessages() { return Fake().library.Messages(); }

void ClearLoggedMessages() { Fake().library.TakeMessages(); }

std::vector<LogLine> RecordedLines() {
  std::vector<LogLine> lines;
  for (const LoggedMessage& message : LoggedMessages()) {
    lines.push_back({message.level, {}, message.text, message.text});
  }
  return lines;
}

std::vector<LogLine> TakeRecordedLines() {
  std::vector<LogLine> taken = RecordedLines();
  ClearLoggedMessages();
  return taken;
}

std::vector<std::string> LoggedLines(int32_t level) {
  return MessagesWithoutLineNumbers(RecordedLines(), level);
}

bool ContainsMessage(const std::string& text) {
  return HasLine(RecordedLines(), LogMatch::Containing(text));
}

LogOutputSetup LogOutputSetupCalls() { return Fake().library.LogOutputSetupCalls(); }

AllocatorStats AllocatorCalls() { return Fake().library.AllocatorCalls(); }

}  // namespace test_support
