/*
 * Turns the text of a command into a document and, in the same pass, its rules into StreamedRules.
 * The parser hands the "Rules" value under root, NetFilterCtrl and Call to a RuleStreamReader, and
 * the remaining envelope is then tested for its three nested objects. CallObject relies on that
 * test having passed.
 */
#include "service/command_json.h"

#include "json/bounded_parse.h"
#include "log/logger.h"
#include "rules/rule_stream_reader.h"

namespace {

const char* const kCallPath[] = {"root", "NetFilterCtrl", "Call"};

}  // namespace

const json::DivertedMember kRequestRules{kCallPath, 3, "Rules"};

// Null covers three cases alike: `value` is no object, the name is absent, or the member is
// something else, as in "Call": [].
const rapidjson::Value* FindObjectMember(const rapidjson::Value& value, const char* name) {
  if (!value.IsObject()) return nullptr;
  const auto member = value.FindMember(name);
  if (member == value.MemberEnd() || !member->value.IsObject()) return nullptr;
  return &member->value;
}

// Call it only after ParseCommandJson returned S_OK: the pointers are dereferenced without a test.
const rapidjson::Value& CallObject(const rapidjson::Document& document) {
  const rapidjson::Value* root = FindObjectMember(document, "root");
  const rapidjson::Value* commandSet = FindObjectMember(*root, "NetFilterCtrl");
  return *FindObjectMember(*commandSet, "Call");
}

namespace {

bool EnvelopeHasShape(const rapidjson::Document& document) {
  const rapidjson::Value* root = FindObjectMember(document, "root");
  if (root == nullptr) {
    LOG_ERROR(u"%u json format 'root' error\n", VYK_LINE);
    return false;
  }
  const rapidjson::Value* commandSet = FindObjectMember(*root, "NetFilterCtrl");
  if (commandSet == nullptr) {
    LOG_ERROR(u"%u json format ['root']['NetFilterCtrl'] error\n", VYK_LINE);
    return false;
  }
  if (FindObjectMember(*commandSet, "Call") == nullptr) {
    LOG_ERROR(u"%u json format ['root']['NetFilterCtrl']['Call'] error\n", VYK_LINE);
    return false;
  }
  return true;
}

}  // namespace

vyk::HResult ParseCommandJson(const char* text, rapidjson::Document& document,
                              StreamedRules* rules) {
  if (text == nullptr || *text == '\0') return vyk::kE_INVALIDARG;
  try {
    // A text that does not parse (or nests too deep) leaves the document
    // null, which the shape test refuses.
    RuleStreamReader reader(false);
    json::ParseBoundedDiverting(document, text, kRequestRules, reader);
    *rules = reader.Take();
    if (!EnvelopeHasShape(document)) {
      LOG_TRACE(u"%u invalid json command error\n", VYK_LINE);
      return vyk::kE_INVALIDARG;
    }
    return vyk::kS_OK;
  } catch (...) {
    LOG_TRACE(u"%u parse sdk command error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}
