#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "handlers/handlers.h"
#include "handlers/response_document.h"
#include "log/logger.h"
#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "service/rpc_command.h"
#include "tests/support/service_calls.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/support/fake_base_library.h"
#include "tests/support/handler_call.h"
#include "tests/support/log_lines.h"
#include "platform/request_blocks.h"

namespace {

using simdriver::SimulatedDriver;
using test_support::LoggedLines;
using Lines = std::vector<std::string>;

// Differs from the failures that the handlers choose themselves in these tests, so when it comes
// back it must be the driver's own result passed on.
constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

SimulatedDriver& Driver() { return simdriver::InProcessDriver(); }

// A handler's text place, given back as the dispatcher would.
struct TextPlace {
  char* text = nullptr;
  ~TextPlace() { platform::ReleaseBlock(text); }
  std::string str() const { return text ? text : "<none>"; }
};

// Parse copies what it needs, so the text may be a temporary. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value.
rapidjson::Document ParseCall(const std::string& json) {
  rapidjson::Document call;
  call.Parse(json.c_str());
  EXPECT_FALSE(call.HasParseError()) << json;
  return call;
}

// The members have to begin with the method's name in quotes, since the envelope breaks off right
// after "Method":. The four braces close Call, NetFilterCtrl, root and the document.
std::string Response(const std::string& members) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":)" + members + "}}}}";
}

class StateHandlers : public testing::Test {
 protected:
  // Registered once and left in place for the whole suite: tests are kept apart by Reset, not by
  // loading the driver anew.
  static void SetUpTestSuite() {
    platform::fake::AddModule(
        u"C:\\svc\\VykNfDrvCtrlIO.dll",
        {{"CreateVYKObject", reinterpret_cast<void*>(&simdriver::CreateInProcessDriver)}});
  }
  void SetUp() override {
    Driver().Reset();
    test_support::ClearLoggedMessages();
  }
  // Also runs after a failed ASSERT, so an allocator that refuses or throws cannot reach the next
  // test.
  void TearDown() override { handlers::SetTextBlockAllocator(nullptr); }
};

using Setter = handlers::Handler;

struct IntegerSetter {
  const char* operation;
  const char* member;
  Setter handler;
  // Reads the field that the operation sets. Any name but EnableBw is taken for the debug level,
  // so a further setter in the table needs a case of its own here.
  int32_t SimulatedDriverValue() const {
    const simdriver::DriverState state = Driver().Snapshot();
    return std::string(operation) == "EnableBw" ? state.bwSwitch : state.debugLevel;
  }
};

const IntegerSetter kIntegerSetters[] = {{"EnableBw", "Enable", &handlers::EnableBw},
                                         {"SetDebugLevel", "Level", &handlers::SetDebugLevel}};

