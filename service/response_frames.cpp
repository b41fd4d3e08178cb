#include "service/response_frames.h"

#include <algorithm>
#include <cstdio>

#include "log/logger.h"
#include "service/logged_content.h"

namespace {

void AppendFrameHeader(std::string& frame, size_t total, size_t offset, size_t chunk) {
  char header[kFrameHeaderSize + 1];
  std::snprintf(header, sizeof header, "%010d%010d%010d", static_cast<int>(total),
                static_cast<int>(offset), static_cast<int>(chunk));
  frame.append(header, kFrameHeaderSize);
}

}  // namespace

std::string RequestIdOf(const char* message) {
  size_t length = 0;
  while (length < kRequestIdSize && message[length] != '\0') ++length;
  return std::string(message, length);
}

namespace {

// The response as the text of `head` followed by that of `body`, framed
// without joining the two first.
bool SendFrames(ISafePipeSession& session, const std::string& requestId, const char* head,
                size_t headLength, const char* body, size_t bodyLength) {
  const size_t total = headLength + bodyLength;
  std::string frame;
  frame.reserve(requestId.size() + kFrameHeaderSize + std::min(total, kMaxChunkSize));
  for (size_t offset = 0; offset < total;) {
    const size_t chunk = std::min(total - offset, kMaxChunkSize);
    frame.assign(requestId);
    AppendFrameHeader(frame, total, offset, chunk);
    const size_t fromHead = offset < headLength ? std::min(headLength - offset, chunk) : 0;
    if (fromHead != 0) frame.append(head + offset, fromHead);
    if (chunk != fromHead) frame.append(body + (offset + fromHead - headLength), chunk - fromHead);
    if (!session.Send(kPipeCommandCode, frame.data(), static_cast<uint32_t>(frame.size()))) {
      LOG_ERROR_A("write response(%s:%u) to client %p error\n", ContentPlaceholder(total),
                  static_cast<uint32_t>(total), &session);
      return false;
    }
    offset += chunk;
  }
  return true;
}

}  // namespace

bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const std::string& response) {
  return SendFrames(session, requestId, response.data(), response.size(), nullptr, 0);
}

bool SendResponseFrames(ISafePipeSession& session, const std::string& requestId,
                        const ResponseText& response) {
  return SendFrames(session, requestId, response.Head().data(), response.Head().size(),
                    response.Block(), response.BlockLength());
}
