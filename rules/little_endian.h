// Storing a number's low bytes as the packed entries hold their fields:
// little-endian, as every target of the product stores them.
#pragma once

#include <cstdint>
#include <cstring>

// The low `width` bytes of the value at `out`.
inline void StoreLittleEndian(uint64_t value, uint8_t width, uint8_t* out) {
  switch (width) {
    case 1:
      *out = static_cast<uint8_t>(value);
      break;
    case 2: {
      const auto narrow = static_cast<uint16_t>(value);
      std::memcpy(out, &narrow, 2);
      break;
    }
    case 4: {
      const auto narrow = static_cast<uint32_t>(value);
      std::memcpy(out, &narrow, 4);
      break;
    }
    case 8:
      std::memcpy(out, &value, 8);
      break;
    default:
      for (uint8_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}