TEST_F(StateHandlers, IntegerSettersAcceptOnlySigned32BitIntegers) {
  struct Case {
    const char* value;  // JSON text of the member's value; null: member absent
    bool accepted;
    int32_t stored;
  };
  // The JSON form decides, not the numeric value: 1.0 and 1e0 are whole numbers but are parsed as
  // doubles and refused. 2147483648 and -2147483649 lie one step outside the signed 32-bit range.
  // The text "null" is a member with a null value, while nullptr leaves the member out.
  const Case cases[] = {
      {"1", true, 1},
      {"-1", true, -1},
      {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"true", false, 0},
      {"false", false, 0},
      {"1.5", false, 0},
      {"1.0", false, 0},
      {"1e0", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"\"1\"", false, 0},
      {"null", false, 0},
      {"[1]", false, 0},
      {nullptr, false, 0},
  };
  for (const IntegerSetter& setter : kIntegerSetters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(setter.operation) + " " + (c.value ? c.value : "absent"));
      Driver().Reset();
      // No case stores 77, so a refused call that changed the driver would show. The 0 left by a
      // reset could not be told from an accepted 0.
      Driver().EnableBw(77);
      Driver().SetDebugLevel(77);
      // Taken after the two direct calls above, which may count as well.
      const uint32_t callsBefore = Driver().CallCount(setter.operation);
      // The members "Method" and "Other" are there to be ignored: a handler looks for its own
      // member by name.
      std::string json = R"({"Method":"x","Other":5)";
      if (c.value) json += std::string(",\"") + setter.member + "\":" + c.value;
      json += "}";
      const rapidjson::Document call = ParseCall(json);
      test_support::ClearLoggedMessages();

      const vyk::HResult hr = test_support::CallHandler(setter.handler, call);

      EXPECT_EQ(hr, c.accepted ? vyk::kS_OK : vyk::kE_INVALIDARG);
      // Only SetDebugLevel says that it refused.
      const bool logs = !c.accepted && std::string(setter.operation) == "SetDebugLevel";
      EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), logs ? Lines{"# error\n"} : Lines{});
      EXPECT_EQ(LoggedLines(LOG_LEVEL_TRACE), Lines{});
      // A refused value must not reach the driver at all, so the count may not move even by a call
      // that changes nothing.
      EXPECT_EQ(Driver().CallCount(setter.operation) - callsBefore, c.accepted ? 1u : 0u);
      EXPECT_EQ(setter.SimulatedDriverValue(), c.accepted ? c.stored : 77);
    }
  }
}

// The parser keeps both members of one name and a search finds the first. A valid first one is
// used despite the second, and a bad first one is refused even though a valid one follows.
TEST_F(StateHandlers, FirstOfTwoMembersOfOneNameCounts) {
  const rapidjson::Document call = ParseCall(R"({"Enable":5,"Enable":"x"})");
  EXPECT_EQ(test_support::CallHandler(handlers::EnableBw, call), vyk::kS_OK);
  EXPECT_EQ(Driver().Snapshot().bwSwitch, 5);

  const rapidjson::Document refused = ParseCall(R"({"Level":"x","Level":5})");
  EXPECT_EQ(test_support::CallHandler(handlers::SetDebugLevel, refused), vyk::kE_INVALIDARG);
}

TEST_F(StateHandlers, SettersReturnTheDriversResultUnchanged) {
  // One call serves the three setters, because each picks out its own members and passes over the
  // rest.
  const rapidjson::Document call =
      ParseCall(R"({"Enable":1,"Level":1,"uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
                R"("uSuperIP2":5,"uPort2":6,"bSuperLan":7})");
  const std::pair<const char*, Setter> setters[] = {{"EnableBw", &handlers::EnableBw},
                                                    {"SetDebugLevel", &handlers::SetDebugLevel},
                                                    {"SetSuper", &handlers::SetSuper}};
  for (const auto& [operation, handler] : setters) {
    // S_FALSE is a success code other than S_OK, so a handler that reduced results to success or
    // failure would be caught.
    for (vyk::HResult injected : {kE_ACCESSDENIED, vyk::kS_FALSE, vyk::kE_FAIL}) {
      SCOPED_TRACE(std::string(operation) + " " + std::to_string(injected));
      Driver().FailOperation(operation, injected, 1);
      EXPECT_EQ(test_support::CallHandler(handler, call), injected);
      EXPECT_TRUE(test_support::LoggedMessages().empty());
    }
  }
}

// The members SetSuper requires, in the order in which GetSuper writes them. The refusal test
// below leaves out each in turn.
constexpr const char* kSuperMembers[] = {"uSuperIP",  "uPort",  "uSuperIP1", "uPort1",
                                         "uSuperIP2", "uPort2", "bSuperLan"};

