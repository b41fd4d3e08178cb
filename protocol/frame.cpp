/*
 * Writes and parses the three decimal numbers that stand between a response frame's request id and
 * its chunk.
 */
#include "protocol/frame.h"

#include <cstdio>

namespace protocol {

namespace {

// The caller must have checked that ten characters exist from `at` on. Ten digits reach
// 9999999999, which needs the 64-bit value.
bool ReadNumber(std::string_view frame, size_t at, uint64_t* value) {
  *value = 0;
  for (size_t i = at; i < at + kFrameNumberDigits; ++i) {
    if (frame[i] < '0' || frame[i] > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(frame[i] - '0');
  }
  return true;
}

}  // namespace

void AppendFrameHeader(std::string* frame, size_t total, size_t offset, size_t chunk) {
  char header[kFrameHeaderSize + 1];
  std::snprintf(header, sizeof header, "%010d%010d%010d", static_cast<int>(total),
                static_cast<int>(offset), static_cast<int>(chunk));
  // The explicit length leaves out the NUL that snprintf wrote.
  frame->append(header, kFrameHeaderSize);
}

bool ReadFrameHeader(std::string_view frame, size_t idLength, FrameHeader* header) {
  return frame.size() >= idLength + kFrameHeaderSize &&
         ReadNumber(frame, idLength, &header->total) &&
         ReadNumber(frame, idLength + kFrameNumberDigits, &header->offset) &&
         ReadNumber(frame, idLength + 2 * kFrameNumberDigits, &header->chunk);
}

}  // namespace protocol
