// The floor of every pipe workload: a minimal server on a raw Win32
// message-mode named pipe (synchronous I/O, one thread per client) and its
// client, which does its I/O as the service's clients do.
//
// A message is a 32-bit code and a payload, as on the service's pipe. The
// server echoes every message, except one with code kSizedReplyCode, whose
// payload begins with a 32-bit length L: that one is answered with L bytes
// in messages of at most kReplyChunk payload bytes, as the service frames a
// long answer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace raw_pipe {

constexpr uint32_t kSizedReplyCode = 0x5A5A0001u;
constexpr uint32_t kReplyChunk = 65536;

// Serves the name until the process ends.
[[noreturn]] void Serve(const std::wstring& name);

// One connection: connect, send one message, read the whole reply (one
// message, or for kSizedReplyCode all its chunks), close. The reply's
// payload bytes, or -1 when anything failed.
int64_t Exchange(const std::wstring& name, uint32_t code, const std::string& payload);

// The payload that asks for a reply of `replyBytes`, `requestBytes` long.
std::string SizedRequest(uint32_t replyBytes, size_t requestBytes);

}  // namespace raw_pipe
