// An output stream for rapidjson's Writer that writes into one growing
// block and hands that block over, NUL-terminated, instead of copying the
// text out as StringBuffer would need. The largest answers run to tens of
// megabytes. The blocks come from functions that the user names (malloc,
// realloc and free unless told otherwise).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "json/json.h"

namespace json {

class TextBlockBuffer {
 public:
  typedef char Ch;
  // Where the blocks come from: the first one, growing it (as realloc does),
  // and giving it back.
  struct Blocks {
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*release)(void* block);
  };

  // A block that cannot be had leaves the buffer failed: it still counts
  // what is written, keeps none of it, and TakeBlock gives null.
  explicit TextBlockBuffer(const Blocks& blocks = {&std::malloc, &std::realloc, &std::free})
      : blocks_(blocks) {}
  ~TextBlockBuffer() { blocks_.release(begin_); }
  TextBlockBuffer(const TextBlockBuffer&) = delete;
  TextBlockBuffer& operator=(const TextBlockBuffer&) = delete;

  void Put(char c) {
    if (end_ == last_ && !MakeRoom(1)) {
      ++lost_;
      return;
    }
    *end_++ = c;
  }
  // After Reserve(count), for up to count characters.
  void PutUnsafe(char c) {
    if (failed_) {
      ++lost_;
      return;
    }
    *end_++ = c;
  }
  void Reserve(size_t count) {
    if (static_cast<size_t>(last_ - end_) < count) MakeRoom(count);
  }
  void Flush() {}
  // `count` characters as they are.
  void Write(const char* text, size_t count) {
    if (count == 0) return;
    if (static_cast<size_t>(last_ - end_) < count && !MakeRoom(count)) {
      lost_ += count;
      return;
    }
    std::memcpy(end_, text, count);
    end_ += count;
  }
  // Room for `count` characters written in place, of which Pop gives back
  // the unused end. Once failed, the room is a scratch area.
  char* Push(size_t count) {
    Reserve(count);
    if (failed_) {
      lost_ += count;
      return scratch_;
    }
    char* at = end_;
    end_ += count;
    return at;
  }
  void Pop(size_t count) {
    if (failed_) {
      lost_ -= count;
    } else {
      end_ -= count;
    }
  }

  bool Failed() const { return failed_; }
  size_t GetSize() const { return static_cast<size_t>(end_ - begin_) + lost_; }
  // The text so far; empty once failed.
  const char* GetString() {
    if (begin_ == nullptr) return "";
    *end_ = '\0';
    return begin_;
  }

  // The block of GetSize() + 1 bytes with the text and a NUL, for the caller
  // to give back through the buffer's release function; null when failed or
  // never written. The buffer is empty after.
  char* TakeBlock() {
    if (failed_ || begin_ == nullptr) return nullptr;
    *end_ = '\0';
    TrimRoom();
    char* block = begin_;
    begin_ = end_ = last_ = nullptr;
    return block;
  }

 private:
  // Room for `count` more characters and the NUL after them.
  bool MakeRoom(size_t count) {
    if (failed_) return false;
    const size_t size = static_cast<size_t>(end_ - begin_);
    size_t capacity = begin_ == nullptr ? kFirstCapacity : static_cast<size_t>(last_ - begin_) * 2;
    if (capacity < size + count) capacity = size + count;
    void* block = begin_ == nullptr ? blocks_.allocate(capacity + 1)
                                    : blocks_.reallocate(begin_, capacity + 1);
    if (block == nullptr) {
      blocks_.release(begin_);
      begin_ = end_ = last_ = nullptr;
      failed_ = true;
      lost_ = size;
      return false;
    }
    begin_ = static_cast<char*>(block);
    end_ = begin_ + size;
    last_ = begin_ + capacity;
    return true;
  }

  // Gives back room reserved beyond the text when it is a large part of the
  // block, as for a block sized from a bound.
  void TrimRoom() {
    const size_t size = static_cast<size_t>(end_ - begin_);
    if (static_cast<size_t>(last_ - end_) <= kTrimmedRoom + size / 16) return;
    void* block = blocks_.reallocate(begin_, size + 1);
    if (block == nullptr) return;  // the larger block serves as well
    begin_ = static_cast<char*>(block);
    end_ = last_ = begin_ + size;
  }

  static constexpr size_t kFirstCapacity = 256;
  static constexpr size_t kTrimmedRoom = 64 * 1024;
  static constexpr size_t kMostPushed = 24;  // a number's digits and sign

  Blocks blocks_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* last_ = nullptr;  // where the NUL goes when the block is full
  bool failed_ = false;
  size_t lost_ = 0;  // characters counted once failed
  char scratch_[kMostPushed];
};

// Found by argument-dependent lookup from rapidjson's Writer, in place of its
// generic forms that reserve nothing.
inline void PutReserve(TextBlockBuffer& stream, size_t count) { stream.Reserve(count); }
inline void PutUnsafe(TextBlockBuffer& stream, char c) { stream.PutUnsafe(c); }

}  // namespace json

// Numbers formatted in place, as rapidjson does for its StringBuffer, rather
// than through a local buffer put character by character.
namespace json {

template <size_t kMost, class T>
inline bool PutNumber(TextBlockBuffer* stream, T value, char* (*format)(T, char*)) {
  char* buffer = stream->Push(kMost);
  const char* end = format(value, buffer);
  stream->Pop(kMost - static_cast<size_t>(end - buffer));
  return true;
}

}  // namespace json

namespace rapidjson {

template <>
inline bool Writer<json::TextBlockBuffer>::WriteInt(int i) {
  return json::PutNumber<11, int32_t>(os_, i, &internal::i32toa);
}
template <>
inline bool Writer<json::TextBlockBuffer>::WriteUint(unsigned u) {
  return json::PutNumber<10, uint32_t>(os_, u, &internal::u32toa);
}
template <>
inline bool Writer<json::TextBlockBuffer>::WriteInt64(int64_t i64) {
  return json::PutNumber<21, int64_t>(os_, i64, &internal::i64toa);
}
template <>
inline bool Writer<json::TextBlockBuffer>::WriteUint64(uint64_t u64) {
  return json::PutNumber<20, uint64_t>(os_, u64, &internal::u64toa);
}

}  // namespace rapidjson
