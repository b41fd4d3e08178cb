// The request message and the response frames of the service's pipe.
//
// Request: a 38-byte request id, the JSON text, a final NUL.
// Frame:   the request id (cut at its first NUL), then total, offset and
//          chunk length as three zero-filled 10-digit numbers, then the
//          chunk: at most 65468 bytes of the response text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/ISafePipe.h"
#include "service/response_text.h"

constexpr uint32_t kPipeCommandCode = 65537;
constexpr size_t kRequestIdSize = 38;
constexpr size_t kMinRequestSize = kRequestIdSize + 1;
constexpr size_t kFrameHeaderSize = 30;
constexpr size_t kMaxChunkSize = 65468;
static_assert(kRequestIdSize + kFrameHeaderSize + kMaxChunkSize == 65536, "largest frame");

// The request id of a message of at least 38 bytes: those bytes, ending
// early at the first NUL among them.
std::string RequestIdOf(const char* message);

// Sends the response text in frames, built one at a time. Nothing for an
// empty text. Stops at the first frame that the session fails to send, logs
// it and returns false.
bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const std::string& response);
bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const ResponseText& response);
