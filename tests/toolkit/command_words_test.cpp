// vykctl's words and exit codes for a user's mistakes, each met with what is
// wrong and where: broken rule files, what the service would take silently,
// a pasted envelope, a bare process id, and the commands of the client.
#include <gtest/gtest.h>

#include "tests/rules_support/largest_rules.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "tools/client/device_names.h"
#include "tools/client/log_lines.h"
#include "tools/clientlib/input_text.h"

namespace {

using namespace toolkit_test;
using CommandWords = CommandLineTest;

// Turns ASCII into UTF-16 by putting a zero byte beside each character: '{' (0x7B) becomes 7B 00
// in little-endian and 00 7B in big-endian order. With `mark` the bytes FF FE or FE FF go in
// front, so n characters give 2n or 2n + 2 bytes.
std::string Utf16(const std::string& ascii, bool littleEndian, bool mark) {
  std::string bytes = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char c : ascii) {
    // The braces make a string of two characters; in round brackets the first value would be taken
    // as a count.
    bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return bytes;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Breaks a rule file in one way per case and gives it to the five commands that read one. Exit
// code 2 stands for a file that cannot be worked with, apart from 3 for a wrong command line. The
// later parts cover a file that is not there and the two bounds on how much vykctl reads.
TEST_F(CommandWords, BrokenRuleFilesAreNamedWithWhatAndWhere) {
  const std::string good = SampleRuleFile(1);
  // Bytes count from 0, lines and columns from 1. The trailing-comma text has its unexpected '}'
  // at byte 24, column 25. The same text as UTF-16 without a mark has it at 24 * 2 = 48, and
  // behind the three bytes of a UTF-8 mark it is at 27. The missing comma is noticed at byte 19,
  // which in UTF-16 behind a two-byte mark is 2 + 19 * 2 = 40. Line and column stay those of the
  // text.
  const struct {
    const char* name;
    // A std::string, as a case may hold zero bytes. The "a zero byte" case passes its length, 15,
    // because the literal alone would end at byte 13.
    std::string bytes;
    const char* words;  // in every command's words about the file
  } cases[] = {
      {"truncated", good.substr(0, 40), "not JSON: "},
      {"trailing comma", R"({"Version":2,"Rules":[],})",
       "not JSON: Missing a name for object member, at line 1, column 25 (byte 24)"},
      {"missing colon", "{\n  \"Version\" 2,\n  \"Rules\": []\n}",
       "not JSON: Missing a colon after a name of object member, at line 2, column 13 (byte 14)"},
      {"missing comma", "{\n  \"Version\": 2\n  \"Rules\": []\n}",
       "not JSON: Missing a comma or '}' after an object member, at line 3, column 3 (byte 19)"},
      {"trailing text", R"({"Version":2,"Rules":[]} x)",
       "not JSON: The document root must not be followed by other values, at line 1, column 26"},
      {"random bytes", "\x93\x01\xFF\x7F", "not JSON: Invalid value, at line 1, column 1 (byte 0)"},
      {"three spaces", "   ", "not JSON: The document is empty, at line 1, column 4 (byte 3)"},
      {"a zero byte", std::string("{\"Version\":2,\0}", 15),
       "not JSON: a zero byte, at line 1, column 14 (byte 13)"},
      {"UTF-16 cut in half", Utf16(good, true, true).substr(0, 41),
       "no text: an odd number of bytes for UTF-16LE"},
      {"too deep", std::string(300, '['), "nested deeper than 256 levels"},
      // Told at the place in the file, not in the text that it becomes.
      {"UTF-16 with a mark, missing comma", Utf16("{\n  \"Version\": 2\n  \"Rules\": []\n}", true, true),
       "not JSON: Missing a comma or '}' after an object member, at line 3, column 3 (byte 40 "
       "of the UTF-16LE file)"},
      {"UTF-16 without a mark", Utf16(R"({"Version":2,"Rules":[],})", false, false),
       "at line 1, column 25 (byte 48 of the UTF-16BE file)"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" R"({"Version":2,"Rules":[],})",
       "at line 1, column 25 (byte 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files["broken.json"] = c.bytes;
    // With an answer at hand, it is vykctl's own check of the file that has to keep the request
    // back.
    exchange = Answered("0000000042");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"set-rules", "fw.module", "broken.json"},
             {"adjust-rules", "fw.module", "broken.json", "--flags", "0", "--rule-type", "1"},
             {"validate", "broken.json"},
             {"diff", "fw.module", "broken.json"},
             {"pack", "broken.json", "--out", "x.bin"}}) {
      const toolkit::CommandOutput output = Run(args);
      EXPECT_EQ(output.exitCode, 2) << args[0] << ": " << output.out << output.err;
      EXPECT_TRUE(Has(output.err, "broken.json: ")) << args[0] << ": " << output.err;
      EXPECT_TRUE(Has(output.err, c.words)) << args[0] << ": " << output.err;
      // The command line itself is right, so the usage text would point the user at the wrong
      // mistake.
      EXPECT_FALSE(Has(output.err, "usage:")) << args[0] << ": " << output.err;
    }
    EXPECT_TRUE(sent.empty());
  }
  EXPECT_EQ(Run({"set-rules", "fw.module", "missing.json"}).err,
            "vykctl: cannot read missing.json: no such file\n");
  // Each rule read takes memory, however small its JSON: a count bound.
  std::string empties = R"({"Version":2,"Rules":[{})";
  // One rule in the opening text and 100000 more make 100001, the first count beyond the bound.
  for (int i = 0; i < 100000; ++i) empties += ",{}";
  files["empties.json"] = empties + "]}";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"validate", "empties.json"}, {"pack", "empties.json", "--out", "x.bin"}}) {
    const toolkit::CommandOutput output = Run(args);
    EXPECT_EQ(output.exitCode, 2) << args[0] << output.out << output.err;
    EXPECT_TRUE(Has(output.err, "100001 rules, more than the 100000 that vykctl reads"))
        << output.err;
  }
  std::string zeros = R"({"Version":2,"Rules":[0)";
  // The zeros alone are kMaxInputValues + 1 values, so the bound is passed whether or not the
  // object and its other members are counted too.
  for (size_t i = 0; i < client::kMaxInputValues; ++i) zeros += ",0";
  files["zeros.json"] = zeros + "]}";
  const toolkit::CommandOutput values = Run({"set-rules", "fw.module", "zeros.json"});
  EXPECT_EQ(values.exitCode, 2);
  EXPECT_TRUE(Has(values.err, "JSON values, more than the 8388608 that vykctl takes apart"))
      << values.err;
}

