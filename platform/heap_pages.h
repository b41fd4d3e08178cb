// Giving the free pages of the C runtime's heap back to the system. Under
// Wine the heap gives back only the free pages above the last block in use
// of each of its segments, so a few small blocks made while a burst of large
// requests was served (a thread's record in the C runtime, an object that
// lives on) keep tens of megabytes of freed blocks resident below them.
// Here the heap's free blocks are walked under its lock and their inner
// pages marked as no longer needed: the system drops their contents, the
// heap keeps the addresses and reuses them as before.
#pragma once

#include <cstddef>

namespace platform {

// The bytes of free heap pages given back (0 natively, where the C
// library's allocator manages its own pages). Leaves the thread's last
// error as it was.
size_t ReleaseFreeHeapPages();

}  // namespace platform
