// For tests of the host: creations of the pipe manager's system objects made
// to fail, as when the system has none to give. VYK_FAIL_SYSTEM_OBJECTS
// names for each kind the creations that fail, counted from 1 for each kind
// since the library loaded: "event=3,pipe=2-4,thread=5,port=3" (a number or
// a range; "N-" is N and every one after). The kinds are event (a
// connection's serving or answer event), pipe (a pipe instance), thread (a
// worker) and port (the completion port, then each instance's association
// with it: 1 and 2 are made as the pipe opens). Unset, nothing fails.
#pragma once

enum class SystemObject { kEvent, kPipeInstance, kThread, kCompletionPort };

// True when this creation is to fail; the thread's last error is then
// ERROR_NO_SYSTEM_RESOURCES, as the system would set it.
bool SystemObjectFails(SystemObject kind);
