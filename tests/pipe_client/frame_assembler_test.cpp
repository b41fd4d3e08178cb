/*
 * Feeds hand-built frames to the client's FrameAssembler and checks the status after each one. A
 * frame is the request id, three ten-digit decimal fields (total, offset, chunk length) and the
 * chunk. An assembler serves one request id and needs the chunks in order, each starting where the
 * text so far ends.
 */
#include "tools/clientlib/frame_assembler.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Status = client::FrameAssembler::Status;

const std::string kId = "{00000000-0000-0000-0000-000000000001}";

// Writes the fields as given, without comparing them with the chunk, so that a test can build a
// frame that lies. Total 15, offset 10 and length 5 give 000000001500000000100000000005; the
// buffer has one more byte for the NUL.
std::string Frame(size_t total, size_t offset, size_t chunkLength, const std::string& chunk,
                  const std::string& id = kId) {
  char header[31];
  std::snprintf(header, sizeof header, "%010zu%010zu%010zu", total, offset, chunkLength);
  return id + header + chunk;
}

TEST(FrameAssembler, JoinsFramesInOrder) {
  client::FrameAssembler assembler(kId);
  std::string error;
  EXPECT_EQ(assembler.Add(Frame(15, 0, 10, "0000000042"), &error), Status::kIncomplete);
  // A frame for another request is passed over without moving the expected offset, so offset 10
  // still fits next.
  EXPECT_EQ(assembler.Add(Frame(15, 0, 3, "abc", "{other-request-id-000000000000000000}"), &error),
            Status::kForeign);
  EXPECT_EQ(assembler.Add(Frame(15, 10, 5, "{...}"), &error), Status::kComplete);
  EXPECT_EQ(assembler.text(), "0000000042{...}");
}

TEST(FrameAssembler, RefusesFramesThatBreakTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> frames;  // the last one is refused
  } cases[] = {
      {"short header", {kId + "00000000100000000000"}},
      {"letters in header", {kId + "00000000x0000000000000000000010" + "0123456789"}},
      {"chunk length lies", {Frame(10, 0, 9, "0123456789")}},
      {"zero chunk", {Frame(10, 0, 0, "")}},
      {"beyond total", {Frame(5, 0, 10, "0123456789")}},
      {"gap", {Frame(20, 0, 10, "0123456789"), Frame(20, 11, 9, "123456789")}},
      {"repeat", {Frame(20, 0, 10, "0123456789"), Frame(20, 0, 10, "0123456789")}},
      {"total changes", {Frame(20, 0, 10, "0123456789"), Frame(21, 10, 10, "0123456789")}},
      {"oversized chunk", {Frame(70000, 0, 65469, std::string(65469, 'x'))}},
  };
  for (const Case& c : cases) {
    client::FrameAssembler assembler(kId);
    std::string error;
    // The frames before the last must be accepted, which shows that the last one alone causes the
    // refusal.
    for (size_t i = 0; i + 1 < c.frames.size(); ++i) {
      ASSERT_EQ(assembler.Add(c.frames[i], &error), Status::kIncomplete) << c.name;
    }
    EXPECT_EQ(assembler.Add(c.frames.back(), &error), Status::kMalformed) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// The room for the answer is set aside from its first frame, but not for a
// total larger than any message carries: such a claim is not believed in
// advance (a 32-bit client would fail to find the room, or spend it).
TEST(FrameAssembler, AClaimedHugeTotalSetsNothingAside) {
  client::FrameAssembler assembler(kId);
  std::string error;
  // Written out by hand because this total does not fit a 32-bit size_t, which Frame takes.
  const std::string frame = kId + "9999999999" + "0000000000" + "0000000010" + "0123456789";
  ASSERT_EQ(assembler.Add(frame, &error), Status::kIncomplete);
  EXPECT_EQ(assembler.text(), "0123456789");
  EXPECT_LT(assembler.text().capacity(), 1024u * 1024);
}

TEST(FrameAssembler, RequestIdCutAtNul) {
  // The length is given because the string would otherwise end at the NUL, and there would be
  // nothing to cut.
  client::FrameAssembler assembler(std::string("abc\0def", 7));
  std::string error;
  EXPECT_EQ(assembler.Add(Frame(2, 0, 2, "ok", "abc"), &error), Status::kComplete);
}

}  // namespace
