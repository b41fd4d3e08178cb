/*
 * Implements the base library's log output, allocator, path provider and text converter inside the
 * process, and records how the first two are used. The objects write into one shared State, which
 * the library's getters read back. The Find methods decide by the current options whether an
 * object is handed out, and CreateObject puts the same lookups behind a factory call.
 */
#include "standins/inprocess_base/inprocess_base_library.h"

#include <atomic>
#include <utility>

#include "abi/process_object.h"
#include "platform/common/utf_convert.h"
#include "standins/vykbase/memory_allocator_object.h"
#include "standins/vykbase/text_converter_object.h"

namespace {

// A null text is recorded as an empty string.
std::string Utf8(const char16_t* text) {
  return text ? platform::EncodeUtf8(text, std::char_traits<char16_t>::length(text)) : "";
}

}  // namespace

// What the library and its objects share. The lock guards the plain members; the atomics below
// them can be read and counted up without it.
struct InProcessBaseLibrary::State {
  mutable std::mutex lock;
  InProcessBaseOptions options;
  std::u16string configDirectory;
  std::vector<KeptLogMessage> messages;
  LogOutputSetup setup;
  // Read on every write and allocation without the lock, so that a
  // benchmark measures the logger rather than this library.
  std::atomic<bool> keepMessages{true};
  // Like keepMessages, a copy of the option of the same name, refreshed by SetOptions.
  std::atomic<vyk::HResult> writeLogResult{vyk::kS_OK};
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> frees{0};
  std::atomic<uint32_t> lastAllocationSize{0};
};

// Holds the four objects by value, so every pointer handed out points into this one and is valid
// until the library is destroyed.
class InProcessBaseLibrary::Objects {
 public:
  explicit Objects(State& state) : logOutput(state), allocator(state), pathProvider(state) {}

  // Keeps the messages and, for each setup call, a count and the latest value, so repeated calls
  // show in the count while earlier values are overwritten.
  class KeepingLogOutput final : public ProcessObject<ILogOutput> {
   public:
    explicit KeepingLogOutput(State& state) : state_(state) {}
    vyk::HResult VYK_STDCALL SetModuleName(const char16_t* name, int32_t flags) override {
      std::lock_guard<std::mutex> guard(state_.lock);
      ++state_.setup.setModuleNameCalls;
      state_.setup.moduleName = Utf8(name);
      state_.setup.moduleFlags = flags;
      return vyk::kS_OK;
    }
    vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
    vyk::HResult VYK_STDCALL SetLevel(int32_t threshold) override {
      std::lock_guard<std::mutex> guard(state_.lock);
      ++state_.setup.setLevelCalls;
      state_.setup.level = threshold;
      return vyk::kS_OK;
    }
    vyk::HResult VYK_STDCALL SetOption(const char16_t* value) override {
      std::lock_guard<std::mutex> guard(state_.lock);
      ++state_.setup.setOptionCalls;
      state_.setup.option = Utf8(value);
      return vyk::kS_OK;
    }
    vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) override {
      // Tested before the lock is taken, so a write already past this point may still be kept
      // after SetOptions has turned keeping off.
      if (state_.keepMessages) {
        // Converted before locking, to keep the time under the lock short.
        std::string utf8 = Utf8(text);
        std::lock_guard<std::mutex> guard(state_.lock);
        state_.messages.push_back({level, std::move(utf8)});
      }
      // Returned whether or not the message was kept, so a failing log output can be imitated
      // while its messages are still collected.
      return state_.writeLogResult;
    }

   private:
    State& state_;
  };

  class CountingAllocator final : public MemoryAllocatorObject {
   public:
    explicit CountingAllocator(State& state) : state_(state) {}
    void* VYK_STDCALL Alloc(uint32_t size) override {
      // Counted before the request is passed on, so a failed allocation counts too.
      ++state_.allocations;
      state_.lastAllocationSize = size;
      return MemoryAllocatorObject::Alloc(size);
    }
    vyk::HResult VYK_STDCALL Free(void* memory) override {
      // Counts calls, whatever the pointer or the outcome.
      ++state_.frees;
      return MemoryAllocatorObject::Free(memory);
    }

   private:
    State& state_;
  };

  class DirectoryPathProvider final : public ProcessObject<IPathProvider> {
   public:
    explicit DirectoryPathProvider(State& state) : state_(state) {}
    vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }
    const char16_t* VYK_STDCALL GetPath(uint32_t id, int32_t) override {
      // The text stays valid while the directory is not set again.
      std::lock_guard<std::mutex> guard(state_.lock);
      // Any other id yields an empty text rather than null.
      return id == kPathIdLogConfigDirectory ? state_.configDirectory.c_str() : u"";
    }

   private:
    State& state_;
  };

  KeepingLogOutput logOutput;
  CountingAllocator allocator;
  DirectoryPathProvider pathProvider;
  TextConverterObject textConverter;
};

