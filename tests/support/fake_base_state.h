// Shared state of the fake base library (internal to tests/support).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_base_library.h"

namespace test_support::detail {

struct FakeBaseState {
  std::mutex lock;
  FakeBaseOptions options;
  std::u16string configDirectory;
  std::vector<LoggedMessage> messages;
  LogOutputSetup setup;
  AllocatorStats allocator;
  std::vector<std::pair<vyk::Guid, ISmartUnknown*>> extraObjects;
  void* moduleHandle = nullptr;  // what the registry reports for "module.base"
};

FakeBaseState& State();

// The fake's CreateVYKObject.
vyk::HResult VYK_STDCALL CreateFakeObject(const vyk::Guid* id, void** out);

// Makes the fake findable as "VykBase.dll"; returns its module handle.
void* RegisterFakeModule();

// A fresh directory for this process, in the form the path provider names.
std::u16string MakeConfigDirectory();
void WriteConfigFile(const std::u16string& directory, const std::optional<std::string>& contents);

}  // namespace test_support::detail
