// The service's request, dispatch and framing entry points in the forms the
// tests use: a NUL-terminated text, a document, the whole answer as one
// string. The service itself hands the message's size along and keeps the
// answer as its head and the handler's block (ResponseText).
#pragma once

#include <cstring>
#include <string>

#include "abi/ISafePipe.h"
#include "abi/VykTypes.h"
#include "service/bw_ctrl_pipe_io.h"
#include "service/command_json.h"
#include "service/dispatch_method.h"
#include "service/response_frames.h"
#include "service/response_text.h"
#include "service/rpc_command.h"

// A request as the pipe would deliver it, admitted, its driver calls going
// to the driver controller's object.
inline vyk::HResult ProcessRpcCommand(const char* text, ResponseText& response) {
  if (text == nullptr) return vyk::kE_INVALIDARG;
  CommandMessage message;
  message.text = text;
  message.length = std::strlen(text);
  message.findDriver = BwCtrlPipeIO::ControllerDriver;
  return ProcessRpcCommand(message, response);
}

inline vyk::HResult ProcessRpcCommand(const char* text, std::string& response) {
  if (text == nullptr) return vyk::kE_INVALIDARG;
  ResponseText whole;
  const vyk::HResult result = ProcessRpcCommand(text, whole);
  response = whole.ToString();
  return result;
}

// Dispatches `method` with the "Call" of `document` (an envelope of the
// right shape) and, for a row that takes rules, `rules`.
inline vyk::HResult DispatchMethod(const std::string& method, const rapidjson::Document& document,
                                   StreamedRules* rules, ResponseText& response) {
  CommandRequest command;
  command.document.CopyFrom(document, command.document.GetAllocator());
  command.methodName = method;
  command.findDriver = BwCtrlPipeIO::ControllerDriver;
  handlers::Request& request = command.request;
  request.call = FindCallObject(command.document);
  request.method = handlers::FindMethod(method);
  if (request.method != nullptr && request.method->takesRules) request.rules = rules;
  return DispatchMethod(command, response);
}

// Frames `response` as the service frames an answer of that text.
inline bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                               const std::string& response) {
  ResponseText text;
  text.SetHead(response);
  return SendResponseFrames(session, requestId, text);
}
