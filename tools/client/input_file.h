// Reading the files named on vykctl's command line: whole, up to the size
// bound of the client, and with the reason in plain words when they cannot be.
#pragma once

#include <string>

namespace toolkit {

// `path` in UTF-8, "-" for standard input. False with *why ("no such file",
// "is a folder", "access denied", "is 209715200 bytes, more than the
// 67108864 that vykctl reads", a device name such as nul.json).
bool ReadInputFile(const std::string& path, std::string* contents, std::string* why);

// Writes `bytes` to `path` (UTF-8), replacing the file; false with *why.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* why);

}  // namespace toolkit
