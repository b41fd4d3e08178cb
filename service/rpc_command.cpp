#include "service/rpc_command.h"

#include <cstdio>
#include <cstring>

#include "log/logger.h"
#include "platform/platform.h"
#include "service/command_json.h"
#include "service/dispatch_method.h"
#include "service/logged_content.h"

std::string ProcessIdDigits() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

namespace {

// The "Method" string of the call, or false when it is missing or no string.
bool FindMethodName(const rapidjson::Document& document, std::string* method) {
  const rapidjson::Value& call = CallObject(document);
  const auto member = call.FindMember("Method");
  if (member == call.MemberEnd() || !member->value.IsString()) return false;
  method->assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

}  // namespace

vyk::HResult ProcessRpcCommand(const char* text, ResponseText& response) {
  if (text == nullptr) return vyk::kE_INVALIDARG;
  try {
    response.Clear();
    rapidjson::Document document;
    StreamedRules rules;
    const vyk::HResult parsed = ParseCommandJson(text, document, &rules);
    if (vyk::Failed(parsed)) {
      LOG_ERROR_A("%u parse command json:%s error:%x\n", VYK_LINE,
                  ContentPlaceholder(std::strlen(text)), parsed);
      return parsed;
    }
    std::string method;
    if (!FindMethodName(document, &method)) {
      LOG_TRACE_A("===>NetFilterCtrlImp::Json(%s) parse failed.", text);
      return vyk::kE_INVALIDARG;
    }
    response.SetHead(ProcessIdDigits());
    if (method == "GetSvcPID") return vyk::kS_OK;
    // The dispatcher knows no client process id; the field stays 0.
    LOG_TRACE_A("ProcessRpcCommand:PID(%d) Call(%s).", 0, text);
    return DispatchMethod(method, document, &rules, response);
  } catch (...) {
    LOG_TRACE(u"%u error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}
