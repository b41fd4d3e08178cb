// The response document that every handler with a response text writes:
//   {"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":<method>,...}}}}
// compact, keys in the order written. The handler adds its members after
// "Method" through Writer(), then hands the text over with CopyToBlock()
// (or, for BlockResponseDocument, TakeBlock()).
#pragma once

#include <cstddef>
#include <string>

#include "json/json.h"
#include "json/text_block_buffer.h"

namespace handlers {

// A writer that can end whatever its user left open, so that a document
// whose members failed half-way can still be closed into valid JSON.
template <class Stream>
class ResponseWriterOf : public rapidjson::Writer<Stream> {
 public:
  explicit ResponseWriterOf(Stream& stream) : rapidjson::Writer<Stream>(stream) {}
  // Ends every open array and object; a key left without its value gets null.
  void CloseAll() {
    using Level = typename rapidjson::Writer<Stream>::Level;
    while (!this->level_stack_.Empty()) {
      const Level* level = this->level_stack_.template Top<Level>();
      if (level->inArray) {
        this->EndArray();
      } else {
        if (level->valueCount % 2 != 0) this->Null();
        this->EndObject();
      }
    }
  }
};

using ResponseWriter = ResponseWriterOf<rapidjson::StringBuffer>;

class ResponseDocument {
 public:
  explicit ResponseDocument(const std::string& method);
  ResponseDocument(const ResponseDocument&) = delete;
  ResponseDocument& operator=(const ResponseDocument&) = delete;

  // Positioned inside "Call", after "Method".
  ResponseWriter& Writer() { return writer_; }

  // Ends "Call", "NetFilterCtrl", "root" and anything still open inside.
  void Close();

  const char* Text() const { return buffer_.GetString(); }
  size_t Length() const { return buffer_.GetSize(); }
  // The size of the handler text's block: the length and the NUL.
  size_t BlockSize() const { return Length() + 1; }

  // The text in a block of BlockSize() bytes, NUL-terminated, for the
  // dispatcher to give back (platform::ReleaseBlock); null when the block
  // cannot be had.
  char* CopyToBlock() const;

 private:
  rapidjson::StringBuffer buffer_;
  ResponseWriter writer_;
};

// The same document written straight into the block that is handed over,
// for the answers that run to megabytes: the text is never copied. The block
// comes from the text block allocator like CopyToBlock's.
class BlockResponseDocument {
 public:
  explicit BlockResponseDocument(const std::string& method);
  BlockResponseDocument(const BlockResponseDocument&) = delete;
  BlockResponseDocument& operator=(const BlockResponseDocument&) = delete;

  ResponseWriterOf<json::TextBlockBuffer>& Writer() { return writer_; }
  void Close() { writer_.CloseAll(); }

  size_t Length() const { return buffer_.GetSize(); }
  size_t BlockSize() const { return Length() + 1; }

  // The text in a block of BlockSize() bytes, NUL-terminated, for the
  // dispatcher to give back (platform::ReleaseBlock); null when the block
  // could not be had.
  char* TakeBlock() { return buffer_.TakeBlock(); }

 private:
  json::TextBlockBuffer buffer_;
  ResponseWriterOf<json::TextBlockBuffer> writer_;
};

// Where the first text block comes from (platform::AllocateBlock: the
// request's memory while a request is served). Tests substitute a failing
// one; the block must remain one that platform::ReleaseBlock and
// platform::ReallocateBlock take. Returns the previous one.
using TextBlockAllocator = void* (*)(size_t size);
TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator);

}  // namespace handlers
