/*
 * Starts VykHost.exe as a child process, asks its pipe until the answer is that child's own
 * process id, and later stops it through a named event. The constructor settles the arguments,
 * output file and environment before the launch; a failed launch leaves process_ invalid, and
 * Running, Stop, EndedWithin and the destructor test for that. Stop and EndedWithin both set
 * stopped_, keep the exit code and search the output for a crash report, so the destructor does
 * nothing more after either.
 */
#include "tests/support/test_host.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "protocol/envelope.h"
#include "protocol/pipe_protocol.h"
#include "tools/clientlib/pipe_client.h"

namespace test_host {
namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Inheritable, so that the host can write to it.
platform::KernelHandle OpenOutputFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return platform::KernelHandle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::string ProcessIdDigits(DWORD processId) {
  char digits[16];
  // Ten digits hold the largest DWORD, 4294967295; process 42 gives "0000000042".
  std::snprintf(digits, sizeof digits, "%010lu", processId);
  return digits;
}

std::wstring CaseFolder(const char* root, const char* name) {
  std::string path = std::string(root) + "/" + name;
  // The root is rewritten along with the name, so "Z:/work" and "pipe instance" give
  // "Z:\work\pipe_instance".
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c == ' ') c = '_';
  }
  const std::wstring folder(path.begin(), path.end());
  // Makes the last level alone, so the root must exist. A folder from an earlier run stays, with
  // the files in it.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string FileText(const std::wstring& file) {
  std::ifstream in(file.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TestHost::TestHost(HostSetup setup) : setup_(std::move(setup)) {
  if (setup_.programFolder.empty()) setup_.programFolder = ProgramFolder();
  std::wstring arguments = L"--log-file " + Quoted(logFile()) + L" --state-dir " +
                           Quoted(setup_.workFolder) + L" --run-seconds " +
                           std::to_wstring(setup_.runSeconds);
  if (setup_.configInWorkFolder) arguments += L" --config-dir " + Quoted(setup_.workFolder);
  if (!setup_.options.empty()) arguments += L" " + setup_.options;
  if (setup_.outputName.empty()) {
    // Counted for the whole test process, so that hosts which share a work folder get output files
    // of their own.
    static std::atomic<unsigned> hosts{0};
    setup_.outputName = L"VykHost." + std::to_wstring(++hosts) + L".out";
  }
  const platform::KernelHandle output =
      OpenOutputFile(setup_.workFolder + L"\\" + setup_.outputName);
  const std::vector<wchar_t> environment = Environment();
  PROCESS_INFORMATION info =
      Launch(setup_.programFolder + L"\\VykHost.exe", arguments,
             output.valid() ? output.get() : nullptr, setup_.programFolder, environment.data());
  if (info.hProcess == nullptr) return;
  CloseHandle(info.hThread);
  process_ = platform::KernelHandle(info.hProcess);
  processId_ = info.dwProcessId;
  started_ = WaitUntilServing(setup_.startTimeoutMs);
}

// The test's environment with the host's settings in front of it: the
// first entry of a name is the one that counts.
std::vector<wchar_t> TestHost::Environment() const {
  std::vector<std::wstring> entries = setup_.environment;
  entries.push_back(L"VYK_LOG_FILE=" + logFile());
  entries.push_back(L"VYK_DRIVER_STATE_DIR=" + setup_.workFolder);
  if (setup_.configInWorkFolder) entries.push_back(L"VYK_CONFIG_DIR=" + setup_.workFolder);
  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  if (wchar_t* own = GetEnvironmentStringsW()) {
    // The block is a row of NUL-terminated strings closed by an empty one. The walk ends on that
    // closing NUL, which is not copied; the one added below closes the joined block.
    const wchar_t* end = own;
    while (*end != L'\0') end += wcslen(end) + 1;
    block.insert(block.end(), static_cast<const wchar_t*>(own), end);
    FreeEnvironmentStringsW(own);
  }
  block.push_back(L'\0');
  return block;
}

TestHost::~TestHost() {
  if (!process_.valid() || stopped_) return;
  // A host that ended by itself is passed over here unless the test wants to hear of it; Stop then
  // reports the failure.
  if (Running() || setup_.mustRunUntilStopped) Stop();
}

bool TestHost::Running() const {
  // A wait of 0 ms just asks for the state: a process handle is signalled once the process has
  // ended.
  return process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

uint64_t TestHost::PrivateBytes() const {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(
          process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
    return 0;
  }
  // Wine leaves PrivateUsage 0; its page file usage counts the same bytes.
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

bool TestHost::WaitUntilServing(DWORD ms) const {
  const ULONGLONG deadline = GetTickCount64() + ms;
  const std::string expected = ProcessIdDigits(processId_);
  while (Running()) {
    // The answer's process id tells that it is this host; a host started
    // from another folder would fail the client's check of the server's
    // image.
    const client::Exchange pid = client::SendCommand(
        protocol::kServicePipeNameW, protocol::CommandEnvelope(R"({"Method":"GetSvcPID"})"), 2000,
        client::ServerCheck::kAnyServer);
    if (pid.answered && pid.answer == expected) return true;
    // Looked at after the exchange, so a running host is asked once even with `ms` 0, and the wait
    // can outlast `ms` by the time that exchange takes.
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
  return false;
}

DWORD TestHost::Stop() {
  if (!process_.valid()) return STILL_ACTIVE;
  if (stopped_) return exitCode_;
  // Set before the checks below, so that a second call, or the destructor, finds the stored code
  // and does not report the same failure twice.
  stopped_ = true;
  // Under Wine a crashed host may leave an ordinary exit code: a host that
  // ended by itself, or no longer answers, fails the test here.
  if (!Running()) {
    ADD_FAILURE() << "VykHost ended before it was told to stop";
  } else if (started_ && !WaitUntilServing(10000)) {
    ADD_FAILURE() << "VykHost no longer answered before it was told to stop";
  }
  const std::wstring name = L"Local\\VykHostStop-" + std::to_wstring(processId_);
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
    SetEvent(event);
    CloseHandle(event);
  }
  if (WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process_.get(), &exitCode_);
  } else {
    TerminateProcess(process_.get(), STILL_ACTIVE);
    WaitForSingleObject(process_.get(), 5000);
    // Reading the code back could race with the forced end, so it is set here to what the caller
    // is promised.
    exitCode_ = STILL_ACTIVE;
  }
  CheckOutput();
  return exitCode_;
}

bool TestHost::EndedWithin(DWORD ms) {
  if (!process_.valid() || WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return false;
  stopped_ = true;
  GetExitCodeProcess(process_.get(), &exitCode_);
  CheckOutput();
  return true;
}

void TestHost::CheckOutput() const {
  if (setup_.outputName.empty()) return;
  std::ifstream in((setup_.workFolder + L"\\" + setup_.outputName).c_str(), std::ios::binary);
  CheckForCrashReport(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
      "VykHost.exe");
}

}  // namespace test_host
