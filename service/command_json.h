// The command envelope {"root":{"NetFilterCtrl":{"Call":{...}}}}.
#pragma once

#include "abi/VykTypes.h"
#include "json/diverted_member.h"
#include "json/json.h"
#include "rules/streamed_rules.h"

// Parses the request's JSON text into the document and tests the envelope's
// shape. The "Rules" member of the "Call" object (the first of the first
// "root", "NetFilterCtrl" and "Call" objects, the one a reader takes) is
// read into `rules` as the parser goes, so that the largest rule sets are
// never held as a document; the document holds null in its place. S_OK,
// E_INVALIDARG for a missing text, a text that does not parse or a wrong
// shape, E_FAIL when parsing raised an exception.
vyk::HResult ParseCommandJson(const char* text, rapidjson::Document& document,
                              StreamedRules* rules);

// Where the "Rules" of a request lie.
extern const json::DivertedMember kRequestRules;

// The "Call" object of a document that ParseCommandJson accepted.
const rapidjson::Value& CallObject(const rapidjson::Document& document);

// The member of that name when present and an object, else null. The first
// occurrence of a name counts.
const rapidjson::Value* FindObjectMember(const rapidjson::Value& value, const char* name);
