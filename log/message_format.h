// printf-style formatting with the Microsoft C runtime's conventions, over
// UTF-16 and UTF-8 formats, for captured argument lists (format_arg.h).
//
// Directives: flags "- + space # 0", width and precision (also "*"), length
// modifiers "h l ll I64 I32 I w", conversions "d i u x X o c C s S p %".
// Without "I64"/"ll" a number takes its low 32 bits, as the runtime reads a
// 32-bit vararg. "%p" prints 2*sizeof(void*) upper-case hex digits without
// "0x". A string argument is taken in its own width and converted to the
// format's width when they differ; a null string prints "(null)". As in the
// runtime, an unknown directive leaves only its conversion letter and one cut
// off by the end of the format is dropped. A directive without an argument
// formats as 0 or "(null)".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "log/format_arg.h"

// Counting pass: the number of characters the message has, without the
// terminator.
size_t CountFormatted(const char16_t* format, const FormatArg* args, size_t count);
size_t CountFormatted(const char* format, const FormatArg* args, size_t count);

// Writing pass: writes at most capacity - 1 characters and a terminator
// (nothing when capacity is 0) and returns the full length of the message,
// as the counting pass does.
size_t WriteFormatted(char16_t* out, size_t capacity, const char16_t* format, const FormatArg* args,
                      size_t count);
size_t WriteFormatted(char* out, size_t capacity, const char* format, const FormatArg* args,
                      size_t count);

// Both passes into a string.
std::u16string FormatToString(const char16_t* format, std::initializer_list<FormatArg> args);
std::string FormatToString(const char* format, std::initializer_list<FormatArg> args);

// A message's text as the log carries it, in UTF-8 and without its final
// line break, for telling a decision elsewhere in the words of its message.
std::string MessageText(const char16_t* format, std::initializer_list<FormatArg> args);
