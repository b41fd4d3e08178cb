#include "standins/vykbase/file_log_output.h"
#include "standins/vykbase/object_makers.h"
#include "standins/vykbase/pipe_failure_log.h"
#include "standins/vykbase/safe_pipe_manager.h"

namespace {

// The pipe manager's failure lines go to the library's own log output,
// under the library's own module name.
void ToLogOutput(const wchar_t* text, int32_t level) {
  static_cast<FileLogOutput*>(static_cast<ILogOutput*>(MakeLogOutput()))
      ->WriteLogOf("module.base", reinterpret_cast<const char16_t*>(text), level);
}

}  // namespace

ISmartUnknown* MakeSafePipeManager() {
  SetPipeLogSink(&ToLogOutput);
  return NewSafePipeManager();
}
