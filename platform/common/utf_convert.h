// Portable UTF-8 <-> UTF-16 conversion used where Windows is not at hand
// (native build, stand-ins). Invalid input becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::u16string DecodeUtf8(const char* text, size_t length);
std::string EncodeUtf8(const char16_t* text, size_t length);

}  // namespace platform
