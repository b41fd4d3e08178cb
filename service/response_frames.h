// Sending the service's response in frames (protocol/pipe_protocol.h).
#pragma once

#include <string>

#include "abi/ISafePipe.h"
#include "service/response_text.h"

// Sends the response text in frames, built one at a time. Nothing for an
// empty text. Stops at the first frame that the session fails to send, logs
// it and returns false.
bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const ResponseText& response);
