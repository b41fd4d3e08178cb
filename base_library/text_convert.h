// UTF-8 <-> UTF-16 through the base library's text converter. Callers always
// get a string: an empty one when there is no converter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::u16string Utf8ToWide(const char* text);
std::string WideToUtf8(const char16_t* text);

// The same conversions into a buffer that the caller keeps for many texts,
// so that a text costs no allocation once the buffer is large enough: the
// text is in buffer->data(), NUL-terminated; returns its length.
size_t Utf8ToWide(const char* text, std::vector<char16_t>* buffer);
size_t WideToUtf8(const char16_t* text, std::vector<char>* buffer);
