// "Install", "UnInstall" and "Update": the driver's own life cycle.
#include <string>

#include "driver/os_compatibility.h"
#include "handlers/handlers.h"
#include "log/logger.h"
#include "platform/platform.h"

namespace handlers {

namespace {

// The name is only logged: a failed lookup is logged with its error and does not stop the install.
void LogServiceAccount() {
  std::u16string name;
  if (platform::UserName(&name)) {
    LOG_TRACE(u"GetUserName %s", name);
  } else {
    LOG_TRACE(u"GetUserName failed, LastError(%x).", platform::LastError());
  }
}

// Anything but S_OK is a refusal, told with the last error of the call.
Outcome Refused(vyk::HResult result) {
  if (result == vyk::kS_OK) return vyk::kS_OK;
  return {result, FailureReason::kDriverRefused, platform::LastError()};
}

}  // namespace

Outcome Install(const Request& request, AnswerBlock*) {
  if (!CheckOsCompatibility()) return vyk::kE_NOTIMPL;
  LogServiceAccount();
  return Refused(request.driver->Install());
}

Outcome UnInstall(const Request& request, AnswerBlock*) {
  return Refused(request.driver->UnInstall(1));
}

Outcome Update(const Request& request, AnswerBlock*) { return Refused(request.driver->Update()); }

}  // namespace handlers
