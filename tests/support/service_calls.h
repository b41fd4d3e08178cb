// The service's request and framing entry points with the whole answer as
// one string, for tests that compare answers as text. The service itself
// keeps the answer as its head and the handler's block (ResponseText) and
// never joins the two.
#pragma once

#include <string>

#include "abi/ISafePipe.h"
#include "abi/VykTypes.h"
#include "service/response_frames.h"
#include "service/response_text.h"
#include "service/rpc_command.h"

inline vyk::HResult ProcessRpcCommand(const char* text, std::string& response) {
  if (text == nullptr) return vyk::kE_INVALIDARG;
  ResponseText whole;
  const vyk::HResult result = ProcessRpcCommand(text, whole);
  response = whole.ToString();
  return result;
}

// Frames `response` as the service frames an answer of that text.
inline bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                               const std::string& response) {
  ResponseText text;
  text.SetHead(response);
  return SendResponseFrames(session, requestId, text);
}
