// Sends one request to the service's pipe and collects its framed answer.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/pipe_protocol.h"

namespace client {

struct Exchange {
  bool answered = false;
  std::string answer;     // the reassembled response text
  std::string requestId;  // as sent; the service's log names it for a failed request
  std::string error;      // in plain words: "service not running: ...", "access denied: ...",
                          // "time-out: ...", "not sent: ..."
};

// Whether the server process must be the service's host (server_identity.h)
// before anything is sent; kAnyServer for tests that serve a pipe of their own.
enum class ServerCheck { kServiceHost, kAnyServer };

// Connects without letting the server impersonate us, makes sure the server
// is the service's host, sends `json` under a fresh request id and waits up
// to `timeoutMs` for the whole answer.
Exchange SendCommand(const std::wstring& pipeName, const std::string& json, uint32_t timeoutMs,
                     ServerCheck check = ServerCheck::kServiceHost);

}  // namespace client
