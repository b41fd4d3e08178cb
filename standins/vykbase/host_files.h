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