TEST_F(StateHandlers, SetSuperTakesAllSevenAndGetSuperWritesThemInFixedOrder) {
  // Sent in the reverse of the answer's order and with different values, so neither a swapped
  // field nor an order copied from the request can pass. 4294967295 is the largest unsigned 32-bit
  // value, so bSuperLan is kept as a number and not reduced to 0 or 1.
  const rapidjson::Document call =
      ParseCall(R"({"bSuperLan":4294967295,"uPort2":6,"uSuperIP2":5,"uPort1":4,)"
                R"("uSuperIP1":3,"uPort":2,"uSuperIP":16777343,"Method":"SetSuper"})");
  ASSERT_EQ(test_support::CallHandler(handlers::SetSuper, call), vyk::kS_OK);

  const SuperAddressSet stored = Driver().Snapshot().super;
  EXPECT_EQ(stored.uSuperIP, 16777343u);
  EXPECT_EQ(stored.uPort, 2u);
  EXPECT_EQ(stored.uSuperIP1, 3u);
  EXPECT_EQ(stored.uPort1, 4u);
  EXPECT_EQ(stored.uSuperIP2, 5u);
  EXPECT_EQ(stored.uPort2, 6u);
  EXPECT_EQ(stored.bSuperLan, 4294967295u);

  TextPlace place;
  ASSERT_EQ(test_support::CallHandler(handlers::GetSuper, &place.text), vyk::kS_OK);
  EXPECT_EQ(place.str(), Response(R"("GetSuper","uSuperIP":16777343,"uPort":2,"uSuperIP1":3,)"
                                  R"("uPort1":4,"uSuperIP2":5,"uPort2":6,"bSuperLan":4294967295)"));
}

TEST_F(StateHandlers, SetSuperRefusesAnIncompleteOrWrongSetAndLeavesTheDriverUntouched) {
  // Given to the driver directly, so there is a known set to find again after the refusals. The
  // call count is read afterwards and leaves this call out.
  const SuperAddressSet before = {11, 12, 13, 14, 15, 16, 17};
  ASSERT_EQ(Driver().SetSuper(&before), vyk::kS_OK);
  const uint32_t callsBefore = Driver().CallCount("SetSuper");

  std::vector<std::pair<std::string, std::string>> cases;
  // One case for each member left out. The names are compared as pointers, which works because
  // both loops walk the same array.
  for (const char* missing : kSuperMembers) {
    std::string json = "{";
    for (const char* member : kSuperMembers)
      if (member != missing) json += std::string("\"") + member + "\":1,";
    // Turns the comma after the last member into the closing brace.
    json.back() = '}';
    cases.emplace_back(std::string("without ") + missing, json);
  }
  const std::string others =
      R"("uSuperIP":1,"uSuperIP1":3,"uPort1":4,"uSuperIP2":5,"uPort2":6,"bSuperLan":7)";
  // The other six members are valid, so uPort alone causes the refusal. -1 and 4294967296 lie one
  // step outside the unsigned 32-bit range; the rest are of the wrong JSON type.
  for (const char* bad : {"-1", "4294967296", "1.0", "true", "null", "\"2\""})
    cases.emplace_back(std::string("uPort ") + bad, "{" + others + ",\"uPort\":" + bad + "}");

  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    const rapidjson::Document call = ParseCall(json);
    EXPECT_EQ(test_support::CallHandler(handlers::SetSuper, call), vyk::kE_INVALIDARG);
  }
  // Compared once after the loop: a single driver call in any of the 13 cases would fail it.
  EXPECT_EQ(Driver().CallCount("SetSuper"), callsBefore);
  EXPECT_TRUE(test_support::LoggedMessages().empty());
  const SuperAddressSet after = Driver().Snapshot().super;
  // Compares bytes, which is sound while SuperAddressSet has no padding between its members.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
}

using Getter = handlers::Handler;

// prepare runs on a freshly reset driver and brings it into the state the row is about.
struct GetterCase {
  const char* name;
  Getter handler;
  void (*prepare)();
  vyk::HResult expected;
  const char* text;  // members after "Method", or null for no text
};

