// vykctl.exe as a new user meets it: each step of the way from a rule file
// with mistakes to the rules in the driver, with the client's exit codes and
// words checked at every step, the failures included.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/rule_commands_wine/host_process.h"
#include "tests/support/log_lines.h"

namespace {

// The test's folder, without a trailing backslash (which would escape the
// quote after it on the host's command line).
std::wstring WorkFolder() {
  // The build supplies the folder with forward slashes, which are turned round because the path is
  // used on Windows command lines.
  std::string path = VYK_WINE_WORK_DIR;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Each char is widened by itself, which is right for ASCII paths; a folder name with other
  // characters would come out wrong.
  return std::wstring(path.begin(), path.end());
}

std::wstring WorkPath(const char* name) {
  return WorkFolder() + L"\\" + std::wstring(name, name + std::char_traits<char>::length(name));
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// a client is started on it. Binary mode keeps line ends as given.
std::wstring WriteFile(const char* name, const std::string& text) {
  const std::wstring path = WorkPath(name);
  std::ofstream(path.c_str(), std::ios::binary) << text;
  return path;
}

// One firewall rule; `action`, `highAddress` and `remotePorts` are where a
// first try goes wrong.
std::string RuleFile(int action, const char* highAddress, const char* remotePorts) {
  // `remotePorts` is pasted in as raw JSON and has to bring both remote members without a comma at
  // either end. `highAddress` becomes a quoted string, so it may hold text that is no address.
  return std::string(R"({"Version":2,"Rules":[{"Action":)") + std::to_string(action) +
         R"(,"Direction":3,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":1,"ID":7,)"
         R"("Priority":10,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],)"
         R"("IPs":[{"ipv4AddrLow":"10.0.0.1","ipv4AddrHigh":")" +
         highAddress + R"("}],"Ports":[{"localPortLow":65536,"localPortHigh":65536,)" +
         remotePorts + R"(}],"Payloads":[],"DomainsList":[],"Logs":[]}]})";
}

// One run of the client. An empty `words` checks the exit code alone, for steps whose output says
// nothing definite.
struct Step {
  std::wstring arguments;
  DWORD exitCode;
  std::vector<const char*> words;  // each in the output
};

// Failures are recorded with EXPECT, so the steps after a failed one still run and may fail as a
// consequence; the first failure is the one to read.
void Expect(const Step& step) {
  const ClientRun run = RunClient(step.arguments);
  SCOPED_TRACE(std::string(step.arguments.begin(), step.arguments.end()));
  EXPECT_EQ(run.exitCode, step.exitCode) << run.output;
  for (const char* words : step.words)
    EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
}

