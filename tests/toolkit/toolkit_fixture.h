// Sample rule files for the toolkit tests: the JSON of valid sample rules,
// changed member by member through a small edit function.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/json.h"
#include "tools/client/offline_base.h"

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

}  // namespace toolkit_test