// Runs the same rules through both byte orders, with and without a mark, so that the order has to
// be found from the bytes where no mark tells it. validate shows that the file is understood,
// set-rules that the request carries the text as it was before the conversion.
TEST_F(CommandWords, Utf16FilesAreReadWithOrWithoutAMark) {
  const std::string good = SampleRuleFile(1);
  exchange = Answered("0000000042");
  for (const bool little : {true, false}) {
    for (const bool mark : {true, false}) {
      SCOPED_TRACE(std::string(little ? "LE" : "BE") + (mark ? " with mark" : " without mark"));
      files["unicode.json"] = Utf16(good, little, mark);
      EXPECT_EQ(Run({"validate", "unicode.json"}).exitCode, 0);
      // Sent: the answer to every request is the bare process id, so nothing
      // reads the rules back.
      EXPECT_EQ(Run({"set-rules", "fw.module", "unicode.json"}).exitCode, 4);
      ASSERT_FALSE(sent.empty());
      // The file's members stand in the call among others, so its outer braces are cut off before
      // the search: the first character and the last.
      EXPECT_TRUE(Has(sent[0], good.substr(1, good.size() - 2))) << sent[0];
    }
  }
  files["marked.json"] = "\xEF\xBB\xBF" + good;  // UTF-8 with a byte order mark
  EXPECT_EQ(Run({"validate", "marked.json"}).exitCode, 0);
}

// The service accepts rules that get-rules will later not report, and vykctl has to say so. The
// test goes through a rule with another module's number, a module name in the wrong case,
// --strict, which turns such warnings into a refusal, and a file with nothing to warn about.
TEST_F(CommandWords, WhatTheServiceWouldTakeSilentlyIsWarnedAbout) {
  files["fw.json"] = SampleRuleFile(3, [](rapidjson::Document& d) {
    At(d, "/Rules/1/MID").SetUint(2);
    // 258 is 0x102, and its low byte is 2. The warning therefore names 2, as for the rule before
    // it, although the file says 258.
    At(d, "/Rules/2/MID").SetUint(258);  // stored as 2
  });
  exchange = Answered("0000000042");
  const toolkit::CommandOutput other = Run({"set-rules", "fw.module", "fw.json"});
  EXPECT_EQ(other.exitCode, 4);
  EXPECT_EQ(sent.size(), 3u);  // the rules, get-rules to read them back, IsRunning for a cause
  EXPECT_TRUE(Has(other.err,
                  "warning: /Rules/1/MID 2 is arp.module's number, not fw.module's (1): the "
                  "service passes the rule on, but get-rules fw.module will not report it"))
      << other.err;
  EXPECT_TRUE(Has(other.err, "warning: /Rules/2/MID 2 is arp.module's number")) << other.err;
  // Rule 0 keeps the number that SampleRuleFile gave it, which is fw.module's, so no warning may
  // name it.
  EXPECT_FALSE(Has(other.err, "/Rules/0/")) << other.err;
  EXPECT_FALSE(Has(other.err, "is not the module's number")) << other.err;  // said once

  // The name differs from fw.module in its letter case alone. The rules are sent all the same, and
  // exit code 4 tells that they could not be read back and compared.
  const toolkit::CommandOutput mistyped = Run({"set-rules", "FW.module", "fw.json"});
  EXPECT_EQ(mistyped.exitCode, 4);
  EXPECT_TRUE(Has(mistyped.err,
                  "not verifiable: get-rules reads back only modules of the module table, and "
                  "FW.module is none"))
      << mistyped.err;
  EXPECT_TRUE(Has(mistyped.err,
                  "warning: FW.module is no module name of the module table (fw.module, "
                  "arp.module, ...; compared exactly, letter case included): the service stores "
                  "the rules under that name, but get-rules cannot read them back"))
      << mistyped.err;

  // --strict works before the command as well as behind its arguments, and for both commands that
  // send rules. A warning of either kind, the rule's number or the module's name, is enough to
  // stop the request.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"set-rules", "fw.module", "fw.json", "--strict"},
                                             {"--strict", "set-rules", "FW.module", "fw.json"},
                                             {"adjust-rules", "fw.module", "fw.json", "--flags",
                                              "0", "--rule-type", "1", "--strict"}}) {
    const toolkit::CommandOutput strict = Run(args);
    EXPECT_EQ(strict.exitCode, 2) << args[1];
    EXPECT_TRUE(Has(strict.err, "vykctl: nothing sent (--strict)")) << strict.err;
    EXPECT_TRUE(sent.empty());
  }
  files["fw.json"] = SampleRuleFile(2);
  const toolkit::CommandOutput clean = Run({"set-rules", "fw.module", "fw.json", "--strict"});
  // The exit code is left out here: the answer is still the bare process id, so the rules cannot
  // be verified even though the file gives no cause for a warning.
  EXPECT_FALSE(Has(clean.out + clean.err, "warning")) << clean.out << clean.err;
}

