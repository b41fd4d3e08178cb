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

}  // namespace

// The compatibility check comes first, so an unsupported system gets kE_NOTIMPL before the driver
// object is called.
vyk::HResult Install(INfDrvCtrl* driver, const rapidjson::Value& call, StreamedRules* rules,
                     char** text) {
  if (!CheckOsCompatibility()) return vyk::kE_NOTIMPL;
  LogServiceAccount();
  vyk::HResult result = driver->Install();
  // Only kS_OK returns without a log line: another success code, such as kS_FALSE, is logged like
  // a failure and passed on unchanged.
  if (result == vyk::kS_OK) return vyk::kS_OK;
  // Read before logging, since calls made while logging could replace the last error.
  uint32_t error = platform::LastError();
  LOG_TRACE(u"<===NetFilterSvc::Install pNFCtrl->Install return(%x), LastError(%x).", result,
            error);
  return result;
}

vyk::HResult UnInstall(INfDrvCtrl* driver, const rapidjson::Value& call, StreamedRules* rules,
                       char** text) {
  vyk::HResult result = driver->UnInstall(1);
  if (result == vyk::kS_OK) return vyk::kS_OK;
  uint32_t error = platform::LastError();
  LOG_TRACE(u"<===NetFilterSvc::UnInstall pNFCtrl->UnInstall return(%x), LastError(%x).", result,
            error);
  return result;
}

vyk::HResult Update(INfDrvCtrl* driver, const rapidjson::Value& call, StreamedRules* rules,
                    char** text) {
  vyk::HResult result = driver->Update();
  if (result == vyk::kS_OK) return vyk::kS_OK;
  uint32_t error = platform::LastError();
  // Both codes are printed as unsigned decimals here, where Install and UnInstall print
  // hexadecimal.
  LOG_TRACE(u"update nf error:%u,last error:%u\n", static_cast<uint32_t>(result), error);
  return result;
}

}  // namespace handlers
