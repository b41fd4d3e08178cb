// The log objects of VykBase.dll. The log file is env VYK_LOG_FILE or
// VykHost.log beside the host program; dslog.dat lies in env VYK_CONFIG_DIR
// or the host program's folder, and with the log settings there the size
// limit of the log file (log_rotation.h).
#include "standins/vykbase/file_log_output.h"
#include "standins/vykbase/host_files.h"
#include "standins/vykbase/memory_allocator_object.h"
#include "standins/vykbase/object_makers.h"
#include "standins/vykbase/path_provider_object.h"
#include "standins/vykbase/text_converter_object.h"

namespace {

std::u16string Setting(const char* variable, const std::u16string& fallback) {
  std::u16string value = EnvironmentText(variable);
  return value.empty() ? fallback : value;
}

}  // namespace

ISmartUnknown* MakeTextConverter() {
  static TextConverterObject converter;
  return &converter;
}

ISmartUnknown* MakeLogOutput() {
  static FileLogOutput* output =
      new FileLogOutput(Setting("VYK_LOG_FILE", HostFolder() + u"VykHost.log"),
                        ReadLogRotation(Setting("VYK_CONFIG_DIR", HostFolder())));
  // The output itself outlives the run, since a logger may write while the
  // process ends; the counts of folded failure lines go to the file as the
  // library unloads.
  static const struct CountsAtUnload {
    ~CountsAtUnload() { output->WriteFoldedCounts(); }
  } countsAtUnload;
  return output;
}

ISmartUnknown* MakeMemoryAllocator() {
  static MemoryAllocatorObject allocator;
  return &allocator;
}

ISmartUnknown* MakePathProvider() {
  static PathProviderObject provider(Setting("VYK_CONFIG_DIR", HostFolder()));
  return &provider;
}