TEST(ToolkitWine, FromAFirstTryToTheRulesInTheDriver) {
  const std::wstring first = WriteFile(
      "first.json", RuleFile(3, "10.0.0.300", R"("remotePortLow":443,"remotePortHigh":80)"));
  const std::wstring fixed = WriteFile(
      "fixed.json", RuleFile(1, "10.0.0.255", R"("remotePortLow":80,"remotePortHigh":443)"));
  const std::wstring entbw = WriteFile("entbw.dat", "[OsCompatibility]\r\nMaxSupportBuild=1\r\n");

  // Before the service runs: the offline commands work, the others say why not.
  Expect({L"validate \"" + first + L"\" --module fw.module",
          1,
          {"/Rules/0/IPs/0/ipv4AddrHigh: \"10.0.0.300\" is no IPv4 address",
           "/Rules/0: rule ID 7 is dropped by validation: invalid action 3",
           "TAKEN, BUT NO RULE REACHES THE DRIVER"}});
  Expect({L"validate \"" + fixed + L"\" --module fw.module", 0, {"OK: every rule"}});
  Expect({L"preflight --entbw \"" + entbw + L"\"",
          0,
          {"Install: allowed", "driver I/O library: loads and creates its object"}});
  Expect({L"--timeout 500 pid", 2, {"vykctl: service not running: its pipe does not exist"}});

  DeleteFileW(WorkPath("VykNfDrvCtrlIO.state").c_str());  // a fresh driver
  HostProcess host(WorkFolder());
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.WaitUntilServing(20000));
  Expect({L"pid", 0, {"service process id: "}});
  Expect({L"remove-rules fw.module", 0, {"verified: get-rules fw.module reads back no rule"}});
  // The first try would empty the module: kept back, sent only when forced.
  Expect({L"set-rules fw.module \"" + first + L"\"",
          2,
          {"TAKEN, BUT NO RULE REACHES THE DRIVER",
           "vykctl: nothing sent: the set would leave the module without rules; --force sends it "
           "anyway"}});
  Expect({L"set-rules fw.module \"" + first + L"\" --dry-run",
          2,
          {"0 rule(s) in the file for this module, 0 in the service",
           "dry run: nothing sent; without --dry-run: nothing sent: the set would leave"}});
  Expect({L"set-rules fw.module \"" + first + L"\" --force",
          0,
          {"verified: get-rules fw.module reads back the 0 rule(s) that validate predicted"}});
  Expect({L"diff fw.module \"" + fixed + L"\"",
          1,
          {"missing: rule ID 7 (file /Rules/0) is not in the service"}});
  Expect({L"diff fw.module \"" + first + L"\"",
          1,
          {"1 rule(s) of the file left out, as the service's checks drop them",
           "nothing of the file to compare"}});
  Expect({L"set-rules fw.module \"" + fixed + L"\" --dry-run",
          0,
          {"missing: rule ID 7 (file /Rules/0) is not in the service",
           "dry run: nothing sent; without --dry-run the set would be sent"}});
  // Verified by reading back, so that && goes on only when it holds.
  Expect({L"set-rules fw.module \"" + fixed + L"\"",
          0,
          {"verified: get-rules fw.module reads back the 1 rule(s) that validate predicted"}});
  Expect({L"--compact get-rules fw.module", 0, {R"("ID":7)", R"("remotePortLow":80)"}});
  Expect({L"diff fw.module \"" + fixed + L"\"", 0, {"1 in the service: the same"}});
  // A bare process id points at the log, and the request id finds the line.
  const ClientRun failed = RunClient(L"get-rules FW.module");
  EXPECT_EQ(failed.exitCode, 1u) << failed.output;
  EXPECT_NE(failed.output.find("FW.module is no module name of the module table"),
            std::string::npos);
  const size_t at = failed.output.find("The request id was {");
  ASSERT_NE(at, std::string::npos) << failed.output;
  const std::string id = failed.output.substr(at + 19, 38);
  EXPECT_TRUE(test_support::HasLine(
      test_support::ReadLogFile(WorkPath("host.log")),
      test_support::LogMatch::LineContaining("dispatch command " + id + " error")))
      << id;
  Expect({L"version", 1, {"could not report what was asked"}});
  // A Call that the service would not answer is refused at once, not
  // waited for until the time-out.
  const DWORD before = GetTickCount();
  Expect({L"--timeout 60000 raw \"{\\\"Method\\\":7}\"",
          3,
          {"CALL_JSON has no \"Method\" string"}});
  EXPECT_LT(GetTickCount() - before, 30000u);
  Expect({L"get-rules", 3, {"usage: vykctl get-rules MODULE"}});
}

