// The method table of the NetFilterCtrl command set.
#pragma once

#include <string>

#include "interfaces/VykTypes.h"
#include "json/json.h"

// Calls the handler of the method (matched exactly, case-sensitively) with
// the document's "Call" object and appends the text it produced to the
// response. E_NOTIMPL for a method not in the table; E_FAIL for an "Install"
// within two hours of the last one let through, or when the handler throws.
vyk::HResult DispatchMethod(const std::string& method, const rapidjson::Document& document,
                            std::string& response);
