#include "service/rpc_command.h"

#include <cstdio>

#include "log/logger.h"
#include "platform/platform.h"
#include "service/dispatch_method.h"
#include "service/logged_content.h"

std::string ProcessIdDigits() {
  char digits[16];
  // Zero-padded to a fixed width: process 1234 gives "0000001234", and the largest 32-bit value,
  // 4294967295, just fills the 10 digits.
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

namespace {

// The "Method" string of the call, or false when it is missing or no string.
bool FindMethodName(const rapidjson::Value& call, std::string_view* method) {
  const auto member = call.FindMember("Method");
  if (member == call.MemberEnd() || !member->value.IsString()) return false;
  *method = std::string_view(member->value.GetString(), member->value.GetStringLength());
  return true;
}

// Parses and dispatches; *methodKnown is set once the request has a method
// name, from when on it is answered.
vyk::HResult ParseAndDispatch(const CommandMessage& message, ResponseText& response,
                              bool* methodKnown) {
  CommandRequest command;
  const vyk::HResult parsed = ParseCommandJson(message.text, message.length, &command);
  if (vyk::Failed(parsed)) {
    LOG_ERROR_A("%u parse command json:%s error:%x\n", VYK_LINE,
                ContentPlaceholder(message.length), parsed);
    return parsed;
  }
  if (!FindMethodName(*command.request.call, &command.methodName)) {
    LOG_TRACE_A("===>NetFilterCtrlImp::Json(%s) parse failed.", message.text);
    return vyk::kE_INVALIDARG;
  }
  *methodKnown = true;
  handlers::Request& request = command.request;
  request.method = handlers::FindMethod(command.methodName);
  if (request.method != nullptr && request.method->takesRules) request.rules = &command.rules;
  request.answerScope = message.answerScope;
  command.findDriver = message.findDriver;
  // The dispatcher knows no client process id; the field stays 0.
  if (request.method == nullptr || request.method->callsDriver) {
    LOG_TRACE_A("ProcessRpcCommand:PID(%d) Call(%s).", 0, message.text);
  }
  return DispatchMethod(command, response);
}

}  // namespace

vyk::HResult ProcessRpcCommand(const CommandMessage& message, ResponseText& response) {
  if (message.text == nullptr) return vyk::kE_INVALIDARG;
  bool answered = !message.admitted;
  vyk::HResult result = vyk::kE_FAIL;
  try {
    response.Clear();
    if (message.admitted) result = ParseAndDispatch(message, response, &answered);
  } catch (...) {
    LOG_TRACE(u"%u error\n", VYK_LINE);
    result = vyk::kE_FAIL;
  }
  if (answered) response.SetHead(ProcessIdDigits());
  return result;
}
