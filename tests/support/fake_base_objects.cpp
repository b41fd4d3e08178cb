// The objects that the fake base library hands out.
#include <cstring>

#include "platform/common/utf_convert.h"
#include "platform/platform.h"
#include "standins/common/process_object.h"
#include "standins/vykbase/memory_allocator_object.h"
#include "standins/vykbase/text_converter_object.h"
#include "tests/support/fake_base_state.h"

namespace test_support::detail {

namespace {

// A null pointer is caught here because length() would read through it.
std::string Utf8(const char16_t* text) {
  return text ? platform::EncodeUtf8(text, std::char_traits<char16_t>::length(text)) : "";
}

template <class Interface>
using FakeObject = ProcessObject<Interface>;

// Knows a single module name, compared as UTF-8. With moduleBase off, that name is answered with
// null like any other.
class ModuleRegistry : public FakeObject<IModuleRegistry> {
 public:
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    std::lock_guard<std::mutex> guard(State().lock);
    if (!State().options.moduleBase || Utf8(name) != "module.base") return nullptr;
    return State().moduleHandle;
  }
};

// Each set-up call raises its counter and overwrites the value kept from the call before:
// SetLevel(1) followed by SetLevel(3) leaves setLevelCalls at 2 and level at 3. Messages, in
// contrast, are appended, which keeps them in order of arrival.
class RecordingLogOutput : public FakeObject<ILogOutput> {
 public:
  vyk::HResult VYK_STDCALL SetModuleName(const char16_t* name, int32_t flags) override {
    std::lock_guard<std::mutex> guard(State().lock);
    ++State().setup.setModuleNameCalls;
    State().setup.moduleName = Utf8(name);
    State().setup.moduleFlags = flags;
    return vyk::kS_OK;
  }
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetLevel(int32_t threshold) override {
    std::lock_guard<std::mutex> guard(State().lock);
    ++State().setup.setLevelCalls;
    State().setup.level = threshold;
    return vyk::kS_OK;
  }
  vyk::HResult VYK_STDCALL SetOption(const char16_t* value) override {
    std::lock_guard<std::mutex> guard(State().lock);
    ++State().setup.setOptionCalls;
    State().setup.option = Utf8(value);
    return vyk::kS_OK;
  }
  vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) override {
    // Converted before the lock is taken, so that other threads do not wait for the conversion.
    std::string utf8 = Utf8(text);
    std::lock_guard<std::mutex> guard(State().lock);
    State().messages.push_back({level, std::move(utf8)});
    // The message is already stored here, so a configured failure changes only what the caller is
    // told.
    return State().options.writeLogResult;
  }
};

// Counts requests rather than successes: the counters go up before the base class does the work.
// The inner blocks release the state lock before that call, so the real allocation and release run
// outside it.
class CountingAllocator : public MemoryAllocatorObject {
 public:
  void* VYK_STDCALL Alloc(uint32_t size) override {
    {
      std::lock_guard<std::mutex> guard(State().lock);
      ++State().allocator.allocations;
      State().allocator.lastSize = size;
    }
    return MemoryAllocatorObject::Alloc(size);
  }
  vyk::HResult VYK_STDCALL Free(void* memory) override {
    {
      std::lock_guard<std::mutex> guard(State().lock);
      ++State().allocator.frees;
    }
    return MemoryAllocatorObject::Free(memory);
  }
};

class PathProvider : public FakeObject<IPathProvider> {
 public:
  vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }
  const char16_t* VYK_STDCALL GetPath(uint32_t id, int32_t) override {
    // The text stays valid: the directory is made once per process.
    std::lock_guard<std::mutex> guard(State().lock);
    return id == kPathIdLogConfigDirectory ? State().configDirectory.c_str() : u"";
  }
};

// One instance of each object serves all requests for its id. The switchable behaviour is read
// from State() at the time of each call, which lets a later install change objects that the
// product already holds.
ModuleRegistry g_registry;
RecordingLogOutput g_logOutput;
CountingAllocator g_allocator;
PathProvider g_pathProvider;
TextConverterObject g_textConverter;
HeldOnlyObject g_placeholder;

// Returns a pointer without adding a reference; CreateFakeObject does that after the lock is
// released. The registry and the placeholder are answered whatever the options say. An object that
// is switched off gives null at once, without a look at extraObjects, so an extra entry cannot
// stand in for a built-in id.
ISmartUnknown* ObjectFor(const vyk::Guid& id) {
  std::lock_guard<std::mutex> guard(State().lock);
  const FakeBaseOptions& options = State().options;
  if (vyk::SameGuid(id, CLSID_ModuleRegistry)) return &g_registry;
  if (vyk::SameGuid(id, CLSID_BaseLink1) || vyk::SameGuid(id, CLSID_BaseLink2) ||
      vyk::SameGuid(id, CLSID_BaseLink5)) {
    return &g_placeholder;
  }
  if (vyk::SameGuid(id, CLSID_TextConverter))
    return options.textConverter ? &g_textConverter : nullptr;
  if (vyk::SameGuid(id, CLSID_LogOutput)) return options.logOutput ? &g_logOutput : nullptr;
  if (vyk::SameGuid(id, CLSID_MemoryAllocator)) return options.allocator ? &g_allocator : nullptr;
  if (vyk::SameGuid(id, CLSID_PathProvider))
    return options.pathProvider ? &g_pathProvider : nullptr;
  for (auto& [objectId, object] : State().extraObjects)
    if (vyk::SameGuid(id, objectId)) return object;
  return nullptr;
}

}  // namespace

vyk::HResult VYK_STDCALL CreateFakeObject(const vyk::Guid* id, void** out) {
  // Checked before the id so that the result can be cleared first: after a null or unknown id the
  // caller finds null there, not an old pointer.
  if (!out) return vyk::kE_INVALIDARG;
  *out = nullptr;
  if (!id) return vyk::kE_INVALIDARG;
  ISmartUnknown* object = ObjectFor(*id);
  if (!object) return vyk::kE_NOINTERFACE;
  // This reference belongs to the caller, who has to release it.
  object->AddRef();
  *out = object;
  return vyk::kS_OK;
}

}  // namespace test_support::detail
