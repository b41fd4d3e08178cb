// The response document that every handler with a response text writes:
//   {"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":<method>,...}}}}
// compact, keys in the order written. The handler adds its members after
// "Method" through Writer(), then hands the text over with CopyToBlock().
#pragma once

#include <cstddef>
#include <string>

#include "json/json.h"

namespace handlers {

// A writer that can end whatever its user left open, so that a document
// whose members failed half-way can still be closed into valid JSON.
class ResponseWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
 public:
  explicit ResponseWriter(rapidjson::StringBuffer& buffer);
  // Ends every open array and object; a key left without its value gets null.
  void CloseAll();
};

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

  // The text in a malloc block of BlockSize() bytes, NUL-terminated, for the
  // dispatcher to free; null when the block cannot be had.
  char* CopyToBlock() const;

 private:
  rapidjson::StringBuffer buffer_;
  ResponseWriter writer_;
};

// Where the text blocks come from (malloc). Tests substitute a failing one;
// the block must remain one that free releases. Returns the previous one.
using TextBlockAllocator = void* (*)(size_t size);
TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator);

}  // namespace handlers
