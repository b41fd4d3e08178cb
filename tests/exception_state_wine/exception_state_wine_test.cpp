// A throw on a fresh thread whose allocations fail from then on, as in a
// process out of memory, with the runtime's state for throwing made
// beforehand as the service makes it (service/exception_state.h) and left
// to the throw: the thread's (its exception globals), and the process's
// (the unwinder's once-flag and lock). The lock of the emergency pool for
// exceptions, which the runtime makes at the first throw whose own
// allocation fails and no sooner, is made first by such a throw where the
// exception's allocation fails. Each case runs in a child process: left to
// the throw, the runtime ends the process (abort, or a write through null)
// before any catch.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "service/exception_state.h"
#include "tests/support/child_process.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

// Per thread, in system thread-local slots (which allocate nothing): how
// many of its next allocations still succeed, then how many fail.
DWORD g_succeedSlot = TLS_OUT_OF_INDEXES;
DWORD g_failSlot = TLS_OUT_OF_INDEXES;
constexpr uintptr_t kEvery = ~uintptr_t{0};

uintptr_t Slot(DWORD slot) { return reinterpret_cast<uintptr_t>(TlsGetValue(slot)); }
void SetSlot(DWORD slot, uintptr_t value) { TlsSetValue(slot, reinterpret_cast<void*>(value)); }

void FailAfter(uintptr_t succeeding, uintptr_t failing) {
  SetSlot(g_succeedSlot, succeeding);
  SetSlot(g_failSlot, failing);
}
void FailNone() { FailAfter(0, 0); }

bool ThisOneFails() {
  if (g_failSlot == TLS_OUT_OF_INDEXES) return false;
  const DWORD error = GetLastError();
  bool fails = false;
  if (const uintptr_t succeeding = Slot(g_succeedSlot)) {
    SetSlot(g_succeedSlot, succeeding - 1);
  } else if (const uintptr_t failing = Slot(g_failSlot)) {
    if (failing != kEvery) SetSlot(g_failSlot, failing - 1);
    fails = true;
  }
  SetLastError(error);
  return fails;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  return ThisOneFails() ? nullptr : __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return ThisOneFails() ? nullptr : __real_calloc(count, size);
}
extern "C" void* __wrap_realloc(void* block, size_t size) {
  return ThisOneFails() ? nullptr : __real_realloc(block, size);
}

namespace {

struct ChildCase {
  const char* name;
  const char* argument;  // of the child
  bool processState;     // MakeProcessExceptionState first, as the module's load does
  bool poolLock;         // a throw whose own allocation fails, before
  bool threadState;      // MakeThreadExceptionState at the thread's start
  uintptr_t succeeding;  // of the thread's allocations from its throw on, before all fail
  bool caught;
};

// Where the exception's own allocation succeeds, the runtime's are the ones
// that fail.
const ChildCase kChildren[] = {
    {"the thread's made at its start", "--child=thread-made", true, true, true, 0, true},
    {"the thread's left to its first throw", "--child=thread-unmade", true, true, false, 0, false},
    {"the process's made at load", "--child=process-made", true, false, true, 1, true},
    {"the process's left to the first throw", "--child=process-unmade", false, false, true, 1,
     false},
};

bool ThrowAndCatch() {
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    return true;
  }
}

struct ThreadRun {
  const ChildCase* child = nullptr;
  bool caught = false;
};

DWORD WINAPI OutOfMemoryThread(void* argument) {
  auto* run = static_cast<ThreadRun*>(argument);
  if (run->child->threadState) MakeThreadExceptionState();
  FailAfter(run->child->succeeding, kEvery);
  run->caught = ThrowAndCatch();
  FailNone();
  return 0;
}

// The child: the process's state as the case has it, then a fresh thread's
// throw with its allocations failing. Exit code 0 when caught.
int Child(const ChildCase& child) {
  g_succeedSlot = TlsAlloc();
  g_failSlot = TlsAlloc();
  if (child.processState) MakeProcessExceptionState();
  if (child.poolLock) {
    // The exception's own allocation fails: it comes from the emergency
    // pool, whose lock is made now (at the first such throw, and no sooner).
    FailAfter(0, 1);
    const bool caught = ThrowAndCatch();
    FailNone();
    if (!caught) return 10;
  }
  ThreadRun run;
  run.child = &child;
  HANDLE thread = CreateThread(nullptr, 0, &OutOfMemoryThread, &run, 0, nullptr);
  if (thread == nullptr) return 11;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("the throw was %s\n", run.caught ? "caught" : "not caught");
  return run.caught ? 0 : 12;
}

std::wstring g_self;

TEST(ExceptionState, AThrowOutOfMemoryIsCaughtOnlyWithTheRuntimeStateMadeBeforehand) {
  for (const ChildCase& c : kChildren) {
    SCOPED_TRACE(c.name);
    const std::string argument = c.argument;
    const test_host::ClientRun run =
        test_host::RunProgram(g_self, std::wstring(argument.begin(), argument.end()));
    if (c.caught) {
      test_host::CheckForCrashReport(run.output, "the child");
      EXPECT_EQ(run.exitCode, 0u) << run.output;
    } else {
      EXPECT_NE(run.exitCode, 0u);
      EXPECT_EQ(run.output.find("the throw was caught"), std::string::npos);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const ChildCase& child : kChildren) {
      if (std::strcmp(argv[i], child.argument) == 0) return Child(child);
    }
  }
  testing::InitGoogleTest(&argc, argv);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  g_self = path;
  return RUN_ALL_TESTS();
}
