#include "service/response_frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/request_blocks.h"
#include "protocol/envelope.h"
#include "tests/pipe_io/fake_session.h"
#include "tests/support/service_calls.h"

namespace {

const std::string kId(38, 'I');

// The chunk length 65468 is a multiple of 26, so i * 7 alone would give each full chunk the same
// letters. Adding i / 65468 shifts the pattern by one letter per chunk: position 0 is a and
// position 65468 is b, so swapped or repeated chunks are noticed.
std::string PatternText(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 65468) % 26);
  return text;
}

struct FramingCase {
  size_t length;
  std::vector<std::string> headers;  // total, offset, chunk length of each frame
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, CutsIntoFramesWithExactHeaders) {
  const FramingCase& c = GetParam();
  const std::string response = PatternText(c.length);
  FakeSession session;
  EXPECT_TRUE(SendResponseFrames(session, kId, response));
  // Must hold before the loop, which indexes the frames by the number of headers.
  ASSERT_EQ(session.frames.size(), c.headers.size());
  size_t offset = 0;
  for (size_t i = 0; i < c.headers.size(); ++i) {
    const std::string& frame = session.frames[i];
    EXPECT_EQ(session.codes[i], 65537u);
    EXPECT_EQ(frame.substr(0, 38), kId);
    EXPECT_EQ(frame.substr(38, 30), c.headers[i]);
    EXPECT_LE(frame.size(), 65536u);
    const std::string chunk = frame.substr(68);
    EXPECT_EQ(chunk, response.substr(offset, chunk.size()));
    offset += chunk.size();
  }
  // The chunks must also add up to the whole answer, since comparing each one alone would not show
  // a missing end.
  EXPECT_EQ(offset, c.length);
}

// The sizes sit at the edges: an empty answer succeeds without a frame, 65468 bytes fill one frame
// exactly, and one byte more needs a second frame with offset 65468 and length 1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FramingTest,
    ::testing::Values(
        FramingCase{0, {}},
        FramingCase{10, {"000000001000000000000000000010"}},
        FramingCase{65468, {"000006546800000000000000065468"}},
        FramingCase{65469,
                    {"000006546900000000000000065468", "000006546900000654680000000001"}}));

TEST(Framing, ReassemblesSeveralMegabytesIntact) {
  const std::string response = PatternText(5 * 1024 * 1024 + 123);
  FakeSession session;
  ASSERT_TRUE(SendResponseFrames(session, kId, response));
  std::string joined;
  for (const std::string& frame : session.frames) {
    const ParsedFrame parsed = ParseFrame(frame, 38);
    EXPECT_EQ(parsed.total, response.size());
    EXPECT_EQ(parsed.offset, joined.size());
    EXPECT_EQ(parsed.chunkLength, parsed.chunk.size());
    joined += parsed.chunk;
  }
  // Division rounded up: 5243003 bytes make 80 full chunks and a last one of 5563, so 81 frames.
  EXPECT_EQ(session.frames.size(), (response.size() + 65467) / 65468);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(joined == response);
}

// The service frames the process id digits and the handler's block without
// joining them: the frames must be those of the joined text, also where a
// frame takes the end of the digits and the start of the block, and where
// one of the two parts is empty.
TEST(Framing, DigitsAndHandlerBlockFrameAsOneText) {
  struct Case {
    size_t headLength;
    size_t blockLength;
  };
  for (const Case c : {Case{10, 0}, Case{0, 70000}, Case{10, 65458}, Case{10, 65459},
                       Case{10, 3 * 65468 + 5}}) {
    const std::string joined = PatternText(c.headLength + c.blockLength);
    ResponseText response;
    response.SetHead(joined.substr(0, c.headLength));
    const std::string block = joined.substr(c.headLength);
    char* text = static_cast<char*>(platform::AllocateBlock(block.size() + 1));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, block.c_str(), block.size() + 1);
    response.TakeBlock(text);
    ASSERT_EQ(response.size(), joined.size());

    FakeSession parts;
    FakeSession whole;
    EXPECT_TRUE(SendResponseFrames(parts, kId, response));
    EXPECT_TRUE(SendResponseFrames(whole, kId, joined));
    EXPECT_TRUE(parts.frames == whole.frames) << c.headLength << "+" << c.blockLength;
    EXPECT_TRUE(response.ToString() == joined);
  }
}

TEST(Framing, FailedSendStopsTheAnswer) {
  // The argument is the number of frames that still succeed: 1 lets the first through and fails
  // the second.
  FakeSession session(/*failFromFrame=*/1);
  EXPECT_FALSE(SendResponseFrames(session, kId, PatternText(3 * 65468)));
  EXPECT_EQ(session.attempts, 2u);  // the second frame failed; the third was never tried
  ASSERT_EQ(session.frames.size(), 1u);
  // The total in the header is that of the whole answer, 3 * 65468 = 196404, although only one
  // frame got out.
  EXPECT_EQ(session.frames[0].substr(38, 30), "000019640400000000000000065468");
}

TEST(Framing, FailedSendOfHugeResponseIsHandled) {
  // The error message quotes only the response's start; ASan checks the cut.
  FakeSession session(/*failFromFrame=*/0);
  EXPECT_FALSE(SendResponseFrames(session, kId, PatternText(20000)));
  EXPECT_EQ(session.attempts, 1u);
}

TEST(RequestId, EndsAtFirstNulOrAfter38Bytes) {
  // Longer than an id and without a NUL at first, so only the limit of 38 can end it.
  std::string message(60, 'x');
  EXPECT_EQ(protocol::RequestIdOf(message.c_str()), std::string(38, 'x'));
  message[5] = '\0';
  EXPECT_EQ(protocol::RequestIdOf(message.c_str()), "xxxxx");
  message[0] = '\0';
  EXPECT_EQ(protocol::RequestIdOf(message.c_str()), "");
}

}  // namespace
