// What this module's C++ runtime (static, with emulated thread-locals) needs
// in order to throw, made before it is needed. The runtime makes it at the
// first throw: once per process the unwinder's once-flag, lock and sorted
// tables, once per thread the thread's exception globals. A throw of
// bad_alloc comes when memory has run out, and when those allocations fail
// then, the runtime ends the process (an abort, or a write through null)
// instead of unwinding to a catch.
#pragma once

// Once, as the module loads.
void MakeProcessExceptionState();
// As a thread enters the module for work that may throw, before that work.
void MakeThreadExceptionState();
