// 32 clients at once over the real pipe to the real host, each sending a few
// hundred mixed commands of every method, some with large rule sets; every
// answer is checked against what its client sent, and the host's private
// bytes return to where they were before the load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "json/json.h"
#include "tests/reliability_wine/service_host.h"
#include "tests/support/process_threads.h"

namespace {

constexpr size_t kClients = 32;
constexpr size_t kRequestsPerClient = 200;

// VYK_SOAK_REQUESTS overrides the requests per client, for longer runs by hand.
size_t RequestsPerClient() {
  char text[32] = {};
  if (GetEnvironmentVariableA("VYK_SOAK_REQUESTS", text, sizeof text) == 0) return kRequestsPerClient;
  return static_cast<size_t>(std::strtoul(text, nullptr, 10));
}
constexpr uint64_t kMemoryTolerance = 8u * 1024 * 1024;

struct Module {
  const char* name;
  uint32_t number;  // the MID of its rules
};
const Module kModules[] = {
    {"fw.module", 1},         {"arp.module", 2},        {"ips.module", 4},
    {"edr.module", 6},        {"1.custom.module", 240}, {"2.custom.module", 241},
    {"3.custom.module", 242}, {"4.custom.module", 243}, {"5.custom.module", 244},
    {"6.custom.module", 245}, {"7.custom.module", 246}, {"8.custom.module", 247},
    {"9.custom.module", 248}, {"10.custom.module", 249}, {"11.custom.module", 250},
    {"12.custom.module", 251}, {"13.custom.module", 252}, {"14.custom.module", 253},
    {"15.custom.module", 254}, {"16.custom.module", 255}};
constexpr size_t kModuleCount = sizeof kModules / sizeof kModules[0];

std::string Rule(uint32_t id, uint32_t module, size_t ips) {
  std::string ranges;
  for (size_t i = 0; i < ips; ++i) {
    const std::string octet = std::to_string(i % 250);
    ranges += std::string(i ? "," : "") + R"({"ipv4AddrLow":"10.1.)" + octet +
              R"(.1","ipv4AddrHigh":"10.1.)" + octet + R"(.200"})";
  }
  return R"({"Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":)" +
         std::to_string(module) + R"(,"ID":)" + std::to_string(id) +
         R"(,"Priority":5,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],"IPs":[)" + ranges +
         R"(],"Ports":[],"Payloads":[],"DomainsList":[{"Name":"soak.example"}],"Logs":[]})";
}

std::string RuleList(const std::vector<uint32_t>& ids, uint32_t module, size_t ips) {
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + Rule(ids[i], module, ips);
  return "[" + list + "]";
}

// What one client expects of one answer.
struct Expectation {
  std::string method;
  bool bareAllowed = true;     // the bare process id is a right answer
  bool documentAllowed = false;
  std::vector<uint32_t> ruleIds = {};  // for rule reads: exactly these IDs
  bool checkRules = false;
  bool superConsistent = false;   // GetSuper: all seven values from one SetSuper
};

struct Step {
  std::string call;
  Expectation expect;
};

// The client's k-th request. Clients below kModuleCount own that module's
// rules; the others own the cached rules of a rule type of their own.
class ClientScript {
 public:
  explicit ClientScript(size_t client) : client_(client) {}

  Step Next(size_t k) {
    const uint32_t value = static_cast<uint32_t>(client_ * 1000 + k);
    switch (k % 12) {
      case 0: return {R"({"Method":"GetSvcPID"})", {"GetSvcPID"}};
      case 1: return {R"({"Method":"IsRunning"})", {"IsRunning", false, true}};
      case 2: return {R"({"Method":"GetVersion"})", {"GetVersion", true, true}};
      case 3: return {R"({"Method":"IsBwEnable"})", {"IsBwEnable", true, true}};
      case 4: {
        const std::string v = std::to_string(value);
        return {R"({"Method":"SetSuper","uSuperIP":)" + v + R"(,"uPort":)" + v +
                    R"(,"uSuperIP1":)" + v + R"(,"uPort1":)" + v + R"(,"uSuperIP2":)" + v +
                    R"(,"uPort2":)" + v + R"(,"bSuperLan":)" + v + "}",
                {"SetSuper"}};
      }
      case 5: {
        Expectation e{"GetSuper", false, true};
        e.superConsistent = true;
        return {R"({"Method":"GetSuper"})", e};
      }
      case 6: return {R"({"Method":"EnableBw","Enable":)" + std::to_string(k % 2) + "}", {"EnableBw"}};
      case 7: return {R"({"Method":"SetDebugLevel","Level":)" + std::to_string(k) + "}", {"SetDebugLevel"}};
      case 8: return WriteRules(k);
      case 9: return ReadRules();
      case 10: {
        static const char* const kInstallMethods[] = {"Install", "Update", "UnInstall", "Install"};
        const std::string method = kInstallMethods[(k / 12) % 4];
        return {R"({"Method":")" + method + R"("})", {method}};
      }
      default: return {R"({"Method":"NoSuchMethod"})", {"NoSuchMethod"}};
    }
  }

