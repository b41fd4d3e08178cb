#include "tests/rule_commands_wine/host_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/clientlib/pipe_client.h"

namespace {

// Inheritable, so that a child can write to it.
HANDLE OpenOutputFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

PROCESS_INFORMATION Launch(const std::wstring& program, const std::wstring& arguments,
                           HANDLE output) {
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return {};
  }
  return process;
}

// Wine's debugger writes "Unhandled exception" to the crashed process's
// output; Wine itself writes "wine: Unhandled ..." to the Unix error stream.
void CheckForCrashReport(const std::string& output, const char* program) {
  if (output.find("Unhandled exception") == std::string::npos &&
      output.find("wine: Unhandled") == std::string::npos) {
    return;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  ADD_FAILURE() << program << " crashed";
}

}  // namespace

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

HostProcess::HostProcess(const std::wstring& stateDir) : outputFile_(stateDir + L"\\host.out") {
  HANDLE output = OpenOutputFile(outputFile_);
  process_ = Launch(ProgramFolder() + L"\\VykHost.exe",
                    L"--state-dir \"" + stateDir + L"\" --log-file \"" + stateDir +
                        L"\\host.log\" --run-seconds 600",
                    output);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
}

HostProcess::~HostProcess() {
  Stop();
  if (process_.hProcess) CloseHandle(process_.hProcess);
  if (process_.hThread) CloseHandle(process_.hThread);
}

bool HostProcess::WaitUntilServing(DWORD milliseconds) const {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) return false;
    const client::Exchange pid = client::SendCommand(
        protocol::kServicePipeNameW,
        R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID"}}}})", 2000);
    if (pid.answered) return true;
    Sleep(100);
  }
  return false;
}

DWORD HostProcess::Stop() {
  if (!Started() || stopped_) return 0;
  stopped_ = true;
  // A crash may leave an ordinary exit code: the host must still answer.
  if (!WaitUntilServing(10000))
    ADD_FAILURE() << "VykHost no longer answered before it was told to stop";
  const std::wstring name = L"Local\\VykHostStop-" + std::to_wstring(process_.dwProcessId);
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
    SetEvent(event);
    CloseHandle(event);
  }
  DWORD exitCode = STILL_ACTIVE;
  if (WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process_.hProcess, &exitCode);
  } else {
    TerminateProcess(process_.hProcess, STILL_ACTIVE);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  std::ifstream in(outputFile_.c_str(), std::ios::binary);
  CheckForCrashReport(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
      "VykHost.exe");
  return exitCode;
}

bool HostProcess::EndedWithin(DWORD milliseconds) {
  if (!Started() || WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) {
    return false;
  }
  stopped_ = true;
  return true;
}

ClientRun RunProgram(const std::wstring& program, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {STILL_ACTIVE, "no pipe"};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process = Launch(program, arguments, writeEnd);
  CloseHandle(writeEnd);
  ClientRun run{STILL_ACTIVE, {}};
  if (process.hProcess == nullptr) {
    CloseHandle(readEnd);
    run.output = "the program did not start";
    return run;
  }
  // Read until the last writer has gone: Wine's debugger, started for a
  // crash, writes its report through the same pipe.
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) {
    run.output.append(chunk, read);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return run;
}

ClientRun RunClient(const std::wstring& arguments) {
  ClientRun run = RunProgram(ProgramFolder() + L"\\vykctl.exe", arguments);
  CheckForCrashReport(run.output, "vykctl.exe");
  return run;
}
