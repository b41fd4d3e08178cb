// The string semantics of the shell path functions, for the native build.
#pragma once

#include <string>

namespace platform {

std::u16string PathStringRemoveFileSpec(const std::u16string& path);
std::u16string PathStringAppend(const std::u16string& path, const std::u16string& more);
std::u16string PathStringFindFileName(const std::u16string& path);

}  // namespace platform
