#include "handlers/response_document.h"

#include <atomic>
#include <cstring>

#include "platform/request_blocks.h"

namespace handlers {

namespace {

std::atomic<TextBlockAllocator> g_textBlockAllocator{&platform::AllocateBlock};

// Up to "Method" inside "Call".
template <class Stream>
void StartDocument(ResponseWriterOf<Stream>* writer, const std::string& method) {
  writer->StartObject();
  writer->Key("root");
  writer->StartObject();
  writer->Key("NetFilterCtrl");
  writer->StartObject();
  writer->Key("Version");
  writer->Uint(2);
  writer->Key("Call");
  writer->StartObject();
  writer->Key("Method");
  writer->String(method);
}

}  // namespace

ResponseDocument::ResponseDocument(const std::string& method) : writer_(buffer_) {
  StartDocument(&writer_, method);
}

BlockResponseDocument::BlockResponseDocument(const std::string& method)
    : buffer_({g_textBlockAllocator.load(), &platform::ReallocateBlock, &platform::ReleaseBlock}),
      writer_(buffer_) {
  StartDocument(&writer_, method);
}

void ResponseDocument::Close() { writer_.CloseAll(); }

char* ResponseDocument::CopyToBlock() const {
  auto* block = static_cast<char*>(g_textBlockAllocator.load()(BlockSize()));
  if (block == nullptr) return nullptr;
  std::memcpy(block, Text(), Length());
  // Length() leaves out the NUL: a text of 70 bytes gets a block of 71, and index 70 is its last
  // byte.
  block[Length()] = '\0';
  return block;
}

TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator) {
  return g_textBlockAllocator.exchange(allocator ? allocator : &platform::AllocateBlock);
}

}  // namespace handlers