// A file of `bytes` bytes that takes no room: its end is set, nothing written.
std::wstring WriteLargeFile(const char* name, uint64_t bytes) {
  // The caller deletes the file when done with it.
  const std::wstring path = WorkPath(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(bytes);
  // Moving the pointer beyond the end does not change the file; SetEndOfFile then makes that
  // position its new size.
  EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
  CloseHandle(file);
  return path;
}

// The first half runs without a service, so those refusals come from the client itself. The second
// half starts a host and follows its log from start to stop.
TEST(ToolkitWine, FilesTheHostAndTheLogAreMetWithTheRightWords) {
  const std::string fixed = RuleFile(1, "10.0.0.255", R"("remotePortLow":80,"remotePortHigh":443)");
  // FF FE is the byte order mark of UTF-16LE. The rule text is ASCII, so each character followed
  // by a zero byte is its UTF-16 form.
  std::string utf16 = "\xFF\xFE";
  for (char c : fixed) utf16 += std::string{c, '\0'};
  const std::wstring unicode = WriteFile("unicode.json", utf16);
  // 200 x 1024 x 1024 is the 209715200 that the message must name, well over the limit of 64 MiB.
  const std::wstring large = WriteLargeFile("large.json", 200ull * 1024 * 1024);
  Expect({L"validate \"" + unicode + L"\"", 0, {"OK: every rule"}});
  Expect({L"validate \"" + WorkPath("nothing.json") + L"\"", 2, {"nothing.json: no such file"}});
  Expect({L"validate \"" + WorkFolder() + L"\"", 2, {": it is a folder"}});
  for (const wchar_t* command : {L"validate \"", L"set-rules fw.module \""}) {
    Expect({command + large + L"\"",
            2,
            {"large.json: it is 209715200 bytes, more than the 67108864 (64 MiB) that vykctl "
             "reads"}});
  }
  DeleteFileW(large.c_str());
  // Within the size bound, files whose parsed form a 32-bit client cannot hold.
  const struct {
    // At 2 and 3 bytes an element, the first two files take about 40 and 60 million bytes, below
    // the 67108864 allowed, so it is the count of values that stops them. The third has 200000
    // rules, too few values for that limit but twice the limit on rules.
    const char* name;
    const char* element;
    size_t count;
    const char* words;
  } crowded[] = {
      {"zeros.json", ",0", 20000000, "JSON values, more than the 8388608 that vykctl takes apart"},
      {"empties.json", ",{}", 20000000, "JSON values, more than the 8388608"},
      {"rules.json", ",{}", 200000, "rules, more than the 100000 that vykctl reads"}};
  for (const auto& c : crowded) {
    // The array starts with a 0 so that each repeated element can begin with its comma. The text
    // around the elements is 25 characters, within the 32 reserved.
    std::string text = R"({"Version":2,"Rules":[0)";
    text.reserve(c.count * 3 + 32);
    for (size_t i = 0; i < c.count; ++i) text += c.element;
    const std::wstring path = WriteFile(c.name, text + "]}");
    for (const wchar_t* command : {L"validate \"", L"--timeout 500 set-rules fw.module \""}) {
      const ClientRun run = RunClient(command + path + L"\"");
      // The limit on rules does not hold for set-rules, which goes on to send the file. It still
      // exits with 2, but for want of a service, so the words of the limit are not looked for.
      if (std::wstring(command).find(L"set-rules") != std::wstring::npos &&
          std::string(c.name) == "rules.json") {
        // set-rules sends what the service reads; without a service, no answer.
        EXPECT_EQ(run.exitCode, 2u) << run.output;
        continue;
      }
      EXPECT_EQ(run.exitCode, 2u) << c.name << run.output;
      EXPECT_NE(run.output.find(c.words), std::string::npos) << c.name << run.output;
    }
    DeleteFileW(path.c_str());
  }

  const std::wstring host = ProgramFolder() + L"\\VykHost.exe";
  const ClientRun help = RunProgram(host, L"--help");
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_NE(help.output.find("--state-dir DIR"), std::string::npos) << help.output;
  const ClientRun missing = RunProgram(host, L"--state-dir \"" + WorkPath("missing") + L"\"");
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_NE(missing.output.find("missing is no folder"), std::string::npos) << missing.output;

  const std::wstring log = WorkPath("host.log");
  // An old log could already hold the start and stop lines that are looked for below.
  DeleteFileW(log.c_str());
  HostProcess running(WorkFolder());
  ASSERT_TRUE(running.WaitUntilServing(20000));
  // The version cannot be reported here, and this failure supplies both the log's path and a
  // request id for the log command to look up.
  const ClientRun version = RunClient(L"version");
  EXPECT_EQ(version.exitCode, 1u);
  const std::string logWords = "The service's log is " + std::string(log.begin(), log.end());
  EXPECT_NE(version.output.find(logWords), std::string::npos) << version.output;
  const size_t at = version.output.find("The request id was {");
  ASSERT_NE(at, std::string::npos) << version.output;
  const std::string id = version.output.substr(at + 19, 38);
  Expect({L"log " + std::wstring(id.begin(), id.end()), 0, {"dispatch command {", " error"}});
  Expect({L"log", 0, {"[VykHost] VykHost start, process id "}});

  // A second host is refused, and says why.
  const ClientRun second = RunProgram(
      host, L"--memory-state --log-file \"" + WorkPath("second.log") + L"\" --run-seconds 0");
  // The second host has its own log and keeps its state in memory, so it does not compete for the
  // first one's files.
  EXPECT_EQ(second.exitCode, 2u);
  EXPECT_NE(second.output.find("can not start second instance"), std::string::npos)
      << second.output;

  Expect({L"stop", 0, {"has stopped"}});
  // The log is read after the process has ended, when its stop line has been written.
  EXPECT_TRUE(running.EndedWithin(10000));
  EXPECT_TRUE(test_support::HasLine(
      test_support::ReadLogFile(log),
      test_support::LogMatch::LineContaining("[VykHost] VykHost stop, process id ")));
  Expect({L"--timeout 500 stop", 2, {"service not running"}});
}

// `count` valid firewall rules with the IDs 1 to count.
std::string RuleFileOf(size_t count) {
  // The single rule serves as a template: its text lies between the first '[' of the file, which
  // opens Rules, and the last ']', which closes it. The rule's own lists lie between the two.
  const std::string one = RuleFile(1, "10.0.0.255", R"("remotePortLow":80,"remotePortHigh":443)");
  const size_t rulesAt = one.find('[') + 1;
  const std::string rule = one.substr(rulesAt, one.rfind(']') - rulesAt);
  std::string rules;
  for (size_t id = 1; id <= count; ++id) {
    std::string numbered = rule;
    // The six characters replaced are the quoted ID, the colon and the 7. The search starts with
    // the quote, so MID is not matched.
    numbered.replace(numbered.find("\"ID\":7"), 6, "\"ID\":" + std::to_string(id));
    rules += (rules.empty() ? "" : ",") + numbered;
  }
  return one.substr(0, rulesAt) + rules + "]}";
}

TEST(ToolkitWine, ValidatesVerdictIsWhatTheServiceAndTheDriverDo) {
  const std::wstring one = WriteFile("one.json", RuleFileOf(1));
  const std::wstring tooLarge = WriteFile("too_large.json", RuleFileOf(171));
  const std::wstring tooMany = WriteFile("too_many.json", RuleFileOf(256));
  DeleteFileW(WorkPath("VykNfDrvCtrlIO.state").c_str());
  HostProcess host(WorkFolder());
  ASSERT_TRUE(host.WaitUntilServing(20000));

  Expect({L"validate \"" + one + L"\"", 0, {"OK: every rule reaches the driver unchanged"}});
  Expect({L"set-rules fw.module \"" + one + L"\"", 0, {"verified: "}});
  Expect({L"--compact get-rules fw.module", 0, {R"("ID":1,)"}});

  Expect({L"validate \"" + tooMany + L"\"", 1, {"REFUSED: 256 rules reach the driver"}});
  Expect({L"set-rules fw.module \"" + tooMany + L"\"",
          2,
          {"nothing sent: the service or the driver would refuse the set"}});
  // Forced, the driver refuses it, and the read-back says so.
  Expect({L"set-rules fw.module \"" + tooMany + L"\" --force",
          1,
          {"NOT AS SENT: get-rules fw.module reads back other rules than validate predicted"}});
  const ClientRun kept = RunClient(L"--compact get-rules fw.module");
  EXPECT_EQ(kept.exitCode, 0u);
  EXPECT_NE(kept.output.find(R"("ID":1,)"), std::string::npos) << kept.output;
  EXPECT_EQ(kept.output.find(R"("ID":2,)"), std::string::npos) << "the refused set was taken";

  Expect({L"validate \"" + tooLarge + L"\"",
          1,
          {"TAKEN, NOT READABLE BACK: the driver takes these 171 rule(s)"}});
  Expect({L"set-rules fw.module \"" + tooLarge + L"\"", 2, {"nothing sent: the set would not read back"}});
  Expect({L"set-rules fw.module \"" + tooLarge + L"\" --force",
          4,
          {"not verifiable: get-rules fw.module answered with the process id only"}});
  Expect({L"get-rules fw.module", 1, {"could not report what was asked"}});
  Expect({L"remove-rules fw.module", 0, {"verified: "}});
}

}  // namespace

