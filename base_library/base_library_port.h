// The one way into the maker's base library for the layers above: the log
// output, the text converter, the allocator and the path provider.
//
// A binding says how each object is found; the port keeps what the product
// asks for once (the log output, set up by its first writer, the allocator
// and the converter) for as long as the binding is bound, so that a binding
// decides only where the objects come from, never how they are used. The
// product's binding (DefaultBaseLibrary) is bound unless a program binds its
// own with ScopedBaseLibraryBinding.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "abi/IBaseLibrary.h"

// The name under which this module logs, given to the log output.
inline constexpr char16_t kModuleLogName[] = u"module.vyknfdrvctrlsrv";

class BaseLibraryPort {
 public:
  BaseLibraryPort() = default;
  BaseLibraryPort(const BaseLibraryPort&) = delete;
  BaseLibraryPort& operator=(const BaseLibraryPort&) = delete;

  // The log output, made at the first call with the threshold of the logger
  // that writes then; null (for good) when the binding gave none.
  ILogOutput* LogOutput(int32_t threshold);
  // Asked for once; an allocator or converter missing then stays missing.
  IMemoryAllocator* Allocator();
  ITextConverter* TextConverter();
  // A path provider of its own for each call (the caller releases it), or
  // null.
  IPathProvider* NewPathProvider() { return FindPathProvider(); }

 protected:
  virtual ~BaseLibraryPort() = default;

  // How the binding finds each object: one reference handed over, or null.
  virtual ILogOutput* FindLogOutput() = 0;
  virtual IMemoryAllocator* FindAllocator() = 0;
  virtual ITextConverter* FindTextConverter() = 0;
  virtual IPathProvider* FindPathProvider() = 0;

 private:
  std::once_flag logOutputMade_;
  ILogOutput* logOutput_ = nullptr;  // one reference, never released
  std::once_flag allocatorFound_;
  IMemoryAllocator* allocator_ = nullptr;
  std::once_flag converterFound_;
  ITextConverter* converter_ = nullptr;
};

// The binding in use: the one bound last, else the product's own.
BaseLibraryPort& BoundBaseLibrary();

// Binds `binding` for its lifetime and then binds again what was bound
// before. The binding must outlive the scope and every use of its objects.
class ScopedBaseLibraryBinding {
 public:
  explicit ScopedBaseLibraryBinding(BaseLibraryPort& binding);
  ~ScopedBaseLibraryBinding();
  ScopedBaseLibraryBinding(const ScopedBaseLibraryBinding&) = delete;
  ScopedBaseLibraryBinding& operator=(const ScopedBaseLibraryBinding&) = delete;

 private:
  BaseLibraryPort* previous_;
};
