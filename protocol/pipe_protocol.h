// The service's pipe protocol, as the service, its clients and the tests
// speak it.
//
// Request: a 38-byte request id, the command envelope's JSON text, a final
//          NUL, sent with the command code 65537.
// Frame:   the request id (cut at its first NUL), then total, offset and
//          chunk length as three zero-filled 10-digit numbers, then the
//          chunk: at most 65468 bytes of the response text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

#define VYK_SERVICE_PIPE_NAME "80CF6076-E685-4C51-AF45-AA7F2950D140_vyk_nf_drv_server"
// The pipe's name below \\.\pipe\, as the service opens it and as a Windows
// client names it.
constexpr char16_t kServicePipeName[] = u"" VYK_SERVICE_PIPE_NAME;
constexpr wchar_t kServicePipeNameW[] = L"" VYK_SERVICE_PIPE_NAME;
#undef VYK_SERVICE_PIPE_NAME

constexpr uint32_t kCommandCode = 65537;
constexpr size_t kRequestIdSize = 38;
constexpr size_t kMinRequestSize = kRequestIdSize + 1;
constexpr size_t kFrameNumberDigits = 10;
constexpr size_t kFrameHeaderSize = 3 * kFrameNumberDigits;
constexpr size_t kMaxChunkSize = 65468;
static_assert(kRequestIdSize + kFrameHeaderSize + kMaxChunkSize == 65536, "largest frame");

}  // namespace protocol
