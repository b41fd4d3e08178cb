#include "tests/reliability_wine/service_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "protocol/envelope.h"
#include "standins/vykbase/pipe_limits.h"
#include "tools/clientlib/frame_assembler.h"

namespace wine_test {
namespace {

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following "." or ".." would recurse without end or delete outside the folder.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Succeeds only on an empty folder, so the contents go first; a folder that doesn't exist passes
  // through harmlessly.
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring FreshFolder(const std::wstring& name, std::wstring parent) {
  if (parent.empty()) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    parent = temp;
  }
  // No separator is put after `parent`, so it must end in a backslash, as the temporary path and
  // kShared do.
  const std::wstring folder =
      parent + L"vyk_" + name + L"_" + std::to_wstring(GetCurrentProcessId());
  // Process ids are reused, so an earlier run may have left a folder of this name.
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring MemoryFolderParent() {
  const wchar_t kShared[] = L"Z:\\dev\\shm\\";
  const DWORD attributes = GetFileAttributesW(kShared);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  // /dev/shm is shared by every build on the machine, and process ids in
  // different Wine prefixes repeat: one folder per build keeps two test
  // runs from emptying each other's work folders.
  const std::wstring build =
      std::wstring(kShared) + L"vyk_" + std::to_wstring(std::hash<std::wstring>{}(ProgramFolder()));
  CreateDirectoryW(build.c_str(), nullptr);
  return build + L"\\";
}

ServiceHost::ServiceHost(const std::wstring& folder, const std::wstring& workFolder,
                         const std::wstring& hostOptions,
                         const std::vector<std::wstring>& environment)
    : TestHost([&] {
        test_host::HostSetup setup;
        setup.workFolder = workFolder;
        setup.programFolder = folder;
        setup.options = hostOptions;
        setup.environment = environment;
        return setup;
      }()) {}

std::vector<std::wstring> OneProcessStandsForMany() {
  return {L"VYK_PIPE_MAX_PER_PROCESS=" + std::to_wstring(PipeLimits().maxInstances)};
}

Connection::Connection(uint32_t timeoutMs, DWORD extraAccess) {
  const std::wstring path = std::wstring(pipe_wire::kPipePrefix) + kServicePipeNameW;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    pipe_ = platform::KernelHandle(CreateFileW(
        path.c_str(), pipe_wire::kClientOpenAccess | extraAccess, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe_.valid()) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr)) pipe_.reset();
      return;
    }
    const DWORD error = GetLastError();
    if (GetTickCount64() >= deadline) return;
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(path.c_str(), 500);
    } else {
      Sleep(20);
    }
  }
}

bool Connection::Send(const std::string& requestId, const std::string& json) {
  std::string message = requestId + json;
  message.push_back('\0');
  return SendRaw(message);
}

bool Connection::SendRaw(const std::string& payload, uint32_t code) {
  return pipe_wire::WriteMessage(pipe_.get(), nullptr, 60000, code, payload.data(),
                                 static_cast<uint32_t>(payload.size())) == 0;
}

bool Connection::ReceiveFrame(std::string* frame, uint32_t timeoutMs) {
  pipe_wire::Message message;
  if (pipe_wire::ReadMessage(pipe_.get(), nullptr, timeoutMs, &message) != 0) return false;
  if (message.code != 65537) return false;
  frame->assign(message.payload.begin(), message.payload.end());
  return true;
}

bool Connection::ReceiveAnswer(const std::string& requestId, std::string* answer,
                               std::string* error, uint32_t timeoutMs) {
  client::FrameAssembler assembler(requestId);
  for (;;) {
    std::string frame;
    // The timeout applies to each frame, so an answer of three frames may take up to three times
    // as long.
    if (!ReceiveFrame(&frame, timeoutMs)) {
      *error = assembler.started() ? "answer cut short" : "no answer";
      return false;
    }
    switch (assembler.Add(frame, error)) {
      case client::FrameAssembler::Status::kComplete:
        *answer = assembler.text();
        return true;
      case client::FrameAssembler::Status::kIncomplete:
        break;
      case client::FrameAssembler::Status::kForeign:
        *error = "frame of another request: " + frame.substr(0, 38);
        return false;
      case client::FrameAssembler::Status::kMalformed:
        return false;
    }
  }
}

std::string NextRequestId(const char* tag) {
  static std::atomic<unsigned> next{0};
  char id[64];
  // Always 38 characters: brace, tag padded or cut to 16, dash, 19 digits, brace (1 + 16 + 1 + 19
  // + 1).
  std::snprintf(id, sizeof id, "{%-16.16s-%019u}", tag, next++);
  return std::string(id, 38);
}

std::string Command(const std::string& call) { return protocol::CommandEnvelope(call); }

}  // namespace wine_test
