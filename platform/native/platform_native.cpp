// Native stand-in of the platform layer: no operating system objects, only
// state that tests control through fake_platform.h.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/common/path_string.h"
#include "platform/common/utf_convert.h"
#include "platform/native/fake_platform.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The address of this object is the module handle, so the tables hold it by pointer and it stays
// put when they change.
struct FakeModule {
  std::map<std::string, void*> exports;
};

// The lock guards the fields below it. It is not recursive, so a function that holds it must not
// call another one that takes it.
struct FakeState {
  std::mutex lock;
  std::map<std::u16string, std::unique_ptr<FakeModule>> modules;
  std::vector<std::unique_ptr<FakeModule>> retired;  // handles stay valid
  std::u16string ownPath = u"C:\\svc\\VykNfDrvCtrlSvc.dll";
  std::optional<uint32_t> ticks;
  std::optional<std::u16string> user = std::u16string(u"SYSTEM");
  std::vector<std::string> debugOutput;
};

FakeState& State() {
  static FakeState* state = new FakeState;  // never destroyed: used at exit
  return *state;
}

// Kept per thread as on Windows, and therefore used without the lock.
thread_local uint32_t t_lastError = 0;
std::atomic<void*> g_ownModule{nullptr};

// Folds ASCII letters only. Module names are stored in this form, so each lookup has to fold its
// name as well.
std::u16string Lower(std::u16string text) {
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

}  // namespace

namespace fake {

void AddModule(const std::u16string& name, const std::map<std::string, void*>& exports) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto& slot = state.modules[Lower(name)];
  // The replaced module is kept so that GetExport still works on its old handle; the new module
  // gets a different handle.
  if (slot) state.retired.push_back(std::move(slot));
  slot = std::make_unique<FakeModule>(FakeModule{exports});
}

void RemoveModule(const std::u16string& name) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.modules.find(Lower(name));
  if (it == state.modules.end()) return;
  // Has to come before the erase, which would otherwise destroy the module behind handles still in
  // use.
  state.retired.push_back(std::move(it->second));
  state.modules.erase(it);
}

void SetOwnModulePath(const std::u16string& path) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().ownPath = path;
}

void SetTickCount(std::optional<uint32_t> ticks) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().ticks = ticks;
}

void SetUserName(std::optional<std::u16string> name) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().user = std::move(name);
}

std::vector<std::string> TakeDebugOutput() {
  std::lock_guard<std::mutex> guard(State().lock);
  std::vector<std::string> out;
  // The swap empties the record, so each message is handed out once.
  out.swap(State().debugOutput);
  return out;
}

}  // namespace fake

void SetOwnModuleHandle(void* module) { g_ownModule.store(module); }
void* OwnModuleHandle() { return g_ownModule.load(); }

std::u16string ModuleFilePath(void* module) {
  std::lock_guard<std::mutex> guard(State().lock);
  // The own module need not be in the table: null and the registered handle both give the settable
  // path.
  if (module == nullptr || module == g_ownModule.load()) return State().ownPath;
  // Returns the table's key, so the name comes back in lower case. A removed or replaced module is
  // no longer found and gives an empty path.
  for (auto& [name, entry] : State().modules)
    if (entry.get() == module) return name;
  return {};
}

void* FindLoadedModule(const char16_t* name) {
  std::lock_guard<std::mutex> guard(State().lock);
  auto it = State().modules.find(Lower(name));
  return it == State().modules.end() ? nullptr : it->second.get();
}

// Loads nothing: it succeeds only for a path registered beforehand. The lookup takes the lock
// itself, so it is not held here.
void* LoadModule(const char16_t* path) {
  void* module = FindLoadedModule(path);
  if (!module) t_lastError = 126;  // ERROR_MOD_NOT_FOUND
  return module;
}

void* GetExport(void* module, const char* name) {
  if (!module) return nullptr;
  std::lock_guard<std::mutex> guard(State().lock);
  // The cast is unchecked, so the handle must be one that FindLoadedModule or LoadModule returned.
  // A null handle has already left above, without changing the last error.
  auto& exports = static_cast<FakeModule*>(module)->exports;
  auto it = exports.find(name);
  if (it == exports.end()) {
    t_lastError = 127;  // ERROR_PROC_NOT_FOUND
    return nullptr;
  }
  return it->second;
}

uint32_t LastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

uint32_t TickCount() {
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // A fixed count wins over the clock, and the lock is released before the real clock is read.
    if (State().ticks) return *State().ticks;
  }
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days' worth of
  // milliseconds; an unsigned difference of two counts still holds across one wrap.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool UserName(std::u16string* name) {
  std::lock_guard<std::mutex> guard(State().lock);
  // On failure the caller's string is left untouched.
  if (!State().user) {
    t_lastError = 5;  // ERROR_ACCESS_DENIED
    return false;
  }
  *name = *State().user;
  return true;
}

void DebugOutputW(const char16_t* text) {
  // Converted before the lock is taken, which keeps the locked part short.
  std::string utf8 = EncodeUtf8(text, std::char_traits<char16_t>::length(text));
  std::lock_guard<std::mutex> guard(State().lock);
  State().debugOutput.push_back(std::move(utf8));
}

void DebugOutputA(const char* text) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().debugOutput.emplace_back(text);
}

std::u16string RemoveFileSpec(const std::u16string& path) {
  return PathStringRemoveFileSpec(path);
}
std::u16string AppendPath(const std::u16string& path, const std::u16string& more) {
  return PathStringAppend(path, more);
}
std::u16string FindFileName(const std::u16string& path) {
  return PathStringFindFileName(path);
}

// Native paths are the Windows-style paths of the tests with "C:" mapped to
// nothing and backslashes turned into slashes, so tests can use real files.
std::FILE* OpenTextFileForRead(const std::u16string& path) {
  std::string name = EncodeUtf8(path.data(), path.size());
  // Any single-byte drive letter is dropped, not just C: "D:\tmp\a.txt" opens "/tmp/a.txt".
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Null when the file cannot be opened; otherwise the caller has to close it.
  return std::fopen(name.c_str(), "r");
}

// Goes by length and not by a terminator, so embedded NULs are converted like other characters.
std::u16string Utf8ToUtf16(const char* text, size_t length) { return DecodeUtf8(text, length); }
std::string Utf16ToUtf8(const char16_t* text, size_t length) { return EncodeUtf8(text, length); }

}  // namespace platform
