#include "tests/toolkit/toolkit_fixture.h"

#include <rapidjson/pointer.h>

#include <fstream>
#include <iterator>

#include "json/bounded_parse.h"
#include "tests/rules_support/largest_rules.h"

namespace toolkit_test {

std::string SampleRuleFile(size_t rules, const Edit& edit) {
  toolkit::InstallOfflineBase();  // the sample's JSON needs the text converter
  const std::string json = RuleSetJson(MakeSampleRuleSet(rules, 1));
  if (!edit) return json;
  rapidjson::Document document;
  json::ParseBounded(document, json.c_str());
  edit(document);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

rapidjson::Value& At(rapidjson::Document& document, const char* pointer) {
  return rapidjson::Pointer(pointer).Create(document, document.GetAllocator());
}

void Remove(rapidjson::Document& document, const char* pointer) {
  rapidjson::Pointer(pointer).Erase(document);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace toolkit_test
