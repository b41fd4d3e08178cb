#include "handlers/response_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "json/text_block_buffer.h"
#include "platform/request_blocks.h"

namespace {

using handlers::ResponseDocument;

struct FreeBlock {
  void operator()(char* block) const { platform::ReleaseBlock(block); }
};
// For a buffer left with its default blocks (malloc, realloc, free).
struct FreeMallocBlock {
  void operator()(char* block) const { std::free(block); }
};

// "b" is written before "a" and has to stay there: members are neither sorted nor regrouped.
TEST(ResponseDocument, EnvelopeThenMembersInOrder) {
  ResponseDocument response("GetSuper");
  response.Writer().Key("b");
  response.Writer().Uint(1);
  response.Writer().Key("a");
  response.Writer().Int(-1);
  response.Close();
  EXPECT_STREQ(
      response.Text(),
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSuper","b":1,"a":-1}}}})");
}

TEST(ResponseDocument, MethodNameIsEscaped) {
  ResponseDocument response("a\"b\\c");
  response.Close();
  EXPECT_STREQ(response.Text(),
               R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"a\"b\\c"}}}})");
}

// A member writer that fails half-way must still leave a closed document.
TEST(ResponseDocument, CloseEndsWhateverWasLeftOpen) {
  struct Case {
    const char* name;
    void (*write)(handlers::ResponseWriter&);
    const char* members;
  };
  const Case cases[] = {
      {"open array",
       [](handlers::ResponseWriter& w) {
         w.Key("Rules");
         w.StartArray();
         w.StartObject();
         w.Key("ID");
         w.Uint(7);
       },
       R"("Rules":[{"ID":7}])"},
      {"key without value",
       [](handlers::ResponseWriter& w) {
         w.Key("Rules");
         w.StartArray();
         w.StartObject();
         w.Key("ID");
       },
       R"("Rules":[{"ID":null}])"},
      {"nothing open", [](handlers::ResponseWriter&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseDocument response("GetFilterRulesEx");
    c.write(response.Writer());
    response.Close();
    std::string expected =
        R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetFilterRulesEx")";
    if (*c.members) expected += std::string(",") + c.members;
    expected += "}}}}";
    EXPECT_EQ(response.Text(), expected);
    EXPECT_TRUE(response.Writer().IsComplete());
  }
}

TEST(ResponseDocument, BlockHoldsTextAndNul) {
  ResponseDocument response("IsRunning");
  response.Close();
  std::unique_ptr<char, FreeBlock> block(response.CopyToBlock());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(response.BlockSize(), response.Length() + 1);
  // Reading the block as a C string relies on the NUL that the extra byte of BlockSize is for.
  EXPECT_EQ(std::string(block.get()), response.Text());
}

TEST(ResponseDocument, BlockAllocationFailureGivesNull) {
  auto previous = handlers::SetTextBlockAllocator([](size_t) -> void* { return nullptr; });
  ResponseDocument response("IsRunning");
  response.Close();
  // A refused block shows as null, not as an exception.
  EXPECT_EQ(response.CopyToBlock(), nullptr);
  handlers::SetTextBlockAllocator(previous);
}

// The block document grows its block while writing; what it hands over is
// the text the copying document would give, and a block that cannot be had
// still leaves the length known for the failure's log line.
template <class Document>
void WriteMembers(Document* response, int count) {
  auto& writer = response->Writer();
  writer.Key("List");
  writer.StartArray();
  for (int i = 0; i < count; ++i) {
    writer.String("a somewhat long member text, to pass the first block");
    // The numbers grow from one digit to eight (2999 * 4099 = 12292901), so the members differ in
    // length and do not meet the block edges in a regular pattern.
    writer.Uint(static_cast<unsigned>(i) * 4099u);
  }
  response->Close();
}

TEST(BlockResponseDocument, HandsOverTheCopyingDocumentsText) {
  // From an empty list to one of more than 150000 characters, which makes the block grow many
  // times.
  for (int count : {0, 1, 5, 3000}) {
    SCOPED_TRACE(count);
    ResponseDocument copying("GetFilterRulesEx");
    WriteMembers(&copying, count);
    handlers::BlockResponseDocument direct("GetFilterRulesEx");
    WriteMembers(&direct, count);
    EXPECT_EQ(direct.Length(), copying.Length());
    std::unique_ptr<char, FreeBlock> block(direct.TakeBlock());
    ASSERT_NE(block, nullptr);
    // The left side stops at the NUL and the right side is cut by length, so a NUL in the wrong
    // place fails as well.
    EXPECT_EQ(std::string(block.get()), std::string(copying.Text(), copying.Length()));
  }
}

// The text block grows by doubling from its first capacity; a text that
// fills a block to its last byte still gets its NUL behind it.
TEST(TextBlockBuffer, GrowsAndEndsEveryTextWithItsNulAtEachCapacityEdge) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{511},
                        size_t{512}, size_t{513}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(length);
    json::TextBlockBuffer buffer;
    std::string expected;
    for (size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      buffer.Put(c);
      expected.push_back(c);
    }
    EXPECT_EQ(buffer.GetSize(), length);
    std::unique_ptr<char, FreeMallocBlock> block(buffer.TakeBlock());
    if (length == 0) {
      EXPECT_EQ(block, nullptr);  // never written
      continue;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block.get()), expected);
  }
}

TEST(BlockResponseDocument, BlockAllocationFailureGivesNullAndTheLength) {
  ResponseDocument copying("GetFilterRulesEx");
  WriteMembers(&copying, 40);
  auto previous = handlers::SetTextBlockAllocator([](size_t) -> void* { return nullptr; });
  handlers::BlockResponseDocument direct("GetFilterRulesEx");
  WriteMembers(&direct, 40);
  // Put back before TakeBlock, so the null below proves that the document remembers a failure met
  // while writing and does not try again.
  handlers::SetTextBlockAllocator(previous);
  EXPECT_EQ(direct.TakeBlock(), nullptr);
  EXPECT_EQ(direct.BlockSize(), copying.BlockSize());
}

}  // namespace
