// What the stand-ins need of the host process: its folder, environment
// settings and files opened for appending. Builds natively too.
#pragma once

#include <cstdio>
#include <string>

// The folder of the host program, with a trailing separator.
std::u16string HostFolder();
// An environment variable's text; empty when it is not set.
std::u16string EnvironmentText(const char* name);
// Opens a file for appending bytes; null when it does not open.
std::FILE* OpenForAppend(const std::u16string& path);
// Opens a file for reading text; null when it does not open.
std::FILE* OpenForReading(const std::u16string& path);
// False when the file could not be removed or renamed (or was not there).
bool RemoveFile(const std::u16string& path);
bool RenameFile(const std::u16string& from, const std::u16string& to);