// The objects keep references to the State, so it must exist first; this holds because state_ is
// declared before objects_.
InProcessBaseLibrary::InProcessBaseLibrary() : state_(new State), objects_(new Objects(*state_)) {}

InProcessBaseLibrary::~InProcessBaseLibrary() {
  // The reverse order of construction: the objects refer to the State and must go before it.
  delete objects_;
  delete state_;
}

void InProcessBaseLibrary::SetOptions(const InProcessBaseOptions& options) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->options = options;
  // WriteLog reads only these two copies, never `options`, so a change that skipped them would
  // have no effect on it.
  state_->keepMessages = options.keepMessages;
  state_->writeLogResult = options.writeLogResult;
}

void InProcessBaseLibrary::SetConfigDirectory(std::u16string directory) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->configDirectory = std::move(directory);
}

std::vector<KeptLogMessage> InProcessBaseLibrary::Messages() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Returns a copy, so the caller can read it without the lock and the kept messages remain.
  return state_->messages;
}

std::vector<KeptLogMessage> InProcessBaseLibrary::TakeMessages() {
  std::lock_guard<std::mutex> guard(state_->lock);
  std::vector<KeptLogMessage> taken;
  // Swapped out under the lock: a message written meanwhile lands either in this batch or in the
  // next, never in both.
  taken.swap(state_->messages);
  return taken;
}

LogOutputSetup InProcessBaseLibrary::LogOutputSetupCalls() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->setup;
}

AllocatorStats InProcessBaseLibrary::AllocatorCalls() const {
  // Three separate reads without the lock, so the figures belong together only while no other
  // thread allocates or frees.
  return {state_->allocations, state_->frees, state_->lastAllocationSize};
}

vyk::HResult InProcessBaseLibrary::CreateObject(const vyk::Guid* id, void** out) {
  if (!out || !id) return vyk::kE_INVALIDARG;
  *out = nullptr;
  // Each lookup returns a typed interface pointer that is stored here as void*, so the caller must
  // convert it back to that same interface.
  void* object = nullptr;
  if (vyk::SameGuid(*id, CLSID_LogOutput)) object = FindLogOutput();
  if (vyk::SameGuid(*id, CLSID_MemoryAllocator)) object = FindAllocator();
  if (vyk::SameGuid(*id, CLSID_TextConverter)) object = FindTextConverter();
  if (vyk::SameGuid(*id, CLSID_PathProvider)) object = FindPathProvider();
  // An unknown id and an object switched off in the options get the same answer, and *out is
  // already null by then.
  if (!object) return vyk::kE_NOINTERFACE;
  *out = object;
  return vyk::kS_OK;
}

ILogOutput* InProcessBaseLibrary::FindLogOutput() {
  std::lock_guard<std::mutex> guard(state_->lock);
  const InProcessBaseOptions& options = state_->options;
  // The options count only at lookup: a pointer obtained earlier keeps working after its option is
  // turned off. Both flags are needed, so logOutput = true with moduleBase = false still gives
  // null.
  return options.moduleBase && options.logOutput ? &objects_->logOutput : nullptr;
}

IMemoryAllocator* InProcessBaseLibrary::FindAllocator() {
  std::lock_guard<std::mutex> guard(state_->lock);
  const InProcessBaseOptions& options = state_->options;
  return options.moduleBase && options.allocator ? &objects_->allocator : nullptr;
}

ITextConverter* InProcessBaseLibrary::FindTextConverter() {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->options.textConverter ? &objects_->textConverter : nullptr;
}

IPathProvider* InProcessBaseLibrary::FindPathProvider() {
  std::lock_guard<std::mutex> guard(state_->lock);
  const InProcessBaseOptions& options = state_->options;
  return options.moduleBase && options.pathProvider ? &objects_->pathProvider : nullptr;
}
