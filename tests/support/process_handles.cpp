/*
 * Asks ntdll for the system's whole handle table, in a buffer that grows until the table fits, and
 * counts the entries that belong to one process. Each failure, eight buffers in a row too small
 * among them, gives SIZE_MAX, so that 0 stays a real count.
 */
#include "tests/support/process_handles.h"

#include <cstdint>
#include <vector>

namespace test_support {

namespace {

// The layout of the system's table (SystemHandleInformation, class 16).
struct HandleEntry {
  ULONG ownerProcessId;
  BYTE objectType;
  BYTE flags;
  USHORT handle;
  void* object;
  ACCESS_MASK access;
};

struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

}  // namespace

size_t ProcessHandleCount(DWORD processId) {
  // Through void*: the export's type is known only here.
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return SIZE_MAX;
  std::vector<uint8_t> buffer(1 << 20);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const LONG status =
        query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      // The table may grow before the next call, so 65536 bytes are added to the size asked for;
      // where that size is no larger than the buffer, the buffer doubles.
      buffer.resize(needed > buffer.size() ? needed + 65536 : buffer.size() * 2);
      continue;
    }
    if (status < 0) return SIZE_MAX;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    size_t count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
      if (table->entries[i].ownerProcessId == processId) ++count;
    }
    return count;
  }
  return SIZE_MAX;
}

}  // namespace test_support
