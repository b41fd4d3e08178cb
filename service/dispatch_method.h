// The method table of the NetFilterCtrl command set.
#pragma once

#include <string>

#include "abi/VykTypes.h"
#include "json/json.h"
#include "rules/streamed_rules.h"
#include "service/response_text.h"

// Calls the handler of the method (matched exactly, case-sensitively) with
// the document's "Call" object and hands the text block it produced to the
// response. E_NOTIMPL for a method not in the table; E_FAIL for an "Install"
// within two hours of the last one let through, when there is no driver I/O
// object (logged with the method's own message where it has one), or when the
// handler throws.
// `rules`: the "Rules" of the "Call" object as they were read while the
// request was parsed (command_json.h); without them a handler that takes
// rules reads them from the document.
vyk::HResult DispatchMethod(const std::string& method, const rapidjson::Document& document,
                            StreamedRules* rules, ResponseText& response);
