// UTF-8 <-> UTF-16 through the base library's text converter. Callers always
// get a string: an empty one when there is no converter.
#pragma once

#include <string>

std::u16string Utf8ToWide(const char* text);
std::string WideToUtf8(const char16_t* text);
