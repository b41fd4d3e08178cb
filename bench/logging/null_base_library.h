// A base library whose log output takes every message and does nothing with
// it, so that a benchmark sees only the logger's own work. No log settings
// file: the default threshold (30) holds.
#pragma once

namespace bench {

// Binds the library for the rest of the program; call before the first log
// statement.
void InstallNullBaseLibrary();

}  // namespace bench
