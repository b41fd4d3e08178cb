// "SetFilterRulesEx" and "GetFilterRulesEx" of the largest rule set (128
// rules, 128 entries in every list), in process: ProcessRpcCommand down to
// the driver object and back to the response text. The driver only copies
// the packed bytes in and out (copying_driver.h), so that the rows time the
// service's own work. The floors are rapidjson's DOM parse of the same
// request text and rapidjson's Writer writing a DOM of the same response
// JSON. Then the same requests for smaller sets (rule_scaling.h).
//
//   rule_set_bench [repetitions]
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/common/bench_stats.h"
#include "bench/rules/copying_driver.h"
#include "bench/rules/rule_scaling.h"
#include "json/json.h"
#include "platform/native/fake_platform.h"
#include "service/rpc_command.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/support/fake_base_library.h"
#include "tests/support/service_calls.h"

namespace {

std::string Envelope(const std::string& call) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)" + call + "}}}";
}

// Runs one request into the response text as the pipe frames it; a failure
// is reported, not fatal, so that the figures still show what happened.
void Request(const std::string& text, ResponseText* response) {
  const vyk::HResult result = ProcessRpcCommand(text.c_str(), *response);
  if (result != vyk::kS_OK)
    std::fprintf(stderr, "rule_set_bench: request failed: 0x%08x\n", result);
}

size_t TimedRequest(const std::string& text) {
  ResponseText response;
  Request(text, &response);
  bench::KeepAlive(response);
  return response.size();
}

// rapidjson's writer on a DOM of the response's JSON, made beforehand.
class WriteFloor {
 public:
  explicit WriteFloor(const std::string& json) {
    document_.Parse(json.c_str(), json.size());
    if (document_.HasParseError()) std::fprintf(stderr, "rule_set_bench: response is no JSON\n");
  }
  void operator()() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document_.Accept(writer);
    bench::KeepAlive(buffer);
  }

 private:
  rapidjson::Document document_;
};

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = bench::Repetitions(argc, argv, 15);
  test_support::FakeBaseOptions options;
  options.logConfig = std::nullopt;  // the default threshold: trace suppressed
  test_support::InstallFakeBaseLibrary(options);
  platform::fake::AddModule(
      u"C:\\svc\\VykNfDrvCtrlIO.dll",
      {{"CreateVYKObject", reinterpret_cast<void*>(&bench::CreateCopyingDriver)}});

  const std::string rules = LargestRuleSetJson();  // {"Version":2,"Rules":[...]}
  const std::string setText =
      Envelope(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)" + rules.substr(1));
  const std::string getText = Envelope(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");

  const auto setSamples = bench::TimePair(
      repetitions, 2, bench::Timing::kThread, [&] { TimedRequest(setText); },
      [&] {
        rapidjson::Document document;
        document.Parse(setText.c_str(), setText.size());
        bench::KeepAlive(document);
      });
  ResponseText answer;
  Request(getText, &answer);
  const std::string response = answer.ToString();
  const std::string json = response.size() > 10 ? response.substr(10) : std::string("{}");
  const WriteFloor writeFloor(json);
  const auto getSamples = bench::TimePair(
      repetitions, 2, bench::Timing::kThread, [&] { TimedRequest(getText); }, writeFloor);

  std::printf("request %zu bytes, response %zu bytes, %d repetitions, thread processor time\n",
              setText.size(), response.size(), repetitions);
  bench::PrintFloor("largest rule set in (in process)",
                    "rapidjson DOM parse of the request text; service: parse, rules read, "
                    "validated, packed, one copy into the driver");
  bench::PrintTimedRow("largest rule set in (in process)", setSamples, bench::AtMost(1.00));
  bench::PrintFloor("largest rule set out (in process)",
                    "rapidjson Writer writing a DOM of the answer's JSON; service: one copy out "
                    "of the driver, unpacked, written as the answer");
  bench::PrintTimedRow("largest rule set out (in process)", getSamples, bench::AtMost(1.00));
  bench::PrintRuleScaling(std::max(3, repetitions / 3), TimedRequest);
  return 0;
}
