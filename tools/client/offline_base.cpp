#include "tools/client/offline_base.h"

#include <mutex>

#include "abi/IBaseLibrary.h"
#include "platform/platform.h"
#include "standins/common/process_object.h"
#include "standins/vykbase/memory_allocator_object.h"
#include "standins/vykbase/text_converter_object.h"

namespace toolkit {

namespace {

struct CaptureState {
  std::mutex lock;
  std::vector<CapturedMessage> messages;
  void* module = nullptr;
};

CaptureState& State() {
  static CaptureState* state = new CaptureState;  // used until the process ends
  return *state;
}

std::string Utf8(const char16_t* text) {
  if (text == nullptr) return {};
  return platform::Utf16ToUtf8(text, std::char_traits<char16_t>::length(text));
}

class ModuleRegistry final : public ProcessObject<IModuleRegistry> {
 public:
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    if (Utf8(name) != "module.base") return nullptr;
    std::lock_guard<std::mutex> guard(State().lock);
    return State().module;
  }
};

class CapturingLogOutput final : public ProcessObject<ILogOutput> {
 public:
  vyk::HResult VYK_STDCALL SetModuleName(const char16_t*, int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetLevel(int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) override {
    std::string utf8 = Utf8(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
    std::lock_guard<std::mutex> guard(State().lock);
    State().messages.push_back({level, std::move(utf8)});
    return vyk::kS_OK;
  }
};

ModuleRegistry g_registry;
CapturingLogOutput g_logOutput;
MemoryAllocatorObject g_allocator;
TextConverterObject g_textConverter;
HeldOnlyObject g_placeholder;

// No path provider: without "dslog.dat" the loggers keep their default
// threshold, so the failures (level 35) are captured and the traces not.
ISmartUnknown* ObjectFor(const vyk::Guid& id) {
  if (vyk::SameGuid(id, CLSID_ModuleRegistry)) return &g_registry;
  if (vyk::SameGuid(id, CLSID_BaseLink1) || vyk::SameGuid(id, CLSID_BaseLink2) ||
      vyk::SameGuid(id, CLSID_BaseLink5)) {
    return &g_placeholder;
  }
  if (vyk::SameGuid(id, CLSID_TextConverter)) return &g_textConverter;
  if (vyk::SameGuid(id, CLSID_LogOutput)) return &g_logOutput;
  if (vyk::SameGuid(id, CLSID_MemoryAllocator)) return &g_allocator;
  return nullptr;
}

vyk::HResult VYK_STDCALL CreateOfflineObject(const vyk::Guid* id, void** out) {
  if (out == nullptr || id == nullptr) return vyk::kE_INVALIDARG;
  *out = nullptr;
  return HandOut(ObjectFor(*id), out);
}

}  // namespace

bool InstallOfflineBase() {
  static void* module =
      detail::RegisterOfflineModule(reinterpret_cast<void*>(&CreateOfflineObject));
  std::lock_guard<std::mutex> guard(State().lock);
  State().module = module;
  return module != nullptr;
}

std::vector<CapturedMessage> TakeCapturedMessages() {
  std::lock_guard<std::mutex> guard(State().lock);
  std::vector<CapturedMessage> taken;
  taken.swap(State().messages);
  return taken;
}

}  // namespace toolkit
