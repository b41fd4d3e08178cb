// The facts of the running system for the OS compatibility gate.
#pragma once

#include "platform/os_facts.h"

namespace platform {

// The real version functions, registry, profile files and module path. In
// the native build a stand-in that reports Windows 10 and finds no registry
// key and no profile file.
OsFacts& RealOsFacts();

#if defined(_WIN32)
namespace win32 {
// What RealOsFacts().GetVersionEx calls to read the version: GetVersionExW,
// until a test puts in a reader that understates the system, as
// GetVersionExW does for programs whose manifest names no later system.
// Null puts GetVersionExW back. Returns the reader that was in place.
using VersionReader = int(__stdcall*)(void* versionInfo);
VersionReader SetVersionReader(VersionReader reader);
}  // namespace win32
#endif

#if !defined(_WIN32)
namespace fake {
// Native build only: the facts that RealOsFacts answers with until reset by
// null, so that tests can put the gate's callers on a refused system.
void SetOsFacts(OsFacts* facts);
}  // namespace fake
#endif

}  // namespace platform