// A reset driver is already in this state, so there is nothing to do.
void NotInstalled() {}
void Installed() { Driver().Install(); }
void StatusMinusOne() { Driver().ForceStatus(-1); }
// Installing brings its own version, so the wanted one is set afterwards. 2^63 does not fit a
// signed 64-bit number and would come out negative if it were written as one.
void VersionTopBit() {
  Driver().Install();
  Driver().SetVersion(0x8000000000000000ull);
}
void VersionAllOnes() {
  Driver().Install();
  Driver().SetVersion(~0ull);
}
void QueryStatusFails() { Driver().FailOperation("QueryStatus", kE_ACCESSDENIED); }
// 2 is neither S_OK nor a failure: a handler that tested for success alone would write an answer
// here.
void QueryStatusAnswersTwo() { Driver().FailOperation("QueryStatus", 2); }
void GetVersionFails() { Driver().FailOperation("GetVersion", vyk::kE_FAIL); }
void GetSuperAnswersFalse() { Driver().FailOperation("GetSuper", vyk::kS_FALSE); }

TEST_F(StateHandlers, GettersAnswerWithTheDocumentOnlyWhenTheQueryCounts) {
  // A text goes with S_OK alone; S_FALSE and 2 are passed on without one. The same driver, not
  // installed, gives IsRunning a valid answer of 0 but makes IsBwEnable and GetVersion answer
  // S_FALSE.
  const GetterCase cases[] = {
      {"IsRunning not installed", &handlers::IsRunning, NotInstalled, vyk::kS_OK,
       R"("IsRunning","Running":0)"},
      {"IsRunning installed", &handlers::IsRunning, Installed, vyk::kS_OK,
       R"("IsRunning","Running":1)"},
      {"IsRunning negative", &handlers::IsRunning, StatusMinusOne, vyk::kS_OK,
       R"("IsRunning","Running":-1)"},
      {"IsRunning query fails", &handlers::IsRunning, QueryStatusFails, kE_ACCESSDENIED, nullptr},
      {"IsRunning query answers 2", &handlers::IsRunning, QueryStatusAnswersTwo, 2, nullptr},
      {"IsBwEnable installed", &handlers::IsBwEnable, Installed, vyk::kS_OK,
       R"("IsBwEnable","BwEnable":1)"},
      {"IsBwEnable negative", &handlers::IsBwEnable, StatusMinusOne, vyk::kS_OK,
       R"("IsBwEnable","BwEnable":-1)"},
      {"IsBwEnable S_FALSE", &handlers::IsBwEnable, NotInstalled, vyk::kS_FALSE, nullptr},
      {"IsBwEnable query fails", &handlers::IsBwEnable, QueryStatusFails, kE_ACCESSDENIED, nullptr},
      {"GetVersion installed", &handlers::GetVersion, Installed, vyk::kS_OK,
       R"("GetVersion","Ver":562971428323328)"},
      {"GetVersion 2^63", &handlers::GetVersion, VersionTopBit, vyk::kS_OK,
       R"("GetVersion","Ver":9223372036854775808)"},
      {"GetVersion 2^64-1", &handlers::GetVersion, VersionAllOnes, vyk::kS_OK,
       R"("GetVersion","Ver":18446744073709551615)"},
      {"GetVersion not installed", &handlers::GetVersion, NotInstalled, vyk::kS_FALSE, nullptr},
      {"GetVersion fails", &handlers::GetVersion, GetVersionFails, vyk::kE_FAIL, nullptr},
      {"GetSuper fresh", &handlers::GetSuper, NotInstalled, vyk::kS_OK,
       R"("GetSuper","uSuperIP":0,"uPort":0,"uSuperIP1":0,"uPort1":0,"uSuperIP2":0,"uPort2":0,"bSuperLan":0)"},
      {"GetSuper S_FALSE", &handlers::GetSuper, GetSuperAnswersFalse, vyk::kS_FALSE, nullptr},
  };
  // The table spells the version out as text, so a changed constant stops the build here and not
  // in a confusing comparison.
  static_assert(simdriver::kInstalledVersion == 562971428323328ull, "version in the table");
  for (const GetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test and not per row, so each row has to shed the state and the injected
    // results of the one before.
    Driver().Reset();
    c.prepare();
    TextPlace place;
    EXPECT_EQ(test_support::CallHandler(c.handler, &place.text), c.expected);
    EXPECT_EQ(place.str(), c.text ? Response(c.text) : "<none>");
    EXPECT_TRUE(test_support::LoggedMessages().empty());
  }
}

