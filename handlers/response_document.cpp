#include "response_document.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace handlers {

namespace {

std::atomic<TextBlockAllocator> g_textBlockAllocator{&std::malloc};

}  // namespace

ResponseWriter::ResponseWriter(rapidjson::StringBuffer& buffer)
    : rapidjson::Writer<rapidjson::StringBuffer>(buffer) {}

void ResponseWriter::CloseAll() {
  while (!level_stack_.Empty()) {
    const Level* level = level_stack_.template Top<Level>();
    if (level->inArray) {
      EndArray();
    } else {
      if (level->valueCount % 2 != 0) Null();
      EndObject();
    }
  }
}

ResponseDocument::ResponseDocument(const std::string& method) : writer_(buffer_) {
  writer_.StartObject();
  writer_.Key("root");
  writer_.StartObject();
  writer_.Key("NetFilterCtrl");
  writer_.StartObject();
  writer_.Key("Version");
  writer_.Uint(2);
  writer_.Key("Call");
  writer_.StartObject();
  writer_.Key("Method");
  writer_.String(method);
}

void ResponseDocument::Close() { writer_.CloseAll(); }

char* ResponseDocument::CopyToBlock() const {
  auto* block = static_cast<char*>(g_textBlockAllocator.load()(BlockSize()));
  if (block == nullptr) return nullptr;
  std::memcpy(block, Text(), Length());
  block[Length()] = '\0';
  return block;
}

TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator) {
  return g_textBlockAllocator.exchange(allocator ? allocator : &std::malloc);
}

}  // namespace handlers
