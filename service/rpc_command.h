// One request's JSON command in, one response text out.
#pragma once

#include <cstddef>
#include <string>

#include "abi/VykTypes.h"
#include "handlers/memory_budget.h"
#include "service/command_json.h"
#include "service/response_text.h"

// A request's JSON text as the pipe delivered it, with what its handling is
// given: the answer scope of its large buffers (memory_budget.h), whether
// the budget admitted it, and where driver calls find the driver I/O object.
struct CommandMessage {
  const char* text = nullptr;  // NUL-terminated, `length` bytes before the NUL
  size_t length = 0;
  handlers::AnswerScope* answerScope = nullptr;
  bool admitted = true;
  DriverSource findDriver = nullptr;
};

// Parses the JSON text, checks the envelope and dispatches the method. The
// response text is empty when the request failed before its method was
// known; otherwise (and for a request the budget did not admit, answered as
// a failed method is) it starts with the service's process id as 10 digits.
vyk::HResult ProcessRpcCommand(const CommandMessage& message, ResponseText& response);

// The service's process id as 10 digits, as answers begin.
std::string ProcessIdDigits();
