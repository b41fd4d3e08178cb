// The bound on the log file of the base library's log output: once a line
// would take the file past its size limit, the file becomes NAME.1 (NAME.1
// becomes NAME.2 and so on; the oldest beyond the kept number goes) and a new
// file is begun, so that no client can fill the disk through the log.
//
// Set in "dslog.dat" (the file of the log settings, read up to its first
// empty line) with
//   log_file_max_bytes=N   size limit of one file, default 16777216 (16 MiB),
//                          at least 4096
//   log_file_keep=N        old files kept, default 3, from 0 to 9
// Portable.
#pragma once

#include <cstdint>
#include <string>

struct LogRotation {
  uint64_t maxBytes = 16u * 1024 * 1024;
  unsigned keep = 3;
};

// The settings of "dslog.dat" in `configDir` (with or without a trailing
// separator); the defaults for a missing file or key, or a bad value.
LogRotation ReadLogRotation(const std::u16string& configDir);

// NAME.k for k >= 1.
std::u16string RotatedName(const std::u16string& path, unsigned k);

// Moves the files one step along: the oldest kept one is removed, NAME
// becomes NAME.1. Failures leave the files as they are.
void RotateLogFiles(const std::u16string& path, unsigned keep);
