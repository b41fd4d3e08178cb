// A hostile client module as a process of its own, for the attack tests:
// the host shares its instances and memory per client process, so an
// attacker in the test's own process would only compete with the test's
// normal client. Each mode runs for the seconds given, then prints one line
// of figures and exits 0.
//
//   attack_client hold COUNT INTERVAL_MS SECONDS
//       keeps up to COUNT connections, each asking "GetSvcPID" every
//       INTERVAL_MS (under the idle limit), and opens a new one whenever one
//       was refused or dropped; prints the most held at once.
//   attack_client abandon CLIENTS EACH
//       CLIENTS threads each connect EACH times, send a read of fw.module's
//       rules or a SetSuper and close at once, without the answer.
//   attack_client cancel COUNT BYTES SECONDS
//       on COUNT connections starts writing a message of BYTES, cancels the
//       write after 30 ms and holds the connection open.
//   attack_client unread COUNT SECONDS
//       on COUNT connections asks for fw.module's rules and never reads.
//   attack_client large COUNT BYTES SECONDS
//       COUNT threads each write a message of BYTES (no request the service
//       takes) on a connection of its own and hold it until SECONDS have
//       passed; prints how many were written whole.
//   attack_client read COUNT
//       COUNT threads at once each read fw.module's rules on a connection
//       of its own; prints how many answers were the set (more than 1 MB),
//       the bare process id of a refusal, or neither.
//   attack_client slow COUNT SECONDS
//       on COUNT connections asks for fw.module's rules and takes one frame
//       of each answer a second (within the send limit), for SECONDS.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_wire.h"
#include "tests/reliability_wine/service_host.h"

