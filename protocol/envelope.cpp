/*
 * Wraps a call's JSON text in the command envelope, lays out request messages and reads a
 * message's id back.
 */
#include "protocol/envelope.h"

#include "protocol/pipe_protocol.h"

namespace protocol {

std::string CommandEnvelope(std::string_view call) {
  std::string envelope = R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)";
  envelope.append(call);
  envelope.append("}}}");
  return envelope;
}

std::string RequestMessage(const std::string& requestId, std::string_view json) {
  std::string message = requestId;
  // Pads or cuts: a 3-byte id gains 35 NULs, a 40-byte one loses 2, so the JSON starts at offset
  // 38.
  message.resize(kRequestIdSize, '\0');
  message.append(json);
  message.push_back('\0');
  return message;
}

std::string RequestIdOf(const char* message) {
  size_t length = 0;
  while (length < kRequestIdSize && message[length] != '\0') ++length;
  return std::string(message, length);
}

}  // namespace protocol
