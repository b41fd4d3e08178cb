// A base library inside vykctl itself, so that the service's own rule code
// (reader, validation, packing, packed reader, JSON writer) runs offline:
// it converts text and allocates as the real one does, and its log output
// keeps the messages that the service would have logged. Only decode still
// reports the packed reader's and the writer's messages from them; validate,
// diff and preflight take the decisions of the service's code as values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

struct CapturedMessage {
  int32_t level;
  std::string text;  // UTF-8, without the final line break
};

// Binds the in-process base library for the rest of the program, so that the
// service's code takes its objects. Idempotent; true once it is bound.
bool InstallOfflineBase();

// The messages logged since the last call, oldest first.
std::vector<CapturedMessage> TakeCapturedMessages();


}  // namespace toolkit
