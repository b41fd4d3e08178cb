#include "tools/clientlib/frame_assembler.h"

#include <cstdint>
#include <utility>

#include "protocol/frame.h"
#include "protocol/pipe_protocol.h"

namespace client {

namespace {

constexpr uint64_t kReservedAtMost = 256u * 1024 * 1024;

}  // namespace

FrameAssembler::FrameAssembler(std::string requestId) : requestId_(std::move(requestId)) {
  const size_t nul = requestId_.find('\0');
  if (nul != std::string::npos) requestId_.resize(nul);
}

FrameAssembler::Status FrameAssembler::Add(std::string_view frame, std::string* error) {
  if (frame.compare(0, requestId_.size(), requestId_) != 0) return Status::kForeign;
  const size_t header = requestId_.size();
  protocol::FrameHeader numbers;
  if (!protocol::ReadFrameHeader(frame, header, &numbers)) {
    *error = "frame header is not three 10-digit numbers";
    return Status::kMalformed;
  }
  const uint64_t total = numbers.total, offset = numbers.offset, chunk = numbers.chunk;
  if (started_ && total != total_) {
    *error = "frames disagree on the answer's total length";
  } else if (offset != text_.size()) {
    *error = "frame offset " + std::to_string(offset) + " where " + std::to_string(text_.size()) +
             " was expected";
  } else if (chunk == 0 || chunk > protocol::kMaxChunkSize ||
             chunk != frame.size() - header - protocol::kFrameHeaderSize) {
    *error = "frame chunk length does not match the frame";
  } else if (offset + chunk > total) {
    *error = "frame reaches beyond the answer's total length";
  } else {
    // The whole answer's room at once, rather than growing it frame by
    // frame (copies and pages touched twice over for an answer of many
    // megabytes); a length beyond what a message can carry is not believed
    // in advance.
    if (!started_ && total <= kReservedAtMost) text_.reserve(static_cast<size_t>(total));
    started_ = true;
    total_ = total;
    text_.append(protocol::FrameChunk(frame, header).substr(0, chunk));
    return text_.size() == total_ ? Status::kComplete : Status::kIncomplete;
  }
  return Status::kMalformed;
}

}  // namespace client
