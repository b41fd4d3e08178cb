// The command envelope {"root":{"NetFilterCtrl":{"Call":{...}}}} and the
// request it carries.
#pragma once

#include <cstddef>
#include <string_view>

#include "abi/VykTypes.h"
#include "handlers/handlers.h"
#include "json/diverted_member.h"
#include "json/json.h"
#include "rules/streamed_rules.h"

using handlers::DriverSource;

// One request as parsing leaves it: the document, the call's "Method", and
// the handler's request (its "Call", its row, the rules when the row takes
// them, the text's size). Filled in place: the request points into it.
struct CommandRequest {
  rapidjson::Document document;
  // The "Rules" of the call, read as the parser went, so that the largest
  // rule sets are never held as a document (which holds null in their place).
  StreamedRules rules;
  std::string_view methodName;  // inside the document
  handlers::Request request;
  DriverSource findDriver = nullptr;
};

// Parses the `length` bytes of JSON text into `command` and tests the
// envelope's shape. The "Rules" member of the "Call" object (the first of the
// first "root", "NetFilterCtrl" and "Call" objects, the one a reader takes)
// is read into command->rules. S_OK with command->request.call set,
// E_INVALIDARG for a missing or empty text, a text that does not parse or a
// wrong shape, E_FAIL when parsing raised an exception.
vyk::HResult ParseCommandJson(const char* text, size_t length, CommandRequest* command);

// Where the "Rules" of a request lie.
extern const json::DivertedMember kRequestRules;

// The member of that name when present and an object, else null. The first
// occurrence of a name counts.
const rapidjson::Value* FindObjectMember(const rapidjson::Value& value, const char* name);

// The "Call" object of an envelope of the right shape, else null (with the
// level that is missing logged when `logMissing`).
const rapidjson::Value* FindCallObject(const rapidjson::Value& document, bool logMissing = false);
