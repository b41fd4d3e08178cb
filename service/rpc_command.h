// One request's JSON command in, one response text out.
#pragma once

#include <string>

#include "abi/VykTypes.h"
#include "service/response_text.h"

// Parses the NUL-terminated JSON text, checks the envelope, answers
// "GetSvcPID" and dispatches every other method. The response text is empty
// when the request failed before its method was known; otherwise it starts
// with the service's process id as 10 digits.
vyk::HResult ProcessRpcCommand(const char* text, ResponseText& response);

// The service's process id as 10 digits, as answers begin.
std::string ProcessIdDigits();