namespace {

std::string IdIn(const std::string& output) {
  const size_t at = output.find("The request id was {");
  return at == std::string::npos ? std::string() : output.substr(at + 19, 38);
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(ToolkitWine, TheLogTellsRequestsOfTwoClientsApartAlsoWithTheServiceStopped) {
  const std::wstring log = WorkPath("VykHost.log");
  DeleteFileW(log.c_str());
  // Every rule of this file is dropped: the set, sent with --force, goes
  // through (no error line) and leaves only the reasons of the drops.
  const std::wstring dropped = WriteFile(
      "dropped.json", RuleFile(3, "10.0.0.255", R"("remotePortLow":80,"remotePortHigh":443)"));
  test_host::HostSetup setup;
  setup.workFolder = WorkFolder();
  setup.configInWorkFolder = false;
  setup.runSeconds = 600;
  setup.outputName = L"host.out";
  setup.mustRunUntilStopped = true;
  test_host::TestHost host(setup);
  ASSERT_TRUE(host.WaitUntilServing(20000));
  // Two clients at once, a few times over, so that their requests overlap.
  std::vector<std::string> setIds, readIds;
  for (int round = 0; round < 4; ++round) {
    ClientRun set{}, read{};
    std::thread setter([&] { set = RunClient(L"set-rules fw.module \"" + dropped + L"\" --force"); });
    std::thread reader([&] { read = RunClient(L"get-rules FW.module"); });
    setter.join();
    reader.join();
    setIds.push_back(IdIn(set.output));
    readIds.push_back(IdIn(read.output));
    ASSERT_FALSE(setIds.back().empty()) << set.output;
    ASSERT_FALSE(readIds.back().empty()) << read.output;
  }
  for (size_t i = 0; i < setIds.size(); ++i) {
    const ClientRun set = RunClient(L"log " + Wide(setIds[i]));
    EXPECT_EQ(set.exitCode, 0u) << set.output;
    EXPECT_NE(set.output.find("invalid action 3 of rule"), std::string::npos) << set.output;
    EXPECT_EQ(set.output.find("dispatch command"), std::string::npos) << set.output;
    const ClientRun read = RunClient(L"log " + Wide(readIds[i]));
    EXPECT_EQ(read.exitCode, 0u) << read.output;
    EXPECT_NE(read.output.find("dispatch command " + readIds[i] + " error"), std::string::npos)
        << read.output;
    EXPECT_EQ(read.output.find("of rule"), std::string::npos) << read.output;
    EXPECT_EQ(std::count(read.output.begin(), read.output.end(), '\n'), 1) << read.output;
  }

  // The service's answer alone on stdout is a rule file that validate takes.
  const std::wstring saved = WorkPath("saved.json");
  const ClientRun saving =
      RunProgram(L"C:\\windows\\system32\\cmd.exe", L"/s /c \"\"" + ProgramFolder() +
                                                        L"\\vykctl.exe\" get-rules fw.module > \"" +
                                                        saved + L"\"\"");
  EXPECT_EQ(saving.exitCode, 0u) << saving.output;
  EXPECT_NE(saving.output.find("service process id: "), std::string::npos) << saving.output;
  Expect({L"validate \"" + saved + L"\" --module fw.module", 0, {"OK"}});
  // "-" reads standard input; a device name is named as one.
  const ClientRun piped =
      RunProgram(L"C:\\windows\\system32\\cmd.exe",
                 L"/s /c \"\"" + ProgramFolder() +
                     L"\\vykctl.exe\" validate - --module fw.module < \"" + saved + L"\"\"");
  EXPECT_EQ(piped.exitCode, 0u) << piped.output;
  EXPECT_NE(piped.output.find("OK: every rule reaches the driver unchanged"), std::string::npos)
      << piped.output;
  Expect({L"validate nul.json", 2, {"nul.json names the device NUL (Windows reserves"}});
  Expect({L"set-rules fw.module aux.json", 2, {"aux.json names the device AUX"}});

  EXPECT_EQ(host.Stop(), 0u);
  // With the service stopped, a vykctl beside the host's log finds it.
  const std::wstring client = WorkPath("vykctl.exe");
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\vykctl.exe").c_str(), client.c_str(), FALSE));
  const ClientRun stopped = RunProgram(client, L"--timeout 500 log " + Wide(readIds[0]));
  EXPECT_EQ(stopped.exitCode, 0u) << stopped.output;
  EXPECT_NE(stopped.output.find("dispatch command " + readIds[0] + " error"), std::string::npos)
      << stopped.output;
  EXPECT_NE(stopped.output.find("service not running: its pipe does not exist; this is " +
                                std::string(log.begin(), log.end())),
            std::string::npos)
      << stopped.output;
  const ClientRun last = RunProgram(client, L"--timeout 500 log --lines 1");
  EXPECT_EQ(last.exitCode, 0u) << last.output;
  EXPECT_NE(last.output.find("[VykHost] VykHost stop, process id "), std::string::npos)
      << last.output;
  DeleteFileW(client.c_str());
}

}  // namespace
