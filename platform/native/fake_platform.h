// Controls of the native platform stand-in, for tests and fuzz targets: a
// table of "loaded modules" with their exports, a settable clock and user
// name and a record of what went to the debugger output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

// Registers a module under a file name (found by FindLoadedModule) or a full
// path (found by LoadModule). Replaces an earlier module of that name.
void AddModule(const std::u16string& name, const std::map<std::string, void*>& exports);
void RemoveModule(const std::u16string& name);

// The path that ModuleFilePath(null) reports; default "C:\svc\VykNfDrvCtrlSvc.dll".
void SetOwnModulePath(const std::u16string& path);

// A fixed tick count; std::nullopt returns to the real monotonic clock.
void SetTickCount(std::optional<uint32_t> ticks);

// std::nullopt makes UserName fail with ERROR_ACCESS_DENIED.
void SetUserName(std::optional<std::u16string> name);

// Text sent to the debugger output (wide messages in UTF-8 form).
std::vector<std::string> TakeDebugOutput();

}  // namespace platform::fake
