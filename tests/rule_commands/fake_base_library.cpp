/*
 * Serves the base library's objects from inside the test process. A module called VykBase.dll is
 * registered with an export that hands out pointers to static objects, chosen by class ID, and the
 * code under test converts text, allocates and logs through them. Log text is turned into UTF-8
 * and kept in a list under a mutex, which the tests drain and then search by level and text.
 * InstallFakeBaseLibrary has to run before any of this, because it sets the path provider's
 * directory and makes the module available.
 */
#include "fake_base_library.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/common/utf_convert.h"
#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "service/interfaces/IBaseLibrary.h"

namespace {

// The objects are static and never destroyed, so the reference counts are constants and Release
// never reports zero. QueryInterface leaves the caller's pointer unwritten.
template <class Interface>
class Fixed : public Interface {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
};

class Registry : public Fixed<IModuleRegistry> {
 public:
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    // The match is exact and case-sensitive; a null or different name gives null.
    if (name == nullptr || std::u16string(name) != u"module.base") return nullptr;
    return platform::FindLoadedModule(u"VykBase.dll");
  }
};

class Converter : public Fixed<ITextConverter> {
 public:
  vyk::HResult VYK_STDCALL Convert(uint32_t operation, TextConversionBlock* block) override {
    // Store keeps one unit for the terminator, so a size of 0 has to be refused here: 0 - 1 would
    // wrap round to a huge unsigned limit.
    if (block == nullptr || block->destinationSize == 0) return vyk::kE_INVALIDARG;
    // Both directions treat the narrow text as UTF-8 and take the source length from the block, so
    // the source needs no terminator.
    if (operation == kConvertCodePageToWide) {
      return Store(
          platform::DecodeUtf8(static_cast<const char*>(block->source), block->sourceLength),
          static_cast<char16_t*>(block->destination), block);
    }
    if (operation == kConvertWideToCodePage) {
      return Store(
          platform::EncodeUtf8(static_cast<const char16_t*>(block->source), block->sourceLength),
          static_cast<char*>(block->destination), block);
    }
    return vyk::kE_INVALIDARG;
  }

 private:
  template <class Text, class Unit>
  static vyk::HResult Store(const Text& text, Unit* out, TextConversionBlock* block) {
    // Sizes count units of the target type, not bytes. With room for 8 units and a text of 10, 7
    // are copied, the terminator goes to index 7 and the result is 7. A shortened text still
    // counts as success.
    const size_t units = std::min<size_t>(text.size(), block->destinationSize - 1);
    std::memcpy(out, text.data(), units * sizeof(Unit));
    out[units] = 0;
    block->result = static_cast<uint32_t>(units);
    return vyk::kS_OK;
  }
};

class Paths : public Fixed<IPathProvider> {
 public:
  vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }
  // Both arguments are ignored. The pointer stays valid until `directory` is assigned again, which
  // InstallFakeBaseLibrary does.
  const char16_t* VYK_STDCALL GetPath(uint32_t, int32_t) override { return directory.c_str(); }
  std::u16string directory;
};

class LogRecorder : public Fixed<ILogOutput> {
 public:
  vyk::HResult VYK_STDCALL SetModuleName(const char16_t*, int32_t) override { return 0; }
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  // The level is ignored, so WriteLog records whatever reaches it; filtering can only happen
  // before the call.
  vyk::HResult VYK_STDCALL SetLevel(int32_t) override { return 0; }
  vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return 0; }
  vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) override {
    // A null text is recorded as an empty message, because constructing a string from null would
    // be undefined.
    const std::u16string wide = text ? text : u"";
    // The same lock is taken when the tests drain the list, so a message written from another
    // thread can't collide with that.
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back({level, platform::EncodeUtf8(wide.data(), wide.size())});
    return 0;
  }
  std::mutex lock;
  std::vector<LoggedMessage> messages;
};

