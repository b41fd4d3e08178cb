/*
 * Creates and configures one process-wide log output on the first call and hands that same pointer
 * to later callers.
 */
#include "log/log_output_holder.h"

#include <mutex>

#include "log/base_library_links.h"
#include "log/logger_state.h"

namespace {

struct LogOutputHolder {
  ILogOutput* output = nullptr;  // one reference, never released
  int32_t threshold = LOG_LEVEL_DEFAULT;
};

}  // namespace

ILogOutput* LogOutput(int32_t threshold) {
  static std::once_flag once;
  static LogOutputHolder* holder = nullptr;
  std::call_once(once, [threshold] {
    auto* made = new LogOutputHolder;
    made->threshold = threshold;
    made->output = ModuleFactoryRef().Create<ILogOutput>(CLSID_LogOutput);
    if (made->output) {
      made->output->SetModuleName(kModuleLogName, 0);
      made->output->SetLevel(made->threshold);
      made->output->SetOption(u"");
    }
    // Set even when Create gave null, so later calls return null without trying again.
    holder = made;
  });
  return holder->output;
}
