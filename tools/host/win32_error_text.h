#pragma once

#include <cstdint>
#include <string>

// "error 1060 (The specified service does not exist as an installed
// service.)": the number and the system's text for it, when it has one.
std::string Win32ErrorText(uint32_t error);