TEST_F(StateHandlers, GettersWithoutABlockAnswerTheirOwnResult) {
  Driver().Install();
  // The messages give the size of the block: the document's length and 1.
  auto blockSize = [](const char* members) { return std::to_string(Response(members).size() + 1); };
  const std::string superMembers =
      R"("GetSuper","uSuperIP":0,"uPort":0,"uSuperIP1":0,"uPort1":0,"uSuperIP2":0,"uPort2":0,"bSuperLan":0)";
  struct Case {
    Getter handler;
    vyk::HResult expected;
    std::string message;
  };
  // Result and wording differ from handler to handler, so each row carries its own. For IsRunning
  // the document has 82 characters (55 up to "Method":, 23 of members, 4 braces), and the message
  // ends in 83.
  const Case cases[] = {
      {&handlers::IsRunning, vyk::kE_FAIL,
       "# allocate buffer for response error:" + blockSize(R"("IsRunning","Running":1)") + "\n"},
      {&handlers::GetVersion, vyk::kE_INSUFFICIENT_BUFFER,
       "<===NetFilterSvc::new buffer(" + blockSize(R"("GetVersion","Ver":562971428323328)") +
           ") failed."},
      {&handlers::IsBwEnable, vyk::kE_INSUFFICIENT_BUFFER,
       "<===NetFilterSvc::new buffer(" + blockSize(R"("IsBwEnable","BwEnable":1)") + ") failed."},
      {&handlers::GetSuper, vyk::kE_INSUFFICIENT_BUFFER,
       "<===NetFilterSvc::new buffer(" + blockSize(superMembers.c_str()) + ") failed."},
  };
  handlers::SetTextBlockAllocator([](size_t) -> void* { return nullptr; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test_support::ClearLoggedMessages();
    TextPlace place;
    EXPECT_EQ(test_support::CallHandler(c.handler, &place.text), c.expected);
    EXPECT_EQ(place.text, nullptr);
    // Exactly one trace line is expected, and the line below makes sure that nothing went to the
    // error log.
    EXPECT_EQ(LoggedLines(LOG_LEVEL_TRACE), Lines{c.message});
    EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), Lines{});
  }
}

TEST_F(StateHandlers, ExceptionsWhileAnsweringGiveFailureWithoutText) {
  Driver().Install();
  const std::pair<Getter, Lines> cases[] = {
      {&handlers::IsRunning, {"# got exception when format json command error\n"}},
      {&handlers::GetVersion, {}},
      {&handlers::IsBwEnable, {"# got exception when write json reponse\n"}},
      {&handlers::GetSuper, {"# got exception when write json reponse error\n"}},
  };
  // Throws where the test before gave null. The exception has to end inside the handler, as E_FAIL
  // without a text, whichever result that handler gives for a refused block.
  handlers::SetTextBlockAllocator([](size_t) -> void* { throw std::bad_alloc(); });
  for (const auto& [handler, messages] : cases) {
    test_support::ClearLoggedMessages();
    TextPlace place;
    EXPECT_EQ(test_support::CallHandler(handler, &place.text), vyk::kE_FAIL);
    EXPECT_EQ(place.text, nullptr);
    // GetVersion is expected to stay silent, so its list is empty; the others log one line each.
    EXPECT_EQ(LoggedLines(LOG_LEVEL_TRACE), messages);
  }
}

