#include "service/response_frames.h"

#include <algorithm>

#include "log/logger.h"
#include "protocol/frame.h"
#include "protocol/pipe_protocol.h"
#include "service/logged_content.h"

namespace {

using protocol::kFrameHeaderSize;
using protocol::kMaxChunkSize;

// The response as the text of `head` followed by that of `body`, framed
// without joining the two first.
bool SendFrames(ISafePipeSession& session, const std::string& requestId, const char* head,
                size_t headLength, const char* body, size_t bodyLength) {
  const size_t total = headLength + bodyLength;
  std::string frame;
  // Sized for the largest frame, so that later rounds can reuse the buffer.
  frame.reserve(requestId.size() + kFrameHeaderSize + std::min(total, kMaxChunkSize));
  for (size_t offset = 0; offset < total;) {
    const size_t chunk = std::min(total - offset, kMaxChunkSize);
    frame.assign(requestId);
    protocol::AppendFrameHeader(&frame, total, offset, chunk);
    // Example with a limit of 20, a head of 10 and a body of 25: the first frame takes 10 bytes
    // from each; the second, at offset 20, takes none from the head and 15 from body + 10.
    const size_t fromHead = offset < headLength ? std::min(headLength - offset, chunk) : 0;
    if (fromHead != 0) frame.append(head + offset, fromHead);
    if (chunk != fromHead) frame.append(body + (offset + fromHead - headLength), chunk - fromHead);
    if (!session.Send(protocol::kCommandCode, frame.data(), static_cast<uint32_t>(frame.size()))) {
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
                        const ResponseText& response) {
  return SendFrames(session, requestId, response.Head().data(), response.Head().size(),
                    response.Block(), response.BlockLength());
}
