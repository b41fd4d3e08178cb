#include "tools/clientlib/frame_assembler.h"

#include <utility>

namespace client {

namespace {

constexpr size_t kNumberDigits = 10;
constexpr size_t kHeaderSize = 3 * kNumberDigits;
constexpr size_t kMaxChunkSize = 65468;

bool ReadNumber(std::string_view frame, size_t at, unsigned long long* value) {
  *value = 0;
  for (size_t i = at; i < at + kNumberDigits; ++i) {
    if (frame[i] < '0' || frame[i] > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(frame[i] - '0');
  }
  return true;
}

}  // namespace

FrameAssembler::FrameAssembler(std::string requestId) : requestId_(std::move(requestId)) {
  const size_t nul = requestId_.find('\0');
  if (nul != std::string::npos) requestId_.resize(nul);
}

FrameAssembler::Status FrameAssembler::Add(std::string_view frame, std::string* error) {
  if (frame.compare(0, requestId_.size(), requestId_) != 0) return Status::kForeign;
  const size_t header = requestId_.size();
  unsigned long long total = 0, offset = 0, chunk = 0;
  if (frame.size() < header + kHeaderSize || !ReadNumber(frame, header, &total) ||
      !ReadNumber(frame, header + kNumberDigits, &offset) ||
      !ReadNumber(frame, header + 2 * kNumberDigits, &chunk)) {
    *error = "frame header is not three 10-digit numbers";
    return Status::kMalformed;
  }
  if (started_ && total != total_) {
    *error = "frames disagree on the answer's total length";
  } else if (offset != text_.size()) {
    *error = "frame offset " + std::to_string(offset) + " where " + std::to_string(text_.size()) +
             " was expected";
  } else if (chunk == 0 || chunk > kMaxChunkSize || chunk != frame.size() - header - kHeaderSize) {
    *error = "frame chunk length does not match the frame";
  } else if (offset + chunk > total) {
    *error = "frame reaches beyond the answer's total length";
  } else {
    started_ = true;
    total_ = total;
    text_.append(frame.substr(header + kHeaderSize, chunk));
    return text_.size() == total_ ? Status::kComplete : Status::kIncomplete;
  }
  return Status::kMalformed;
}

}  // namespace client
