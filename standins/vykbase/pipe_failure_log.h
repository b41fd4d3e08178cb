// The pipe manager's refusals of a client for its share: a line on stderr,
// as every line of the pipe manager, and one at the failure level (35) in
// the base library's log once the library has named where its lines go, so
// that the log names the client's process beside the service's own lines.
#pragma once

#include <cstdint>

// Writes one line of text (UTF-16, no line end) at a level to the log.
using PipeLogSink = void (*)(const wchar_t* text, int32_t level);
void SetPipeLogSink(PipeLogSink sink);

constexpr int32_t kPipeFailureLevel = 35;

// printf-style, the text without "[vykbase] " and line end: both outputs
// get it whole up to 1023 characters.
void LogPipeFailure(const wchar_t* format, ...);
