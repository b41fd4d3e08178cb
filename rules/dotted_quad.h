// IPv4 address texts of the rule JSON, addresses in host order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kInvalidDottedQuad = 0xFFFFFFFF;

// "a.b.c.d" or a single number, read the way the client's own reader does
// (each part as strtoul reads it in base 10); kInvalidDottedQuad otherwise.
uint32_t ReadDottedQuad(const char* text);
// The same, false when the text is no address (*address is then
// kInvalidDottedQuad, which "255.255.255.255" also reads as).
bool ReadDottedQuad(const char* text, uint32_t* address);

// "a.b.c.d", most significant byte first, as inet_ntoa writes it.
std::string FormatDottedQuad(uint32_t address);

// The same into `out` (at most 15 characters and a NUL); returns the length.
constexpr size_t kDottedQuadSize = 16;
size_t FormatDottedQuad(uint32_t address, char (&out)[kDottedQuadSize]);