// Checks set-super from both ends: command lines that must be refused with exit code 3 before a
// request goes out, then one that is sent, with the fields it is turned into. get-super closes the
// circle by giving the same numbers back as addresses.
TEST_F(CommandWords, SetSuperRequiresAndChecksWhatItSends) {
  exchange = Answered("0000000042");
  const struct {
    std::vector<std::string> args;
    const char* words;
  } refused[] = {
      {{"set-super"}, "set-super needs --ip and --port, the first super server"},
      {{"set-super", "--ip", "10.0.0.1"}, "set-super needs --ip and --port"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "70000"},
       "--port 70000 is out of range: a port is 1 to 65535"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "0"}, "--port 0 is out of range"},
      {{"set-super", "--ip", "10.0.0.300", "--port", "80"}, "bad address for --ip: 10.0.0.300"},
      {{"set-super", "--ip", "0.0.0.0", "--port", "80"}, "--ip 0.0.0.0 is no server address"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "80", "--ip1", "10.0.0.2"},
       "--ip1 and --port1 go together"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "80", "--lan", "2"}, "--lan takes 0 or 1"},
  };
  for (const auto& c : refused) {
    const toolkit::CommandOutput output = Run(c.args);
    EXPECT_EQ(output.exitCode, 3) << c.words;
    EXPECT_TRUE(Has(output.err, c.words)) << output.err;
  }
  EXPECT_TRUE(sent.empty());
  const toolkit::CommandOutput set = Run({"set-super", "--ip", "10.0.0.1", "--port", "8443",
                                          "--ip2", "192.168.1.10", "--port2", "53", "--lan", "1"});
  EXPECT_EQ(set.exitCode, 4);  // get-super answers the bare process id too
  EXPECT_TRUE(Has(set.err,
                  "sending SetSuper: uSuperIP 10.0.0.1 (167772161), uPort 8443, uSuperIP1 "
                  "0.0.0.0 (0), uPort1 0, uSuperIP2 192.168.1.10 (3232235786), uPort2 53, "
                  "bSuperLan 1\n"))
      << set.err;

  // An answer with data is the ten digits of the process id with the JSON directly behind them.
  exchange = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":\"GetSuper\","
      "\"uSuperIP\":167772161,\"uPort\":8443,\"uSuperIP1\":0,\"uPort1\":0,\"uSuperIP2\":"
      "3232235786,\"uPort2\":53,\"bSuperLan\":1}}}}");
  const toolkit::CommandOutput got = Run({"get-super", "--compact"});
  EXPECT_EQ(got.exitCode, 0);
  // The readable addresses are expected on stderr, apart from the answer. Fields that are 0 are
  // explained as well, as uSuperIP1 shows.
  EXPECT_TRUE(Has(got.err,
                  "uSuperIP 167772161 is 10.0.0.1\nuSuperIP1 0 is 0.0.0.0\n"
                  "uSuperIP2 3232235786 is 192.168.1.10\n"))
      << got.err;
}

// raw wants the Call object alone, but users paste whole envelopes out of logs and documents. The
// test wants the Call taken out and wrapped anew, and a clear refusal for text that holds no
// usable Call.
TEST_F(CommandWords, RawTakesTheCallOutOfAPastedEnvelope) {
  exchange = Answered("0000000042");
  const std::string envelope =
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID"}}}})";
  const std::string expected = envelope;  // vykctl's own envelope around the same Call
  // The second form has a request id in front of the envelope; both must come down to the same
  // request.
  for (const std::string& pasted :
       {envelope, "{00000000-0000-0000-0000-000000000001}" + envelope}) {
    const toolkit::CommandOutput output = Run({"raw", pasted});
    // Run begins with an empty `sent`, so the second turn counts one request too, not two.
    ASSERT_EQ(sent.size(), 1u) << output.err;
    EXPECT_EQ(sent[0], expected);
    EXPECT_TRUE(Has(output.err, "raw takes the \"Call\" object")) << output.err;
  }
  // This is good JSON and has the envelope's outer objects, so the complaint must be about the
  // Call and not about the syntax.
  const toolkit::CommandOutput noCall = Run({"raw", R"({"root":{"NetFilterCtrl":{}}})"});
  EXPECT_EQ(noCall.exitCode, 3);
  EXPECT_TRUE(Has(noCall.err, "an envelope without a \"Call\" object")) << noCall.err;
  const toolkit::CommandOutput broken = Run({"raw", R"({"Method":"GetSuper")"});
  EXPECT_EQ(broken.exitCode, 3);
  EXPECT_TRUE(Has(broken.err, "CALL_JSON is not JSON: Missing a comma or '}'")) << broken.err;
  // A Call that the service would never answer is refused, not waited for.
  for (const char* call :
       {R"({})", R"({"Method":7})", R"({"root":{"NetFilterCtrl":{"Call":{}}}})"}) {
    // The three texts lack the method in different ways: no member at all, a number in place of a
    // string, and an envelope whose Call is there but empty. The last shows that the method is
    // looked for after the Call has been taken out.
    const toolkit::CommandOutput unanswerable = Run({"raw", call});
    EXPECT_EQ(unanswerable.exitCode, 3) << call;
    EXPECT_TRUE(Has(unanswerable.err, "CALL_JSON has no \"Method\" string")) << unanswerable.err;
  }
  EXPECT_TRUE(sent.empty());
  // Without an answer, the request id is what the service's log would name.
  exchange = {false, "", "{00000000-0000-0000-0000-000000000007}",
              "time-out: the service answered nothing"};
  EXPECT_TRUE(Has(Run({"raw", R"({"Method":"GetSuper"})"}).err,
                  "(request id {00000000-0000-0000-0000-000000000007})"));
}