class Allocator : public Fixed<IMemoryAllocator> {
 public:
  void* VYK_STDCALL Alloc(uint32_t size) override { return std::malloc(size); }
  vyk::HResult VYK_STDCALL Free(void* memory) override {
    std::free(memory);
    return vyk::kS_OK;
  }
};

Registry g_registry;
Allocator g_allocator;
Converter g_converter;
Paths g_paths;
LogRecorder g_log;

// An unknown ID leaves `*out` untouched, so callers have to look at the result first.
vyk::HResult VYK_STDCALL CreateObject(const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr) return vyk::kE_INVALIDARG;
  // The caller gets a bare void pointer, so each branch converts to the exact interface before the
  // type is lost.
  if (vyk::SameGuid(*id, CLSID_ModuleRegistry)) {
    *out = static_cast<IModuleRegistry*>(&g_registry);
  } else if (vyk::SameGuid(*id, CLSID_TextConverter)) {
    *out = static_cast<ITextConverter*>(&g_converter);
  } else if (vyk::SameGuid(*id, CLSID_PathProvider)) {
    *out = static_cast<IPathProvider*>(&g_paths);
  } else if (vyk::SameGuid(*id, CLSID_MemoryAllocator)) {
    *out = static_cast<IMemoryAllocator*>(&g_allocator);
  } else if (vyk::SameGuid(*id, CLSID_LogOutput)) {
    *out = static_cast<ILogOutput*>(&g_log);
  } else {
    return vyk::kE_NOINTERFACE;
  }
  return vyk::kS_OK;
}

// A directory of this process with a "dslog.dat" that opens every level.
std::string MakeLogConfigDirectory() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal. The returned pointer refers to the same array and is copied into the
  // string on return.
  char pattern[] = "/tmp/vyk_rule_commands_XXXXXX";
  const char* directory = mkdtemp(pattern);
  // Without a directory the path stays empty. If just the file can't be opened, the directory is
  // returned all the same.
  if (directory == nullptr) return {};
  const std::string path = std::string(directory) + "/dslog.dat";
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    std::fputs("log_level=0\n", file);
    std::fclose(file);
  }
  return directory;
}

// With "%u error\n" expected and "412 error\n" logged, three digits are skipped and the rest is
// compared from index 3 on one side and index 2 on the other. Text without a leading "%u" has to
// match whole.
bool SameMessage(const std::string& logged, const std::string& expected) {
  if (expected.compare(0, 2, "%u") != 0) return logged == expected;
  size_t digits = 0;
  // The cast matters for UTF-8 bytes above 127, which may be negative as char and are then not
  // allowed as an argument of isdigit.
  while (digits < logged.size() && std::isdigit(static_cast<unsigned char>(logged[digits]))) {
    ++digits;
  }
  // At least one digit is required, so a message that lacks its line number does not match.
  return digits > 0 && logged.compare(digits, std::string::npos, expected, 2) == 0;
}

}  // namespace

void InstallFakeBaseLibrary() {
  const std::string directory = MakeLogConfigDirectory();
  // The directory is set before the module is registered, so whoever finds the module already sees
  // the final path.
  g_paths.directory = platform::DecodeUtf8(directory.data(), directory.size());
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&CreateObject)}});
}

std::vector<LoggedMessage> TakeLoggedMessages() {
  std::lock_guard<std::mutex> guard(g_log.lock);
  std::vector<LoggedMessage> taken;
  // Swapping hands over the whole list and leaves an empty one behind in one step under the lock,
  // so no message is lost or returned twice.
  taken.swap(g_log.messages);
  return taken;
}

size_t TimesLogged(const std::vector<LoggedMessage>& messages, int32_t level,
                   const std::string& message) {
  return static_cast<size_t>(
      std::count_if(messages.begin(), messages.end(), [&](const LoggedMessage& logged) {
        return logged.level == level && SameMessage(logged.text, message);
      }));
}

bool WasLogged(const std::vector<LoggedMessage>& messages, int32_t level,
               const std::string& message) {
  return TimesLogged(messages, level, message) > 0;
}
