#include "tests/reliability_wine/service_host.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>

#include "protocol/envelope.h"
#include "tools/clientlib/frame_assembler.h"

namespace wine_test {
namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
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
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring FreshFolder(const std::wstring& name, std::wstring parent) {
  if (parent.empty()) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    parent = temp;
  }
  const std::wstring folder =
      parent + L"vyk_" + name + L"_" + std::to_wstring(GetCurrentProcessId());
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring MemoryFolderParent() {
  const wchar_t kShared[] = L"Z:\\dev\\shm\\";
  const DWORD attributes = GetFileAttributesW(kShared);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return kShared;
  }
  return {};
}

ServiceHost::ServiceHost(const std::wstring& folder, const std::wstring& workFolder,
                         const std::wstring& hostOptions)
    : logFile_(workFolder + L"\\VykHost.log") {
  std::wstring commandLine = Quoted(folder + L"\\VykHost.exe") + L" --log-file " +
                             Quoted(logFile_) + L" --config-dir " + Quoted(workFolder) +
                             L" --state-dir " + Quoted(workFolder) + L" --run-seconds 1800 " +
                             hostOptions;
  // The host passes these on as well, but the base library stand-in reads
  // its C runtime's copy of the environment, made when the process started.
  SetEnvironmentVariableW(L"VYK_LOG_FILE", logFile_.c_str());
  SetEnvironmentVariableW(L"VYK_CONFIG_DIR", workFolder.c_str());
  SetEnvironmentVariableW(L"VYK_DRIVER_STATE_DIR", workFolder.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    std::fprintf(stderr, "cannot start the host: error %lu\n", GetLastError());
    return;
  }
  CloseHandle(info.hThread);
  process_ = pipe_wire::UniqueHandle(info.hProcess);
  processId_ = info.dwProcessId;
  for (int attempt = 0; attempt < 200 && Running(); ++attempt) {
    if (Answers(200)) {
      started_ = true;
      return;
    }
    Sleep(50);
  }
}

bool ServiceHost::Answers(uint32_t connectTimeoutMs) const {
  Connection connection(connectTimeoutMs);
  std::string answer, error;
  const std::string id = NextRequestId("alive");
  return connection.valid() && connection.Send(id, Command(R"({"Method":"GetSvcPID"})")) &&
         connection.ReceiveAnswer(id, &answer, &error, 5000) &&
         answer == ProcessIdDigits(processId_);
}

ServiceHost::~ServiceHost() {
  if (Running() && Stop() == STILL_ACTIVE) TerminateProcess(process_.get(), 99);
}

uint64_t ServiceHost::PrivateBytes() const {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    return 0;
  }
  // Wine leaves PrivateUsage 0; its page file usage counts the same bytes.
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

bool ServiceHost::Running() const {
  return process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

DWORD ServiceHost::Stop() {
  if (!process_.valid()) return STILL_ACTIVE;
  // Under Wine a crashed host may leave an ordinary exit code: a host that
  // ended by itself, or no longer answers, fails the test here.
  if (!Running()) {
    ADD_FAILURE() << "VykHost ended before it was told to stop";
  } else if (started_ && !Answers(5000)) {
    ADD_FAILURE() << "VykHost no longer answered before it was told to stop";
  }
  const std::wstring name = L"Local\\VykHostStop-" + std::to_wstring(processId_);
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (stop != nullptr) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  WaitForSingleObject(process_.get(), 30000);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

Connection::Connection(uint32_t timeoutMs, DWORD extraAccess) {
  const std::wstring path = std::wstring(pipe_wire::kPipePrefix) + kServicePipeNameW;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    pipe_ = pipe_wire::UniqueHandle(CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | extraAccess, 0, nullptr, OPEN_EXISTING,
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
  std::snprintf(id, sizeof id, "{%-16.16s-%019u}", tag, next++);
  return std::string(id, 38);
}

std::string Command(const std::string& call) { return protocol::CommandEnvelope(call); }

std::string ProcessIdDigits(DWORD processId) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010lu", processId);
  return digits;
}

}  // namespace wine_test