// Shows where options may stand and how they may be written, then which command lines are refused.
// Each refusal is exit code 3 with words that name the option or the argument at fault.
TEST_F(CommandWords, TheCommandLineTakesOptionsAsUsersWriteThem) {
  files["fw.json"] = SampleRuleFile(1);
  exchange = Answered("0000000042");
  // Before the command, as name=value, and the command's own before it too.
  EXPECT_EQ(Run({"--compact", "pid"}).exitCode, 0);
  EXPECT_EQ(Run({"--module", "fw.module", "validate", "fw.json"}).exitCode, 0);
  EXPECT_EQ(Run({"--module=fw.module", "validate", "fw.json"}).exitCode, 0);
  // The exit code is not looked at, since the bare process id cannot confirm what was set; the
  // requests below are what counts.
  Run({"set-super", "--ip=10.0.0.1", "--port=8443"});
  ASSERT_EQ(sent.size(), 3u);  // the set, get-super to read it back, then IsRunning
  EXPECT_TRUE(Has(sent[0], "\"uSuperIP\":167772161,\"uPort\":8443")) << sent[0];
  // An option given twice is refused even when it takes no value, as --follow shows. Where
  // arguments are too few the words give both counts and the names of those missing; where they
  // are too many, as in "pid extra", the counts are enough.
  const struct {
    std::vector<std::string> args;
    const char* words;
  } refused[] = {
      {{"--quiet", "pid"}, "unknown option --quiet for pid"},
      {{"--timeout", "0", "pid"}, "bad --timeout 0 (milliseconds, 1 or more)"},
      {{"pid", "--timeout=0"}, "bad --timeout 0"},
      {{"pid", "--timeout", "100", "--timeout", "200"}, "--timeout given twice"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "80", "--ip", "10.0.0.2"}, "--ip given twice"},
      {{"log", "--follow", "--follow"}, "--follow given twice"},
      {{"set-rules", "fw.module"}, "expected 2 argument(s), got 1: FILE is missing"},
      {{"set-rules"}, "expected 2 argument(s), got 0: MODULE and FILE are missing"},
      {{"enable-bw"}, "expected 1 argument(s), got 0: N is missing"},
      {{"pid", "extra"}, "expected 0 argument(s), got 1"},
  };
  for (const auto& c : refused) {
    const toolkit::CommandOutput output = Run(c.args);
    EXPECT_EQ(output.exitCode, 3) << c.words;
    EXPECT_TRUE(Has(output.err, c.words)) << output.err;
  }
  // help is a command like the others, so it must be able to explain itself.
  const toolkit::CommandOutput helpOfHelp = Run({"help", "help"});
  EXPECT_EQ(helpOfHelp.exitCode, 0);
  EXPECT_TRUE(Has(helpOfHelp.out, "usage: vykctl help [COMMAND]")) << helpOfHelp.out;
}

// A process id with nothing behind it is how the service answers a request that failed, and also
// one that has no data to give. The test checks what vykctl adds to make that useful: the request
// id, where the log lies, and a cause that it finds out with a request of its own.
TEST_F(CommandWords, ABareProcessIdGetsTheRequestIdTheLogAndTheLikelyCause) {
  logPath = "C:\\svc\\VykHost.log";
  exchange = Answered("0000000042");
  // The answer to vykctl's own IsRunning. It is held apart from `exchange`, so the command can get
  // the bare process id while the question about the cause gets real data.
  probe = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":\"IsRunning\","
      "\"Running\":0}}}}");
  // Differs in its last digit from the id expected for the command's own request, so words that
  // mixed up the two would fail the comparison.
  probe.requestId = "{00000000-0000-0000-0000-000000000043}";
  const toolkit::CommandOutput version = Run({"version"});
  EXPECT_EQ(version.exitCode, 1);
  EXPECT_TRUE(Has(version.err,
                  "The request id was {00000000-0000-0000-0000-000000000042}; the service's log "
                  "names it in the line of a failed request.\nThe service's log is "
                  "C:\\svc\\VykHost.log; vykctl log {00000000-0000-0000-0000-000000000042} "
                  "shows the lines of this request.\nLikely cause: the driver is not running "
                  "(IsRunning, vykctl's own request {00000000-0000-0000-0000-000000000043}, "
                  "answers \"Running\":0); vykctl install installs it.\n"))
      << version.err;
  // The bare process id does not tell whether install worked, so the cause is given under an "If",
  // where version, which needs data, states it outright.
  EXPECT_TRUE(Has(Run({"install"}).err,
                  "If it failed, the likely cause: the driver is not running (IsRunning, "
                  "vykctl's own request {00000000-0000-0000-0000-000000000043}, answers "
                  "\"Running\":0); vykctl install installs it.\n"));
  probe = {};  // IsRunning gets the bare process id as well
  EXPECT_TRUE(Has(Run({"bw-status"}).err, "Likely cause: the service has no driver I/O object"));
  // The probe still gets the bare process id, which would again point at the driver I/O object.
  // The mistyped module name explains the request better and has to come first.
  EXPECT_TRUE(Has(Run({"get-rules", "FW.module"}).err,
                  "Likely cause: FW.module is no module name of the module table"));
  // logPath is still set at this point, so this shows that the option wins over the place the host
  // names.
  EXPECT_TRUE(Has(Run({"status", "--log-file", "D:\\other.log"}).err,
                  "The service's log is D:\\other.log;"));
  logPath.clear();
  EXPECT_TRUE(Has(Run({"install"}).err,
                  "The service's host does not say where its log is; give it as --log-file"));
}

