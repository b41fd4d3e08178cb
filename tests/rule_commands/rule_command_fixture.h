// What the rule command tests share: the simulated driver registered as the
// service's "C:\svc\VykNfDrvCtrlIO.dll", requests through the dispatcher,
// the example rule files and a watch on the handlers' heap blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/VykTypes.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/support/fake_base_library.h"
#include "tests/support/log_lines.h"

using test_support::LogLine;
using test_support::TimesLogged;
using test_support::WasLogged;
// The messages logged since the last call, oldest first.
using test_support::TakeRecordedLines;

simdriver::SimulatedDriver& Driver();
void InstallSimulatedDriverLibrary();

struct Answer {
  vyk::HResult result;
  std::string text;  // what the dispatcher appended to the response
};

// Dispatches `method` with a "Call" object of "Method" and `members` (JSON
// members without braces, such as "\"ModuleID\":\"fw.module\"").
Answer Dispatch(const std::string& method, const std::string& members);

// The members of an example file ("Version" and "Rules"), without braces.
std::string ExampleMembers(const std::string& fileName);
std::string ReadExample(const std::string& fileName);

// A heap event of the rule buffers ("alloc" with its size, "free") or of
// the response text ("text"), in the order they happened.
struct HeapEvent {
  std::string kind;
  size_t size;
};

// While it lives, the rule buffers and text blocks are recorded; `failRuleBuffers`
// makes every rule buffer allocation fail, `failText` every text block.
class HeapWatch {
 public:
  explicit HeapWatch(bool failRuleBuffers = false, bool failText = false);
  ~HeapWatch();
  std::vector<HeapEvent> Events() const;
};

class RuleCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() { InstallSimulatedDriverLibrary(); }
  void SetUp() override {
    Driver().Reset();
    TakeRecordedLines();
  }
};
