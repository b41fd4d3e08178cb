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

// Makes the in-process base library the one that the service's code finds
// as "VykBase.dll". Idempotent; false when it cannot be put in place.
bool InstallOfflineBase();

// The messages logged since the last call, oldest first.
std::vector<CapturedMessage> TakeCapturedMessages();

namespace detail {
// Registers `factory` under the module name "VykBase.dll"; the module
// handle, or null.
void* RegisterOfflineModule(void* factory);
}  // namespace detail

}  // namespace toolkit
