#include "base_library/base_library_port.h"

#include "base_library/default_base_library.h"

namespace {

std::atomic<BaseLibraryPort*> g_bound{nullptr};

}  // namespace

ILogOutput* BaseLibraryPort::LogOutput(int32_t threshold) {
  std::call_once(logOutputMade_, [this, threshold] {
    logOutput_ = FindLogOutput();
    if (logOutput_) {
      logOutput_->SetModuleName(kModuleLogName, 0);
      logOutput_->SetLevel(threshold);
      logOutput_->SetOption(u"");
    }
  });
  return logOutput_;
}

IMemoryAllocator* BaseLibraryPort::Allocator() {
  std::call_once(allocatorFound_, [this] { allocator_ = FindAllocator(); });
  return allocator_;
}

ITextConverter* BaseLibraryPort::TextConverter() {
  std::call_once(converterFound_, [this] { converter_ = FindTextConverter(); });
  return converter_;
}

BaseLibraryPort& BoundBaseLibrary() {
  BaseLibraryPort* bound = g_bound.load(std::memory_order_acquire);
  return bound ? *bound : DefaultBaseLibrary::Instance();
}

ScopedBaseLibraryBinding::ScopedBaseLibraryBinding(BaseLibraryPort& binding)
    : previous_(g_bound.exchange(&binding, std::memory_order_acq_rel)) {}

ScopedBaseLibraryBinding::~ScopedBaseLibraryBinding() {
  g_bound.store(previous_, std::memory_order_release);
}
