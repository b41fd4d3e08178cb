/*
 * Runs commands in the test process against a simulated driver and records the heap use of the
 * handlers. The driver's factory is registered under the library path the service loads, so a
 * dispatched method reaches the same driver object that the tests prepare through Driver().
 * Watching the heap works by swapping the handlers' allocators for functions that log into a
 * shared list before passing the request on or failing it. That list and the failure switches are
 * global to the file, so two watches must not overlap.
 */
#include "tests/rule_commands/rule_command_fixture.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "handlers/response_document.h"
#include "handlers/rule_buffer.h"
#include "json/json.h"
#include "platform/native/fake_platform.h"
#include "platform/request_blocks.h"
#include "service/dispatch_method.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "tests/support/service_calls.h"

namespace {

std::mutex g_heapLock;
std::vector<HeapEvent> g_heapEvents;
bool g_failRuleBuffers = false;
bool g_failText = false;

void Record(const char* kind, size_t size) {
  std::lock_guard<std::mutex> guard(g_heapLock);
  g_heapEvents.push_back({kind, size});
}

// The event is recorded before the outcome is decided, so a refused allocation also appears as
// "alloc".
void* WatchedAllocate(size_t size) {
  Record("alloc", size);
  return g_failRuleBuffers ? nullptr : std::malloc(size);
}

void WatchedRelease(void* block) {
  // A release does not know the block's size, hence 0.
  Record("free", 0);
  std::free(block);
}

void* WatchedText(size_t size) {
  Record("text", size);
  return g_failText ? nullptr : platform::AllocateBlock(size);
}

}  // namespace

simdriver::SimulatedDriver& Driver() { return simdriver::InProcessDriver(); }

void InstallSimulatedDriverLibrary() {
  platform::fake::AddModule(
      u"C:\\svc\\VykNfDrvCtrlIO.dll",
      {{"CreateVYKObject", reinterpret_cast<void*>(&simdriver::CreateInProcessDriver)}});
}

// Calls the dispatcher directly, so the answer carries no process id prefix.
Answer Dispatch(const std::string& method, const std::string& members) {
  std::string call = R"({"Method":")" + method + "\"";
  // Adds the separating comma itself; `members` must not begin with one.
  if (!members.empty()) call += "," + members;
  call += "}";
  rapidjson::Document document;
  document.Parse((R"({"root":{"NetFilterCtrl":{"Call":)" + call + "}}}").c_str());
  EXPECT_FALSE(document.HasParseError()) << call;
  ResponseText response;
  const vyk::HResult result = DispatchMethod(method, document, nullptr, response);
  return Answer{result, response.ToString()};
}

std::string ReadExample(const std::string& fileName) {
  std::ifstream file(std::string(VYK_EXAMPLES_DIR) + "/" + fileName, std::ios::binary);
  EXPECT_TRUE(file.good()) << fileName;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ExampleMembers(const std::string& fileName) {
  const std::string text = ReadExample(fileName);
  const size_t open = text.find('{');
  const size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close <= open) return {};
  // Turns {"Version":2,"Rules":[]} into "Version":2,"Rules":[] so that it can be pasted behind a
  // "ModuleID" member.
  return text.substr(open + 1, close - open - 1);
}

HeapWatch::HeapWatch(bool failRuleBuffers, bool failText) {
  {
    std::lock_guard<std::mutex> guard(g_heapLock);
    g_heapEvents.clear();
    g_failRuleBuffers = failRuleBuffers;
    g_failText = failText;
  }
  // Installed after the list is cleared and the switches are set, so the first watched call
  // already sees the new state.
  handlers::SetRuleBufferAllocator({&WatchedAllocate, &WatchedRelease});
  handlers::SetTextBlockAllocator(&WatchedText);
}

HeapWatch::~HeapWatch() {
  // The recorded events stay in the list until the next watch clears them.
  handlers::SetRuleBufferAllocator({nullptr, nullptr});
  handlers::SetTextBlockAllocator(nullptr);
}

std::vector<HeapEvent> HeapWatch::Events() const {
  std::lock_guard<std::mutex> guard(g_heapLock);
  return g_heapEvents;
}
