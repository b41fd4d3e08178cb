// Wine's heap check against code with no fault of ours: pairs of threads pass
// messages of about 200 KB over a message-mode pipe, each in a fresh block of
// the C runtime's heap, and free every buffer only after GetOverlappedResult
// has waited for its operation. Wine 8.0 reports "free block overwritten" for
// such blocks in most runs under its heap check (heap_checked.sh), which is
// why the tests of many concurrent clients stay out of the heap-checked run
// (README.md; free_race_probe.cpp shows the same without pipes).
// check_wine_reports.sh runs it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kPairs = 8;
constexpr int kMessages = 30;

// Waits for the operation whatever it gave at once; the bytes it moved.
DWORD Finish(HANDLE pipe, OVERLAPPED* overlapped, BOOL started) {
  const DWORD error = started ? 0 : GetLastError();
  DWORD moved = 0;
  if (error == 0 || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA)
    GetOverlappedResult(pipe, overlapped, &moved, TRUE);
  CloseHandle(overlapped->hEvent);
  return moved;
}

DWORD Transfer(HANDLE pipe, char* data, DWORD size, bool write) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const BOOL started = write ? WriteFile(pipe, data, size, nullptr, &overlapped)
                             : ReadFile(pipe, data, size, nullptr, &overlapped);
  return Finish(pipe, &overlapped, started);
}

struct End {
  HANDLE pipe;
  int id;
  bool echoes;
};

// The client sends and reads back; the echoing end reads the first 4 KiB,
// then the rest in a block of the whole message's size, and sends it back.
DWORD WINAPI Run(void* context) {
  const End& end = *static_cast<End*>(context);
  for (int i = 0; i < kMessages; ++i) {
    const DWORD size = (i % 3 == 0) ? 200000 + end.id : 10 + i * 1000;
    if (!end.echoes) {
      char* out = static_cast<char*>(std::malloc(size));
      std::memset(out, 'a' + end.id, size);
      Transfer(end.pipe, out, size, true);
      std::free(out);
      char* back = static_cast<char*>(std::malloc(size));
      Transfer(end.pipe, back, size, false);
      std::free(back);
      continue;
    }
    char* first = static_cast<char*>(std::malloc(4096));
    DWORD got = Transfer(end.pipe, first, 4096, false);
    DWORD left = 0;
    PeekNamedPipe(end.pipe, nullptr, 0, nullptr, nullptr, &left);
    char* whole = static_cast<char*>(std::malloc(got + left + 1));
    std::memcpy(whole, first, got);
    std::free(first);
    if (left != 0) got += Transfer(end.pipe, whole + got, left, false);
    Transfer(end.pipe, whole, got, true);
    std::free(whole);
  }
  return 0;
}

}  // namespace

int main() {
  End ends[2 * kPairs];
  HANDLE threads[2 * kPairs];
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::wstring name = L"\\\\.\\pipe\\vyk_heap_probe_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(pair);
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0,
                         nullptr);
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (server == INVALID_HANDLE_VALUE || client == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "pipe_heap_probe: no pipe (error %lu)\n", GetLastError());
      return 2;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    ends[2 * pair] = {server, pair, true};
    ends[2 * pair + 1] = {client, pair, false};
  }
  for (int i = 0; i < 2 * kPairs; ++i) {
    threads[i] = CreateThread(nullptr, 0, Run, &ends[i], 0, nullptr);
    if (threads[i] == nullptr) return 2;
  }
  WaitForMultipleObjects(2 * kPairs, threads, TRUE, INFINITE);
  std::puts("pipe_heap_probe: done");
  return 0;
}