// Covers a log whose lines carry no request tag. There the lines of a request can be told just by
// their place: they are those between the dispatch line before it and its own, that one included.
TEST_F(CommandWords, LogShowsTheLinesOfARequest) {
  // Two runs in one file: the answer names process 42, so the output must begin at that process's
  // start line and leave out what process 40 wrote. {A} owns the "120 error" line and its dispatch
  // line, {B} the two after them. The last line ends in \r\n, which comes out as \n.
  files["host.log"] =
      "t 35 [VykHost] VykHost start, process id 40\n"
      "t 35 [m] old run\n"
      "t 35 [VykHost] VykHost start, process id 42\n"
      "t 35 [m] 120 error\n"
      "t 35 [m] dispatch command {A} error\n"
      "t 35 [m] 88 parse field ModuleID error\n"
      "t 35 [m] dispatch command {B} error\r\n";
  logPath = "host.log";
  exchange = Answered("0000000042");
  const toolkit::CommandOutput both = Run({"log"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  // rfind with position 0 asks whether the text begins with the line, without a search through the
  // rest.
  EXPECT_EQ(both.out.rfind("t 35 [VykHost] VykHost start, process id 42\n", 0), 0u) << both.out;
  EXPECT_EQ(Run({"log", "{B}"}).out,
            "t 35 [m] 88 parse field ModuleID error\nt 35 [m] dispatch command {B} error\n");
  EXPECT_EQ(Run({"log", "{A}"}).out, "t 35 [m] 120 error\nt 35 [m] dispatch command {A} error\n");
  // Without a dispatch line for the id, vykctl concludes that the request succeeded, yet it exits
  // with 1 because there was nothing to show.
  const toolkit::CommandOutput through = Run({"log", "{C}"});
  EXPECT_EQ(through.exitCode, 1);
  EXPECT_TRUE(Has(through.err, "no line of host.log names the request {C}: it went through"));
  // A log may be UTF-16 too and is converted before it is searched.
  files["other.log"] = Utf16("t 35 [m] dispatch command {D} error\n", true, true);
  sent.clear();
  EXPECT_EQ(Run({"log", "{D}", "--log-file", "other.log"}).exitCode, 0);
  EXPECT_TRUE(sent.empty());  // the named log needs no service
  // The service answers, but neither the host nor an option tells where the log is, so there is no
  // file to read.
  logPath.clear();
  EXPECT_EQ(Run({"log"}).exitCode, 2);
}

// With tags the place of a line no longer matters. The test mixes the lines of several requests
// and wants each request's own back, then tries --lines, --follow and an id that is not in the
// log.
TEST_F(CommandWords, LogTellsConcurrentRequestsApartByTheirTag) {
  // Two requests served at once on two threads, and the client's own probe:
  // each request's lines are those that carry its id, whatever ran beside.
  files["host.log"] =
      "d t T1 35 [VykHost] VykHost start, process id 42\n"
      "d t T7 {A} 35 [m] 28 proiority of filter rule is error\n"
      "d t T8 {B} 35 [m] 88 parse field ModuleID error\n"
      "d t T7 {A} 35 [m] invalid action 3 of rule\n"
      "d t T8 {B} 35 [m] 62 dispatch command {B} error\n"
      "d t T7 {P} 35 [m] 62 dispatch command {P} error\n"
      "d t T9 35 [m] a line of no request that names {A}\n";
  logPath = "host.log";
  exchange = Answered("0000000042");
  EXPECT_EQ(Run({"log", "{A}"}).out,
            "d t T7 {A} 35 [m] 28 proiority of filter rule is error\n"
            "d t T7 {A} 35 [m] invalid action 3 of rule\n");
  EXPECT_EQ(Run({"log", "{B}"}).out,
            "d t T8 {B} 35 [m] 88 parse field ModuleID error\n"
            "d t T8 {B} 35 [m] 62 dispatch command {B} error\n");
  // The limit is applied after the choice by request: it is the last of the two lines of {B}, not
  // the last line of the log.
  EXPECT_EQ(Run({"log", "{B}", "--lines", "1"}).out,
            "d t T8 {B} 35 [m] 62 dispatch command {B} error\n");
  // Without an id the limit counts the lines of the run, whichever request they belong to.
  EXPECT_EQ(Run({"log", "--lines", "2"}).out,
            "d t T7 {P} 35 [m] 62 dispatch command {P} error\n"
            "d t T9 35 [m] a line of no request that names {A}\n");
  const toolkit::CommandOutput silent = Run({"log", "{C}"});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(Has(silent.err,
                  "no line of host.log carries the request {C}: a request that goes "
                  "through without a word logs nothing"))
      << silent.err;
  for (const char* bad : {"0", "x", "-1"}) EXPECT_EQ(Run({"log", "--lines", bad}).exitCode, 3);
  // Run does not wait for new lines itself. It hands back what the caller needs to go on: the
  // path, the request to filter by and the byte to continue from. That byte is the size of the
  // file as just read, so lines shown already do not come a second time.
  const toolkit::CommandOutput follow = Run({"log", "{A}", "--follow"});
  EXPECT_EQ(follow.followPath, "host.log");
  EXPECT_EQ(follow.followRequestId, "{A}");
  EXPECT_EQ(follow.followFrom, files["host.log"].size());
  // The filter is also tried by itself, as it takes any piece of a log, here without a start line.
  EXPECT_EQ(toolkit::TaggedLines("x T7 {A} 35 [m] one\nx T8 {B} 35 [m] two\n", "{A}"),
            "x T7 {A} 35 [m] one\n");
}

// A flood's alike failure lines counted instead of written: a request not
// found may be among them, which vykctl says rather than "it went through";
// in a log without tags a count ends the lines of the request before it.
TEST_F(CommandWords, LogSaysARequestMayBeAmongTheLinesTheLogCounted) {
  const std::string count =
      "d t T3 35 [m] 7801 more lines like \"72 dispatch command {F9} error\" (other request ids "
      "or numbers) were not written, from d t to d t\n";
  // Two lines of the log hold counts, 7801 and 7, and the message must give their sum, 7808. The
  // first one quotes a dispatch line with {F9}, which is an example and not a line of that
  // request.
  files["host.log"] =
      "d t T1 35 [VykHost] VykHost start, process id 42\n"
      "d t T7 {F1} 35 [m] 72 dispatch command {F1} error\n" +
      count + "d t T3 35 [m] 7 more lines like \"x\" were not written\n";
  logPath = "host.log";
  exchange = Answered("0000000042");
  // A request whose own line was written is shown as usual, whatever was counted after it.
  EXPECT_EQ(Run({"log", "{F1}"}).out, "d t T7 {F1} 35 [m] 72 dispatch command {F1} error\n");
  const toolkit::CommandOutput folded = Run({"log", "{F5}"});
  EXPECT_EQ(folded.exitCode, 1);
  EXPECT_TRUE(Has(folded.err,
                  "no line of host.log carries the request {F5}; the log counted 7808 failure "
                  "lines alike but for their request ids instead of writing them"))
      << folded.err;
  // The count stands between the lines of {A} and those of {B}. If it did not close what came
  // before, it would be shown as the first line of {B}.
  files["untagged.log"] = "t 35 [m] 120 error\nt 35 [m] dispatch command {A} error\n" + count +
                          "t 35 [m] 88 parse field ModuleID error\n"
                          "t 35 [m] dispatch command {B} error\n";
  EXPECT_EQ(Run({"log", "{B}", "--log-file", "untagged.log"}).out,
            "t 35 [m] 88 parse field ModuleID error\nt 35 [m] dispatch command {B} error\n");
}

// When no service answers, there is no process id and no host to name its log, so vykctl falls
// back to the log that was written last and says on stderr that it did so. The second half covers
// the installed service, whose log is found by its fixed folder.
TEST_F(CommandWords, LogWithoutAServiceShowsTheLogWrittenLast) {
  files["C:\\bin\\VykHost.log"] =
      "d t T1 35 [VykHost] VykHost start, process id 40\n"
      "d t T1 35 [VykHost] VykHost stop, process id 40, Stop 0x00000000\n";
  exchange = {false, "", "", "service not running: its pipe does not exist"};
  newestLog = "C:\\bin\\VykHost.log";
  const toolkit::CommandOutput shown = Run({"log"});
  // Showing the log is what was asked for, so the missing service does not make it a failure.
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, files["C:\\bin\\VykHost.log"]);
  EXPECT_EQ(shown.err,
            "vykctl: service not running: its pipe does not exist; this is C:\\bin\\VykHost.log, "
            "the log that a host wrote last\n");
  newestLog.clear();
  const toolkit::CommandOutput none = Run({"log"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(Has(none.err, "no log lies where a host writes one")) << none.err;
  // The installed service publishes its log where another session cannot
  // look: its own folder is known.
  exchange = Answered("0000000042");
  // The same number as in the answer, which marks the answering host as the installed service.
  // This test sets no logPath, so the known folder is what leads to the file.
  serviceProcess = 42;
  files["C:\\ProgramData\\Vyk\\VykNfDrvCtrl\\VykHost.log"] = "d t T1 35 [m] the service's\n";
  EXPECT_EQ(Run({"log"}).out, "d t T1 35 [m] the service's\n");
}

// stop learns the process from the answer and signals that one. The results are told apart by exit
// code: 0 when it has ended, 1 when it was signalled but still runs, 2 when there was nothing that
// could be signalled.
TEST_F(CommandWords, StopSignalsTheHostThatAnswers) {
  exchange = Answered("0000000042");
  const toolkit::CommandOutput stopped = Run({"stop"});
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_EQ(stopped.err, "the host (process 42) has stopped\n");
  // The local result hides the fixture's member of the same name, hence `this->`. "0000000042" has
  // to arrive as the number 42.
  EXPECT_EQ(this->stopped, std::vector<uint32_t>{42});
  stopResult = toolkit::HostStop::kNoStopEvent;
  EXPECT_EQ(Run({"stop"}).exitCode, 2);
  stopResult = toolkit::HostStop::kStillRunning;
  EXPECT_EQ(Run({"stop"}).exitCode, 1);
  // The installed service is stopped through the service control manager,
  // not behind its back.
  this->stopped.clear();
  serviceProcess = 42;
  const toolkit::CommandOutput service = Run({"stop"});
  EXPECT_EQ(service.exitCode, 2);
  EXPECT_TRUE(Has(service.err,
                  "the host (process 42) runs as the Windows service VykNfDrvCtrl: stop it with "
                  "\"VykHost.exe stop\" or \"sc stop VykNfDrvCtrl\""))
      << service.err;
  // Emptied before the run, so an entry here could come from nowhere but this attempt.
  EXPECT_TRUE(this->stopped.empty());
  exchange = {false, "", "", "service not running: its pipe does not exist"};
  EXPECT_EQ(Run({"stop"}).exitCode, 2);
}

// Some values are known to be refused by the service, and vykctl can then name the reason at once.
// The request is still sent, as the count of 1 shows; what falls away is the question about the
// driver.
TEST_F(CommandWords, ARefusalThatTheClientKnowsIsSaid) {
  files["fw.json"] = SampleRuleFile(1);
  exchange = Answered("0000000042");
  for (const char* option : {"--flags", "--rule-type"}) {
    std::vector<std::string> args = {"adjust-rules", "fw.module", "fw.json", "--flags", "1",
                                     "--rule-type",  "1"};
    // Positions 4 and 6 hold the values behind --flags and --rule-type. One of them gets the
    // largest 32-bit number while the other stays 1, so the words must name the right option.
    args[std::string(option) == "--flags" ? 4 : 6] = "4294967295";
    const toolkit::CommandOutput refused = Run(args);
    EXPECT_TRUE(Has(refused.err, std::string("The service refuses it: ") + option +
                                     " 4294967295 is refused by the service"))
        << refused.err;
    EXPECT_EQ(sent.size(), 1u);  // known without asking IsRunning
  }
}

// Takes rules through the packed form and back. After that come a file that loses a rule on the
// way, files and command lines that cannot be packed, and input to decode that was never packed.
TEST_F(CommandWords, PackThenDecodeGivesBackTheFilesRules) {
  files["rules.json"] = SampleRuleFile(3);
  const toolkit::CommandOutput packed = Run({"pack", "rules.json", "--out", "rules.bin"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_TRUE(Has(packed.err, "bytes written to rules.bin, the packed set of all 3 rule(s)"));
  const toolkit::CommandOutput decoded =
      Run({"decode", "rules.bin", "--module", "fw.module", "--compact"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  // The decoded text is the file with a ModuleID member in front, so the expected text is that
  // member followed by the file without its opening brace. The comparison is exact and needs
  // --compact, as the sample file has no line breaks to match.
  EXPECT_EQ(decoded.out, "{\"ModuleID\":\"fw.module\"," + files["rules.json"].substr(1) + "\n");

  files["dropped.json"] =
      SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/Action").SetUint(4); });
  const toolkit::CommandOutput part = Run({"pack", "dropped.json", "--out", "part.bin"});
  // The packed set is written without the dropped rule, and exit code 1 tells a script that it is
  // not the whole file.
  EXPECT_EQ(part.exitCode, 1);
  EXPECT_TRUE(Has(part.err, "without the rules that the service's checks drop"));
  // The module may also be given by its number; 1 is fw.module.
  EXPECT_EQ(Run({"decode", "part.bin", "--module", "1"}).exitCode, 0);

  files["version3.json"] = R"({"Version":3,"Rules":[]})";
  EXPECT_EQ(Run({"pack", "version3.json", "--out", "v.bin"}).exitCode, 2);
  // The missing --out is a mistake in the command line, hence 3, where the wrong version one line
  // above is a fault of the file and gives 2.
  EXPECT_EQ(Run({"pack", "rules.json"}).exitCode, 3);
  // A rule file is no packed set.
  const toolkit::CommandOutput json = Run({"decode", "rules.json"});
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_TRUE(Has(json.err, "not a packed rule set")) << json.err;
  // Nothing may reach stdout on a failure, or a redirected output would hold half a result.
  EXPECT_EQ(json.out, "");
}

TEST_F(CommandWords, OptionsAnywhereAndEveryWayToAskForHelp) {
  exchange = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":\"IsRunning\","
      "\"Running\":1}}}}");
  // The option is tried before the command, behind it, and after another option that takes a
  // value, where "9" must not be read as an argument.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--compact", "status"},
                                             {"status", "--compact"},
                                             {"status", "--timeout", "9", "--compact"}}) {
    const toolkit::CommandOutput output = Run(args);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_TRUE(Has(output.out, "\"Running\":1}")) << output.out;
  }
  EXPECT_EQ(Run({"get-rules", "--compact"}).exitCode, 3);  // an option is no MODULE
  const std::string general = Run({"--help"}).out;
  // The four other spellings must give the very text of --help, so that there is one general help
  // to keep up to date.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"/?"}, {"-?"}, {"help"}}) {
    const toolkit::CommandOutput output = Run(args);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, general);
  }
  const std::string one = Run({"get-rules", "--help"}).out;
  EXPECT_EQ(Run({"help", "get-rules"}).out, one);
  EXPECT_EQ(Run({"get-rules", "-h"}).out, one);
  EXPECT_TRUE(Has(Run({"--version"}).out, "vykctl 1.0.0"));
  EXPECT_TRUE(sent.empty());
}

TEST_F(CommandWords, EveryCommandsHelpGivesItsExitCodes) {
  const std::string general = Run({"--help"}).out;
  size_t commands = 0;
  // Reads the command names out of the general help: each is expected on a line that starts with
  // two spaces and runs to the next space or line end. For "\n  status  ..." the name starts at
  // `at` + 3. A line with that indent that is no command would be run as one and fail below.
  for (size_t at = general.find("\n  "); at != std::string::npos;
       at = general.find("\n  ", at + 1)) {
    const std::string name = general.substr(at + 3, general.find_first_of(" \n", at + 3) - at - 3);
    const std::string help = Run({name, "--help"}).out;
    EXPECT_TRUE(Has(help, "\nExit: ")) << help;
    EXPECT_TRUE(Has(help, "3 usage error")) << help;
    ++commands;
  }
  // Without this the test would pass with no command checked, should the layout of the help change
  // and the search find nothing.
  EXPECT_GE(commands, 24u);
}

TEST_F(CommandWords, ValidateSaysWhetherTheServiceTakesTheFile) {
  // Runs validate over files that can all be read, so the exit code is 0 or 1 and not the 2 of a
  // broken file. The rule counts are chosen around the limit of a packed set: 255 still fits, 256
  // is refused, and 171 already is too much to be read back although the driver takes it.
  const struct {
    const char* name;
    std::string file;
    // Further arguments for the case; the verdict about other modules' rules needs --module to
    // know which module is meant.
    std::vector<std::string> args;
    int exitCode;
    const char* verdict;
  } cases[] = {
      {"clean", SampleRuleFile(2), {}, 0, "OK: every rule reaches the driver unchanged\n"},
      {"a dropped rule",
       SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/Action").SetUint(4); }),
       {},
       1,
       "TAKEN, NOT AS WRITTEN: the service takes this file"},
      {"another module's rule",
       SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/MID").SetUint(2); }),
       {"--module", "fw.module"},
       1,
       "get-rules for the module does not report the rules of other modules\n"},
      {"too large to read back",
       SampleRuleFile(171),
       {},
       1,
       "TAKEN, NOT READABLE BACK: the driver takes these 171 rule(s)"},
      {"as many rules as a packed set counts",
       SampleRuleFile(255),
       {},
       1,
       "TAKEN, NOT READABLE BACK: the driver takes these 255 rule(s)"},
      {"more rules than a packed set counts",
       SampleRuleFile(256),
       {},
       1,
       "REFUSED: 256 rules reach the driver, more than the 255"},
      {"version 3",
       SampleRuleFile(1, [](rapidjson::Document& d) { At(d, "/Version").SetUint(3); }),
       {},
       1,
       "REFUSED: the service packs no set of another version"},
      {"no rules member",
       R"({"Version":2})",
       {},
       1,
       "REFUSED: the service reads no rule set from this file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files["rules.json"] = c.file;
    std::vector<std::string> args = {"validate", "rules.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const toolkit::CommandOutput output = Run(args);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.out;
    EXPECT_TRUE(Has(output.out, c.verdict)) << output.out;
  }
}

TEST_F(CommandWords, DiffNamesAFileOfWhichNothingIsKept) {
  // Neither rule is left for the comparison: the first belongs to another module, and the second
  // has an action that the service drops. The service's list is empty as well, and two empty lists
  // must not be reported as equal, since nothing of the file is in force.
  files["other.json"] = SampleRuleFile(2, [](rapidjson::Document& d) {
    At(d, "/Rules/0/MID").SetUint(2);
    At(d, "/Rules/1/Action").SetUint(4);
  });
  exchange = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":"
      "\"GetFilterRulesEx\",\"ModuleID\":\"fw.module\",\"Version\":2,\"Rules\":[]}}}}");
  const toolkit::CommandOutput output = Run({"diff", "fw.module", "other.json"});
  EXPECT_EQ(output.exitCode, 1);
  EXPECT_TRUE(Has(output.out,
                  "0 rule(s) in the file for this module, 0 in the service: nothing "
                  "of the file to compare"))
      << output.out;
  EXPECT_FALSE(Has(output.out, "the same")) << output.out;
}

}  // namespace

namespace {

TEST_F(CommandWords, ADataAnswerAloneOnStdoutIsARuleFileAgain) {
  // get-rules > saved.json, then validate saved.json: the process id and
  // every other word go to stderr, so the saved answer is the rule file.
  const std::string rules = SampleRuleFile(2);
  // The opening brace of `rules` is cut off so that its members follow ModuleID. Its closing brace
  // then ends the Call, and the three added behind it end NetFilterCtrl, root and the whole.
  exchange = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":"
      "\"GetFilterRulesEx\",\"ModuleID\":\"fw.module\"," +
      rules.substr(1) + "}}}");
  // The empty string stands for the default layout and is not passed on as an argument, which
  // would be taken for one too many.
  for (const char* layout : {"", "--compact"}) {
    std::vector<std::string> args = {"get-rules", "fw.module"};
    if (*layout) args.push_back(layout);
    const toolkit::CommandOutput got = Run(args);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    // Compared as a whole, so that a warning or a further word here would be noticed too.
    EXPECT_EQ(got.err, "service process id: 42\n");
    files["saved.json"] = got.out;
    const toolkit::CommandOutput checked = Run({"validate", "saved.json", "--module", "fw.module"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  }
  exchange = Answered("0000000042");
  // A command without data leaves stdout empty, so a redirect does not catch the process id in its
  // place.
  const toolkit::CommandOutput bare = Run({"set-debug-level", "3"});
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(Has(bare.err, "service process id: 42\n")) << bare.err;
}

}  // namespace

namespace {

// The name that counts is the last part of the path up to its first dot, with spaces at its end
// dropped and letter case ignored: "sub/lpt9.a.b" gives LPT9 and "PRN .json" gives PRN. A device
// name as a folder or as the extension does not count, nor does a longer name that begins with
// one, such as "console" or "lpt10".
TEST(DeviceNames, ReservedNamesAreDevicesInEveryFolderWithAnyExtension) {
  const struct {
    const char* path;
    const char* device;  // empty: a file name
  } cases[] = {
      {"nul.json", "NUL"},  {"C:\\rules\\aux.json", "AUX"}, {"con", "CON"},
      {"Com1.txt", "COM1"}, {"sub/lpt9.a.b", "LPT9"},       {"PRN .json", "PRN"},
      {"com0.json", ""},    {"console.json", ""},           {"nul_rules.json", ""},
      {"rules.nul", ""},    {"C:\\nul\\rules.json", ""},    {"lpt10", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toolkit::ReservedDeviceName(c.path), c.device) << c.path;
  EXPECT_EQ(toolkit::DeviceNameWords("nul.json", "NUL").rfind("nul.json names the device NUL (", 0),
            0u);
}

}  // namespace

namespace {

// A text that is no JSON leaves the document null, so a check with IsObject tells bad output from
// good.
rapidjson::Document Parsed(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

// With --json the verdict is data that a script can read, and it must agree with the exit code,
// even where there was no file to work on. The single cases after the table look into the members
// that validate, decode, diff and preflight add.
TEST_F(CommandWords, VerdictsAsJsonForScripts) {
  files["good.json"] = SampleRuleFile(2);
  files["bad.json"] =
      SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/Action").SetUint(4); });
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* verdict;
  } cases[] = {
      {{"validate", "good.json", "--json"}, 0, "OK"},
      {{"validate", "bad.json", "--json", "--module", "fw.module"}, 1, "TAKEN, NOT AS WRITTEN"},
      {{"--json", "validate", "none.json"}, 2, "NOTHING TO WORK ON"},
      {{"decode", "good.json", "--json"}, 2, "NOT A PACKED RULE SET"},
  };
  for (const auto& c : cases) {
    const toolkit::CommandOutput output = Run(c.args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.err;
    const rapidjson::Document json = Parsed(output.out);
    // Has to stop the test: reading a member of something that is no object trips rapidjson's own
    // assertion.
    ASSERT_TRUE(json.IsObject()) << output.out;
    EXPECT_STREQ(json["verdict"].GetString(), c.verdict) << output.out;
    EXPECT_EQ(json["exitCode"].GetInt(), c.exitCode);
    EXPECT_TRUE(json["problems"].IsArray());
  }
  const rapidjson::Document bad = Parsed(Run({"validate", "bad.json", "--json", "--compact"}).out);
  // Checked before the element is read, as index 0 of an empty array would trip an assertion as
  // well.
  ASSERT_EQ(bad["droppedRules"].Size(), 1u);
  EXPECT_STREQ(bad["droppedRules"][0]["pointer"].GetString(), "/Rules/1");
  EXPECT_STREQ(bad["droppedRules"][0]["reason"].GetString(), "invalid action 4 of rule");
  EXPECT_EQ(bad["rulesRead"].GetUint(), 2u);
  // Two rules were read and one was dropped for its action 4, which leaves 1.
  EXPECT_EQ(bad["rulesReachingDriver"].GetUint(), 1u);

  // pack, then decode --json carries the rules the service would answer with.
  ASSERT_EQ(Run({"pack", "good.json", "--out", "good.bin"}).exitCode, 0);
  const toolkit::CommandOutput decoded =
      Run({"decode", "good.bin", "--module", "fw.module", "--json"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  const rapidjson::Document rules = Parsed(decoded.out);
  EXPECT_STREQ(rules["verdict"].GetString(), "CLEAN");
  EXPECT_EQ(rules["rules"]["Rules"].Size(), 2u) << decoded.out;

  // diff --json, against an answer that lacks the file's second rule.
  const std::string one = SampleRuleFile(1);
  // The service is made to hold the first of the two rules in good.json. This relies on
  // SampleRuleFile(1) giving the same first rule as SampleRuleFile(2), so that the second is the
  // one difference, and "missing" is said from the service's side.
  exchange = Answered(
      "0000000042{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":{\"Method\":"
      "\"GetFilterRulesEx\",\"ModuleID\":\"fw.module\"," +
      one.substr(1) + "}}}");
  const toolkit::CommandOutput diff = Run({"diff", "fw.module", "good.json", "--json"});
  EXPECT_EQ(diff.exitCode, 1) << diff.err;
  const rapidjson::Document differences = Parsed(diff.out);
  EXPECT_STREQ(differences["verdict"].GetString(), "DIFFERENT") << diff.out;
  ASSERT_EQ(differences["differences"].Size(), 1u);
  EXPECT_STREQ(differences["differences"][0]["kind"].GetString(), "missing");

  const rapidjson::Document preflight = Parsed(Run({"preflight", "--json"}).out);
  ASSERT_TRUE(preflight.IsObject());
  EXPECT_TRUE(preflight["install"]["allowed"].IsBool());
  EXPECT_TRUE(preflight["driverLibrary"]["loaded"].IsBool());
}

}  // namespace
