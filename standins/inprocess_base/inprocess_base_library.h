// A base library inside the process itself, bound through the log layer's
// port: the stand-in's text converter and allocator, a log output that keeps
// what it is given, and a path provider that names a directory of the
// caller's choice. vykctl runs the service's own rule code on it, the tests
// and benchmarks bind it in place of the libraries that a host loads.
// Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "abi/IBaseLibrary.h"
#include "base_library/base_library_port.h"

struct InProcessBaseOptions {
  bool allocator = true;
  bool logOutput = true;
  bool textConverter = true;
  bool pathProvider = true;
  // Whether "module.base" is found: without it only the text converter
  // (which the product asks of VykBase.dll itself) is there.
  bool moduleBase = true;
  // Whether the log output keeps the messages (a benchmark's does not).
  bool keepMessages = true;
  // What the log output's WriteLog answers.
  vyk::HResult writeLogResult = vyk::kS_OK;
};

struct KeptLogMessage {
  int32_t level;
  std::string text;  // UTF-8, as written
};

// The calls that set up the log output.
struct LogOutputSetup {
  int setModuleNameCalls = 0;
  std::string moduleName;  // UTF-8
  int32_t moduleFlags = -1;
  int setLevelCalls = 0;
  int32_t level = 0;
  int setOptionCalls = 0;
  std::string option;  // UTF-8
};

struct AllocatorStats {
  uint64_t allocations = 0;
  uint64_t frees = 0;
  uint32_t lastSize = 0;  // bytes asked for by the latest Alloc
};

class InProcessBaseLibrary final : public BaseLibraryPort {
 public:
  InProcessBaseLibrary();
  ~InProcessBaseLibrary() override;

  void SetOptions(const InProcessBaseOptions& options);
  // The directory that the path provider names for the log settings
  // ("dslog.dat"); empty, the default, names none.
  void SetConfigDirectory(std::u16string directory);

  std::vector<KeptLogMessage> Messages() const;
  std::vector<KeptLogMessage> TakeMessages();
  LogOutputSetup LogOutputSetupCalls() const;
  AllocatorStats AllocatorCalls() const;

  // The library's factory, as its CreateVYKObject answers: for a program
  // that stands the library in as a loaded module.
  vyk::HResult CreateObject(const vyk::Guid* id, void** out);

 private:
  struct State;
  class Objects;

  ILogOutput* FindLogOutput() override;
  IMemoryAllocator* FindAllocator() override;
  ITextConverter* FindTextConverter() override;
  IPathProvider* FindPathProvider() override;

  State* state_;
  Objects* objects_;
};
