// The command envelope and the request message around it.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

// {"root":{"NetFilterCtrl":{"Version":2,"Call":<call>}}}, for the compact
// JSON text of a "Call" object.
std::string CommandEnvelope(std::string_view call);

// The request id (cut or padded with NULs to 38 bytes), the JSON text and the
// final NUL.
std::string RequestMessage(const std::string& requestId, std::string_view json);

// The request id of a message of at least 38 bytes: those bytes, ending
// early at the first NUL among them.
std::string RequestIdOf(const char* message);

}  // namespace protocol
