// "Install", "UnInstall" and "Update": the driver's own life cycle.
#include <string>

#include "driver/os_compatibility.h"
#include "handlers/handlers.h"
#include "log/logger.h"
#include "platform/platform.h"

namespace handlers {

namespace {

void LogServiceAccount() {
  std::u16string name;
  if (platform::UserName(&name)) {
    LOG_TRACE(u"GetUserName %s", name);
  } else {
    LOG_TRACE(u"GetUserName failed, LastError(%x).", platform::LastError());
  }
}

}  // namespace

vyk::HResult Install(const Request& request, AnswerBlock*) {
  if (!CheckOsCompatibility()) return vyk::kE_NOTIMPL;
  LogServiceAccount();
  vyk::HResult result = request.driver->Install();
  if (result == vyk::kS_OK) return vyk::kS_OK;
  uint32_t error = platform::LastError();
  LOG_TRACE(u"<===NetFilterSvc::Install pNFCtrl->Install return(%x), LastError(%x).", result,
            error);
  return result;
}

vyk::HResult UnInstall(const Request& request, AnswerBlock*) {
  vyk::HResult result = request.driver->UnInstall(1);
  if (result == vyk::kS_OK) return vyk::kS_OK;
  uint32_t error = platform::LastError();
  LOG_TRACE(u"<===NetFilterSvc::UnInstall pNFCtrl->UnInstall return(%x), LastError(%x).", result,
            error);
  return result;
}

vyk::HResult Update(const Request& request, AnswerBlock*) {
  vyk::HResult result = request.driver->Update();
  if (result == vyk::kS_OK) return vyk::kS_OK;
  uint32_t error = platform::LastError();
  LOG_TRACE(u"update nf error:%u,last error:%u\n", static_cast<uint32_t>(result), error);
  return result;
}

}  // namespace handlers
