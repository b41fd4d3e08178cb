// A byte buffer to write expected packed forms by hand: little-endian values
// at explicit offsets, independent of the layout declarations under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteImage {
 public:
  explicit ByteImage(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}

  ByteImage& Put(size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  ByteImage& U8(size_t offset, uint64_t value) { return Put(offset, value, 1); }
  ByteImage& U16(size_t offset, uint64_t value) { return Put(offset, value, 2); }
  ByteImage& U32(size_t offset, uint64_t value) { return Put(offset, value, 4); }
  ByteImage& U64(size_t offset, uint64_t value) { return Put(offset, value, 8); }
  ByteImage& Raw(size_t offset, const std::vector<uint8_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) bytes_.at(offset + i) = values[i];
    return *this;
  }

  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// How the packer stores the address of `p`: sign-extended to 64 bits.
inline uint64_t StoredAddress(const void* p) {
  return static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(p)));
}
