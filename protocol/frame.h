// One response frame: writing its header and reading one back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/pipe_protocol.h"

namespace protocol {

struct FrameHeader {
  uint64_t total = 0;
  uint64_t offset = 0;
  uint64_t chunk = 0;
};

// Appends the three numbers, each as 10 zero-filled digits.
void AppendFrameHeader(std::string* frame, size_t total, size_t offset, size_t chunk);

// The header behind the request id (idLength bytes) of `frame`; false when
// the frame is too short for one or a number is not 10 digits.
bool ReadFrameHeader(std::string_view frame, size_t idLength, FrameHeader* header);

// The chunk behind the header of a frame of a request id of idLength bytes.
inline std::string_view FrameChunk(std::string_view frame, size_t idLength) {
  return frame.substr(idLength + kFrameHeaderSize);
}

}  // namespace protocol