 private:
  bool OwnsModule() const { return client_ < kModuleCount; }
  std::string Module() const { return kModules[client_ % kModuleCount].name; }
  uint32_t ModuleNumber() const { return kModules[client_ % kModuleCount].number; }
  uint32_t RuleType() const { return static_cast<uint32_t>(500 + client_); }

  Step WriteRules(size_t k) {
    // Every eighth client writes a large set now and then: 48 rules of 30
    // ranges, an answer of two frames. Each packed rule carries its log
    // slots (some 80 KB), and the driver stores its whole state after every
    // change, so large sets stay few and are replaced by the next write.
    const bool large = client_ % 8 == 0 && k % 48 == 8;
    const size_t count = large ? 48 : 1 + k % 4;
    written_.clear();
    for (size_t i = 0; i < count; ++i) {
      written_.push_back(static_cast<uint32_t>(client_ * 100000 + k * 200 + i));
    }
    const std::string rules = RuleList(written_, ModuleNumber(), large ? 30 : 2);
    if (OwnsModule()) {
      return {R"({"Method":"SetFilterRulesEx","ModuleID":")" + Module() +
                  R"(","Version":2,"Rules":)" + rules + "}",
              {"SetFilterRulesEx"}};
    }
    return {R"({"Method":"AdjustFilterRules","ModuleID":")" + Module() +
                R"(","Flags":0,"RuleType":)" + std::to_string(RuleType()) +
                R"(,"Version":2,"Rules":)" + rules + "}",
            {"AdjustFilterRules"}};
  }

  Step ReadRules() {
    Expectation e{OwnsModule() ? "GetFilterRulesEx" : "GetFilterCachedRules", false, true};
    e.ruleIds = written_;
    e.checkRules = true;
    if (OwnsModule()) {
      return {R"({"Method":"GetFilterRulesEx","ModuleID":")" + Module() + R"("})", e};
    }
    return {R"({"Method":"GetFilterCachedRules","ModuleID":")" + Module() +
                R"(","RuleType":)" + std::to_string(RuleType()) + "}",
            e};
  }

  size_t client_;
  std::vector<uint32_t> written_;
};

// Empty when the answer is right, else what is wrong with it.
std::string Judge(const std::string& answer, const std::string& pid, const Expectation& e) {
  if (answer.compare(0, 10, pid) != 0) return "does not start with the process id";
  if (answer.size() == 10) return e.bareAllowed ? "" : "bare process id";
  if (!e.documentAllowed) return "unexpected data";
  rapidjson::Document document;
  document.Parse(answer.c_str() + 10);
  if (document.HasParseError() || !document.IsObject()) return "data is no JSON object";
  const rapidjson::Value& call = document["root"]["NetFilterCtrl"]["Call"];
  if (!call.IsObject() || !call.HasMember("Method") || call["Method"] != e.method.c_str()) {
    return "answer of another method";
  }
  if (e.superConsistent) {
    const uint32_t first = call["uSuperIP"].GetUint();
    for (const char* key : {"uPort", "uSuperIP1", "uPort1", "uSuperIP2", "uPort2", "bSuperLan"}) {
      if (call[key].GetUint() != first) return "super servers of two requests mixed";
    }
  }
  if (e.checkRules) {
    if (!call.HasMember("Rules") || !call["Rules"].IsArray()) return "no rules";
    const auto& rules = call["Rules"];
    if (rules.Size() != e.ruleIds.size()) return "rule count differs";
    for (rapidjson::SizeType i = 0; i < rules.Size(); ++i) {
      if (rules[i]["ID"].GetUint() != e.ruleIds[i]) return "rule IDs differ";
    }
  }
  return "";
}

struct Totals {
  std::atomic<size_t> sent{0};
  std::atomic<size_t> answered{0};
  std::atomic<size_t> wrong{0};
  std::atomic<size_t> bytes{0};
  std::mutex lock;
  std::vector<std::string> problems;
  std::map<std::string, ULONGLONG> slowest;  // milliseconds per method
};

void RunClient(size_t client, size_t requests, const std::string& pid, Totals& totals) {
  wine_test::Connection connection(30000);
  ClientScript script(client);
  for (size_t k = 0; k < requests; ++k) {
    const Step step = script.Next(k);
    const std::string id = wine_test::NextRequestId("soak");
    std::string answer, error;
    const ULONGLONG start = GetTickCount64();
    const bool sent = connection.valid() && connection.Send(id, wine_test::Command(step.call));
    totals.sent += sent ? 1 : 0;
    const bool received = sent && connection.ReceiveAnswer(id, &answer, &error, 60000);
    std::string problem = !sent ? "cannot send" : !received ? error : Judge(answer, pid, step.expect);
    if (received) {
      ++totals.answered;
      totals.bytes += answer.size();
      const ULONGLONG took = GetTickCount64() - start;
      std::lock_guard<std::mutex> hold(totals.lock);
      ULONGLONG& slowest = totals.slowest[step.expect.method];
      if (took > slowest) slowest = took;
    }
    if (!problem.empty()) {
      ++totals.wrong;
      std::lock_guard<std::mutex> hold(totals.lock);
      if (totals.problems.size() < 20) {
        totals.problems.push_back("client " + std::to_string(client) + " request " +
                                  std::to_string(k) + " (" + step.expect.method + "): " + problem);
      }
      if (!received) return;  // the connection is of no further use
    }
  }
}

