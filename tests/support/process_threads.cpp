/*
 * Walks a snapshot of the whole system's threads, since TH32CS_SNAPTHREAD takes no heed of the
 * process id given with it, and counts those of one owner.
 */
#include "tests/support/process_threads.h"

#include <tlhelp32.h>

namespace test_support {

size_t ProcessThreadCount(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == processId) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace test_support
