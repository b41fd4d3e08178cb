#include "tests/support/fake_base_library.h"

#include "platform/common/utf_convert.h"
#include "tests/support/fake_base_state.h"

namespace test_support {

namespace detail {

FakeBaseState& State() {
  static FakeBaseState* state = new FakeBaseState;  // used until the process ends
  return *state;
}

}  // namespace detail

using detail::State;

void InstallFakeBaseLibrary(const FakeBaseOptions& options) {
  std::u16string directory;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    State().options = options;
    if (State().configDirectory.empty()) State().configDirectory = detail::MakeConfigDirectory();
    directory = State().configDirectory;
  }
  detail::WriteConfigFile(directory, options.logConfig);
  void* module = detail::RegisterFakeModule();
  std::lock_guard<std::mutex> guard(State().lock);
  State().moduleHandle = module;
}

void RegisterObject(const vyk::Guid& id, ISmartUnknown* object) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().extraObjects.emplace_back(id, object);
}

std::string ConfigDirectory() {
  std::lock_guard<std::mutex> guard(State().lock);
  const std::u16string& directory = State().configDirectory;
  return platform::EncodeUtf8(directory.data(), directory.size());
}

std::vector<LoggedMessage> LoggedMessages() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().messages;
}

void ClearLoggedMessages() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().messages.clear();
}

bool ContainsMessage(const std::string& text) {
  std::lock_guard<std::mutex> guard(State().lock);
  for (const LoggedMessage& message : State().messages)
    if (message.text.find(text) != std::string::npos) return true;
  return false;
}

LogOutputSetup LogOutputSetupCalls() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().setup;
}

AllocatorStats AllocatorCalls() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().allocator;
}

}  // namespace test_support