// The host's private bytes once its pool of workers is back at rest (the
// spare ones end after 10 idle seconds; each holds a stack of its own),
// with its threads then.
uint64_t PrivateBytesAtRest(const wine_test::ServiceHost& host, size_t restThreads,
                            size_t* threads) {
  for (int i = 0; i < 300; ++i) {
    *threads = test_support::ProcessThreadCount(host.processId());
    if (*threads <= restThreads) break;
    Sleep(100);
  }
  return host.PrivateBytes();
}

void RunClients(size_t clients, size_t requests, const std::string& pid, Totals& totals) {
  std::vector<std::thread> threads;
  for (size_t c = 0; c < clients; ++c) {
    threads.emplace_back([c, requests, &pid, &totals] { RunClient(c, requests, pid, totals); });
  }
  for (std::thread& t : threads) t.join();
}

// Removes every rule set and cached rule type that the clients wrote, so
// that the driver holds what it held before.
void ClearRules(const std::string& pid) {
  wine_test::Connection connection;
  for (size_t c = 0; c < kClients; ++c) {
    const std::string module = kModules[c % kModuleCount].name;
    const std::string call =
        c < kModuleCount
            ? R"({"Method":"SetFilterRulesEx","ModuleID":")" + module + R"(","Remove":1})"
            : R"({"Method":"AdjustFilterRules","ModuleID":")" + module +
                  R"(","Flags":2,"RuleType":)" + std::to_string(500 + c) +
                  R"(,"Version":2,"Rules":[]})";
    const std::string id = wine_test::NextRequestId("clear");
    std::string answer, error;
    ASSERT_TRUE(connection.Send(id, wine_test::Command(call)));
    ASSERT_TRUE(connection.ReceiveAnswer(id, &answer, &error)) << error;
    EXPECT_EQ(answer, pid);
  }
}

TEST(Soak, ThirtyTwoClientsLoseAndMixNothingAndMemoryReturns) {
  // The simulated driver flushes its state file after every change; in
  // memory, the disk stays out of the figures. The 32 clients run in this
  // process.
  wine_test::ServiceHost host(wine_test::ProgramFolder(),
                              wine_test::FreshFolder(L"soak", wine_test::MemoryFolderParent()), {},
                              wine_test::OneProcessStandsForMany());
  ASSERT_TRUE(host.started());
  const std::string pid = wine_test::ProcessIdDigits(host.processId());
  const size_t restThreads = test_support::ProcessThreadCount(host.processId());

  // A first round of the same mix brings the host's heap to its working size.
  Totals warmUp;
  RunClients(kClients, 24, pid, warmUp);
  for (const std::string& problem : warmUp.problems) ADD_FAILURE() << problem;
  ASSERT_EQ(warmUp.wrong.load(), 0u);
  for (const auto& [method, ms] : warmUp.slowest) {
    std::printf("  warm-up slowest %s: %llu ms\n", method.c_str(), static_cast<unsigned long long>(ms));
  }
  ClearRules(pid);
  size_t threadsBefore = 0;
  const uint64_t before = PrivateBytesAtRest(host, restThreads, &threadsBefore);

  Totals totals;
  const ULONGLONG start = GetTickCount64();
  const size_t requests = RequestsPerClient();
  RunClients(kClients, requests, pid, totals);
  const ULONGLONG elapsed = GetTickCount64() - start;
  ClearRules(pid);
  size_t threadsAfter = 0;
  const uint64_t after = PrivateBytesAtRest(host, restThreads, &threadsAfter);

  for (const std::string& problem : totals.problems) ADD_FAILURE() << problem;
  EXPECT_EQ(totals.sent.load(), kClients * requests);
  EXPECT_EQ(totals.answered.load(), totals.sent.load());
  EXPECT_EQ(totals.wrong.load(), 0u);
  std::printf("soak: %zu clients, %zu requests sent, %zu answered, %zu wrong, %zu answer bytes, "
              "%llu ms; host private bytes %llu before, %llu after (%+lld), at %zu and %zu threads "
              "(%zu at rest)\n",
              kClients, totals.sent.load(), totals.answered.load(), totals.wrong.load(),
              totals.bytes.load(), static_cast<unsigned long long>(elapsed),
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
              static_cast<long long>(after) - static_cast<long long>(before), threadsBefore,
              threadsAfter, restThreads);
  for (const auto& [method, ms] : totals.slowest) {
    std::printf("  slowest %s: %llu ms\n", method.c_str(), static_cast<unsigned long long>(ms));
  }
  ASSERT_NE(before, 0u) << "private bytes of the host not readable";
  EXPECT_LE(after, before + kMemoryTolerance);
  EXPECT_TRUE(host.Running());
  EXPECT_EQ(host.Stop(), 0u);
}

}  // namespace
