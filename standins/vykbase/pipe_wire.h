// How the secure pipe manager and its clients frame messages on the wire.
//
// The pipe runs in message mode in both directions. Every message is
//
//   bytes 0..3   command code, 32-bit little-endian
//   bytes 4..    payload (may be empty)
//
// and a reader reassembles one message across ERROR_MORE_DATA reads. A
// message larger than kMaxMessageSize (header included) ends the connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pipe_wire {

constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";

constexpr size_t kCodeSize = 4;

// The largest valid request (128 rules with 128 entries in every list, every
// member present at its longest, strings fully escaped) is about 61 MiB as
// compact JSON and 117 MiB pretty-printed with four-space indents.
constexpr size_t kMaxMessageSize = 128u * 1024 * 1024 + kCodeSize;

// The access a client opens the pipe with: GENERIC_READ | FILE_WRITE_DATA
// | FILE_WRITE_ATTRIBUTES (the last for the read mode). GENERIC_WRITE would
// ask for FILE_CREATE_PIPE_INSTANCE too, which the pipe grants only to the
// host's account (pipe_security.h).
constexpr uint32_t kClientOpenAccess = 0x80000000u | 0x2u | 0x100u;

// Size of one read and of the pipe's buffers.
constexpr uint32_t kChunkSize = 64 * 1024;

inline void StoreCode(uint32_t code, unsigned char* out) {
  for (size_t i = 0; i < kCodeSize; ++i) out[i] = static_cast<unsigned char>(code >> (8 * i));
}

inline uint32_t LoadCode(const unsigned char* in) {
  uint32_t code = 0;
  for (size_t i = 0; i < kCodeSize; ++i) code |= static_cast<uint32_t>(in[i]) << (8 * i);
  return code;
}

}  // namespace pipe_wire
