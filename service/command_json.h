// The command envelope {"root":{"NetFilterCtrl":{"Call":{...}}}}.
#pragma once

#include "abi/VykTypes.h"
#include "json/json.h"

// Parses the request's JSON text into the document and tests the envelope's
// shape. S_OK, E_INVALIDARG for a missing text, a text that does not parse or
// a wrong shape, E_FAIL when parsing raised an exception.
vyk::HResult ParseCommandJson(const char* text, rapidjson::Document& document);

// The "Call" object of a document that ParseCommandJson accepted.
const rapidjson::Value& CallObject(const rapidjson::Document& document);

// The member of that name when present and an object, else null. The first
// occurrence of a name counts.
const rapidjson::Value* FindObjectMember(const rapidjson::Value& value, const char* name);