namespace {

using wine_test::Command;
using wine_test::Connection;
using wine_test::NextRequestId;

bool AskPid(Connection* connection) {
  const std::string id = NextRequestId("hog");
  std::string answer, error;
  return connection->Send(id, Command(R"({"Method":"GetSvcPID"})")) &&
         connection->ReceiveAnswer(id, &answer, &error, 5000) && answer.size() == 10;
}

int Hold(size_t count, DWORD intervalMs, DWORD seconds) {
  const ULONGLONG end = GetTickCount64() + seconds * 1000ull;
  std::vector<std::unique_ptr<Connection>> held(count);
  size_t mostHeld = 0, dropped = 0, opened = 0;
  while (GetTickCount64() < end) {
    const ULONGLONG roundStart = GetTickCount64();
    size_t now = 0;
    for (auto& slot : held) {
      if (slot == nullptr) {
        slot = std::make_unique<Connection>(0);  // one attempt: a busy pipe is not waited for
        if (!slot->valid()) {
          slot.reset();
          continue;
        }
        ++opened;
      }
      if (AskPid(slot.get())) {
        ++now;
      } else {
        slot.reset();
        ++dropped;
      }
    }
    mostHeld = std::max(mostHeld, now);
    const ULONGLONG spent = GetTickCount64() - roundStart;
    if (spent < intervalMs) Sleep(static_cast<DWORD>(intervalMs - spent));
  }
  std::printf("held %zu most at once; %zu connections opened, %zu refused or dropped\n", mostHeld,
              opened, dropped);
  return 0;
}

const char kGetRules[] = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";
const char kSetSuper[] = R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
                         R"("uSuperIP2":5,"uPort2":6,"bSuperLan":1})";

int Abandon(int clients, int each) {
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < each; ++i) {
        Connection connection(30000);
        const bool read = (c + i) % 2 == 0;
        if (connection.valid() &&
            connection.Send(NextRequestId("abandon"), Command(read ? kGetRules : kSetSuper))) {
          ++sent;
        }
        connection.Close();  // at once, without waiting for the answer
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d requests abandoned\n", sent.load());
  return 0;
}

// Holds the connections for `seconds`, then closes them.
void HoldFor(DWORD seconds) { Sleep(seconds * 1000); }

int Cancel(size_t count, size_t bytes, DWORD seconds) {
  std::string wire(bytes, 'p');
  pipe_wire::StoreCode(65537, reinterpret_cast<unsigned char*>(wire.data()));
  std::vector<std::unique_ptr<Connection>> held;
  size_t cancelled = 0;
  for (size_t i = 0; i < count; ++i) {
    auto connection = std::make_unique<Connection>(30000);
    if (!connection->valid()) continue;
    platform::KernelHandle done = platform::NewEvent();
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.get();
    WriteFile(connection->handle(), wire.data(), static_cast<DWORD>(wire.size()), nullptr,
              &overlapped);
    Sleep(30);
    DWORD written = 0;
    if (CancelIoEx(connection->handle(), &overlapped)) ++cancelled;
    GetOverlappedResult(connection->handle(), &overlapped, &written, TRUE);
    held.push_back(std::move(connection));
  }
  HoldFor(seconds);
  std::printf("%zu writes of %zu bytes cancelled after 30 ms, %zu connections held\n", cancelled,
              bytes, held.size());
  return 0;
}

int Unread(size_t count, DWORD seconds) {
  std::vector<std::unique_ptr<Connection>> held;
  for (size_t i = 0; i < count; ++i) {
    auto connection = std::make_unique<Connection>(30000);
    if (connection->valid() && connection->Send(NextRequestId("unread"), Command(kGetRules))) {
      held.push_back(std::move(connection));
    }
  }
  HoldFor(seconds);
  std::printf("%zu reads sent and never read\n", held.size());
  return 0;
}

int Large(size_t count, size_t bytes, DWORD seconds) {
  const ULONGLONG end = GetTickCount64() + seconds * 1000ull;
  std::string wire(bytes, 'p');
  pipe_wire::StoreCode(65537, reinterpret_cast<unsigned char*>(wire.data()));
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      Connection connection(30000);
      if (!connection.valid()) return;
      platform::KernelHandle done = platform::NewEvent();
      OVERLAPPED overlapped = {};
      overlapped.hEvent = done.get();
      const BOOL started = WriteFile(connection.handle(), wire.data(),
                                     static_cast<DWORD>(wire.size()), nullptr, &overlapped);
      DWORD wrote = 0;
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
      if (pipe_wire::FinishOverlapped(connection.handle(), overlapped, started, nullptr, left,
                                      &wrote) == 0 &&
          wrote == wire.size()) {
        ++written;
      }
      const ULONGLONG after = GetTickCount64();
      if (after < end) Sleep(static_cast<DWORD>(end - after));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d of %zu messages of %zu bytes written whole\n", written.load(), count, bytes);
  return 0;
}

int Read(size_t count) {
  std::atomic<int> whole{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      Connection connection(60000);
      const std::string id = NextRequestId("read");
      std::string answer, error;
      if (connection.valid() && connection.Send(id, Command(kGetRules)) &&
          connection.ReceiveAnswer(id, &answer, &error, 300000)) {
        if (answer.size() > 1000000) {
          ++whole;
        } else if (answer.size() == 10) {
          ++refused;
        } else {
          ++other;
        }
      } else {
        ++other;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d read whole, %d refused, %d neither\n", whole.load(), refused.load(),
              other.load());
  return 0;
}

int Slow(size_t count, DWORD seconds) {
  const ULONGLONG end = GetTickCount64() + seconds * 1000ull;
  std::vector<std::unique_ptr<Connection>> held;
  for (size_t i = 0; i < count; ++i) {
    auto connection = std::make_unique<Connection>(30000);
    if (connection->valid() && connection->Send(NextRequestId("slow"), Command(kGetRules))) {
      held.push_back(std::move(connection));
    }
  }
  size_t frames = 0;
  while (GetTickCount64() < end) {
    for (auto& connection : held) {
      std::string frame;
      if (connection->valid() && connection->ReceiveFrame(&frame, 1000)) ++frames;
    }
    Sleep(1000);
  }
  std::printf("%zu slow readers took %zu frames\n", held.size(), frames);
  return 0;
}

unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 10); }

}  // namespace

// Under a loaded machine a cancelled pipe operation of Wine's has been seen
// never to complete: the attacker then ends by itself rather than hold up
// the test that waits for it.
static constexpr DWORD kWatchdogMs = 180000;

static DWORD WINAPI Watchdog(void*) {
  Sleep(kWatchdogMs);
  std::printf("attack_client: still running after %lu ms, ended\n", kWatchdogMs);
  std::fflush(stdout);
  ExitProcess(5);
}

int main(int argc, char** argv) {
  CloseHandle(CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 5) return Hold(Number(argv[2]), Number(argv[3]), Number(argv[4]));
  if (mode == "abandon" && argc == 4) return Abandon(Number(argv[2]), Number(argv[3]));
  if (mode == "cancel" && argc == 5)
    return Cancel(Number(argv[2]), Number(argv[3]), Number(argv[4]));
  if (mode == "unread" && argc == 4) return Unread(Number(argv[2]), Number(argv[3]));
  if (mode == "large" && argc == 5) return Large(Number(argv[2]), Number(argv[3]), Number(argv[4]));
  if (mode == "read" && argc == 3) return Read(Number(argv[2]));
  if (mode == "slow" && argc == 4) return Slow(Number(argv[2]), Number(argv[3]));
  std::fprintf(stderr,
               "usage: attack_client hold COUNT INTERVAL_MS SECONDS | abandon CLIENTS EACH | "
               "cancel COUNT BYTES SECONDS | unread COUNT SECONDS | large COUNT BYTES SECONDS | "
               "read COUNT | slow COUNT SECONDS\n");
  return 3;
}