// The whole road of a request: the client sees the process id and the
// handler's text, or the process id alone whatever the failure.
TEST_F(StateHandlers, RequestsAnswerWithTheProcessIdAndTheHandlersText) {
  char pid[16];
  // Ten digits with leading zeros, so 1234 becomes 0000001234. The largest 32-bit number also has
  // ten, which keeps the prefix at one width and lets the client cut it off by length.
  std::snprintf(pid, sizeof pid, "%010u", platform::CurrentProcessId());
  auto request = [](const std::string& call) {
    return R"({"root":{"NetFilterCtrl":{"Call":)" + call + "}}}";
  };
  struct Step {
    std::string call;
    vyk::HResult result;
    const char* text;  // members after "Method", or null for the process id alone
  };
  // The steps run in order on one driver without a reset between them, so the last one reads back
  // what SetSuper stored just before it.
  const Step steps[] = {
      {R"({"Method":"IsRunning"})", vyk::kS_OK, R"("IsRunning","Running":0)"},
      {R"({"Method":"IsBwEnable"})", vyk::kS_FALSE, nullptr},
      {R"({"Method":"GetVersion"})", vyk::kS_FALSE, nullptr},
      {R"({"Method":"EnableBw","Enable":true})", vyk::kE_INVALIDARG, nullptr},
      {R"({"Method":"EnableBw","Enable":-1})", vyk::kS_OK, nullptr},
      {R"({"Method":"SetDebugLevel","Level":null})", vyk::kE_INVALIDARG, nullptr},
      {R"({"Method":"SetDebugLevel","Level":3})", vyk::kS_OK, nullptr},
      {R"({"Method":"SetSuper","bSuperLan":1,"uPort2":2,"uSuperIP2":3,"uPort1":4,)"
       R"("uSuperIP1":5,"uPort":6,"uSuperIP":7})",
       vyk::kS_OK, nullptr},
      {R"({"Method":"GetSuper"})", vyk::kS_OK,
       R"("GetSuper","uSuperIP":7,"uPort":6,"uSuperIP1":5,"uPort1":4,"uSuperIP2":3,"uPort2":2,"bSuperLan":1)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    std::string response;
    EXPECT_EQ(ProcessRpcCommand(request(step.call).c_str(), response), step.result);
    // A setter that succeeds looks to the client just like a request that failed: the process id
    // with nothing behind it.
    EXPECT_EQ(response, std::string(pid) + (step.text ? Response(step.text) : ""));
  }
  const simdriver::DriverState state = Driver().Snapshot();
  // The -1 comes from the second EnableBw; the refused true before it left no mark.
  EXPECT_EQ(state.bwSwitch, -1);
  EXPECT_EQ(state.debugLevel, 3);
}

TEST_F(StateHandlers, ConcurrentRequestsEachSeeTheirOwnAnswer) {
  Driver().Install();
  // Slows the status query so that the threads really overlap in it.
  Driver().DelayOperation("QueryStatus", 1);
  std::vector<std::thread> threads;
  // Full size from the start, so no element moves while the threads run. Each thread writes to its
  // own element, and they are read after the join, which is why no lock is needed.
  std::vector<std::string> texts(16);
  for (size_t i = 0; i < texts.size(); ++i) {
    threads.emplace_back([i, &texts] {
      const rapidjson::Document call =
          ParseCall("{\"Enable\":" + std::to_string(i) + ",\"Level\":" + std::to_string(i) + "}");
      for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(test_support::CallHandler(handlers::EnableBw, call), vyk::kS_OK);
        EXPECT_EQ(test_support::CallHandler(handlers::SetDebugLevel, call), vyk::kS_OK);
        // Made anew in each round, so that each block is freed before the next is asked for.
        TextPlace place;
        EXPECT_EQ(test_support::CallHandler(handlers::IsRunning, &place.text), vyk::kS_OK);
        texts[i] = place.str();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The threads set different switch values, but the running state does not depend on them, so the
  // answers have to be equal.
  for (const std::string& text : texts) EXPECT_EQ(text, Response(R"("IsRunning","Running":1)"));
  // 16 threads of 20 rounds make 320 calls, and a lost one would show.
  EXPECT_EQ(Driver().CallCount("EnableBw"), 16u * 20u);
  // Which thread wrote last is left open, so the check is that the value is below 16, as the
  // thread numbers 0 to 15 are.
  EXPECT_LT(Driver().Snapshot().bwSwitch, 16);
}

}  // namespace
