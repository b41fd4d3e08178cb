#include "response_frames.h"

#include <algorithm>
#include <cstdio>

#include "log/logger.h"
#include "logged_content.h"

namespace {

void AppendFrameHeader(std::string& frame, size_t total, size_t offset, size_t chunk) {
  char header[kFrameHeaderSize + 1];
  std::snprintf(header, sizeof header, "%0.10d%0.10d%0.10d", static_cast<int>(total),
                static_cast<int>(offset), static_cast<int>(chunk));
  frame.append(header, kFrameHeaderSize);
}

}  // namespace

std::string RequestIdOf(const char* message) {
  size_t length = 0;
  while (length < kRequestIdSize && message[length] != '\0') ++length;
  return std::string(message, length);
}

bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const std::string& response) {
  const size_t total = response.size();
  std::string frame;
  frame.reserve(requestId.size() + kFrameHeaderSize + std::min(total, kMaxChunkSize));
  for (size_t offset = 0; offset < total;) {
    const size_t chunk = std::min(total - offset, kMaxChunkSize);
    frame.assign(requestId);
    AppendFrameHeader(frame, total, offset, chunk);
    frame.append(response, offset, chunk);
    if (!session.Send(kPipeCommandCode, frame.data(), static_cast<uint32_t>(frame.size()))) {
      LOG_ERROR_A("write response(%s:%u) to client %p error\n", ContentPlaceholder(total),
                  static_cast<uint32_t>(total), &session);
      return false;
    }
    offset += chunk;
  }
  return true;
}
