// Sample rule files for the toolkit tests: the JSON of valid sample rules,
// changed member by member through a small edit function.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "tests/gate/fake_os_facts.h"
#include "tools/client/offline_base.h"
#include "tools/client/vykctl_run.h"

namespace toolkit_test {

using Edit = std::function<void(rapidjson::Document&)>;

// {"Version":2,"Rules":[...]} of `rules` valid sample rules (MID 1) with one
// entry in every list, after `edit`.
std::string SampleRuleFile(size_t rules, const Edit& edit = {});

// The member at a JSON pointer, created if missing.
rapidjson::Value& At(rapidjson::Document& document, const char* pointer);
void Remove(rapidjson::Document& document, const char* pointer);

// The whole file, or an empty text when it cannot be read.
std::string ReadTextFile(const std::string& path);

class ToolkitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(toolkit::InstallOfflineBase()); }
};

// The whole command line, with files in memory and a pipe that answers as
// told: `exchange` to every request, `probe` (when answered) to IsRunning.
class CommandLineTest : public ToolkitTest {
 protected:
  toolkit::CommandOutput Run(const std::vector<std::string>& args);
  static client::Exchange Answered(const std::string& text) {
    return {true, text, "{00000000-0000-0000-0000-000000000042}", ""};
  }

  std::map<std::string, std::string> files;
  client::Exchange exchange;
  client::Exchange probe;
  std::string logPath;          // what the host of process 42 tells
  uint32_t serviceProcess = 0;  // the installed service's process, if it runs
  std::string newestLog;        // the log that a host wrote last
  std::vector<uint32_t> stopped;
  toolkit::HostStop stopResult = toolkit::HostStop::kStopped;
  std::vector<std::string> sent;
  // When set, answers every request in place of `exchange` and `probe`.
  std::function<client::Exchange(const std::string& json)> service;
  gate_test::FakeOsFacts facts;
};

}  // namespace toolkit_test
