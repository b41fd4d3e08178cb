#include "service/dispatch_method.h"

#include <string>

#include "log/logger.h"
#include "service/install_interval_gate.h"

namespace {

vyk::HResult CallHandler(handlers::Request& request, DriverSource findDriver,
                         ResponseText& response) {
  const handlers::Method& method = *request.method;
  try {
    if (method.callsDriver) {
      request.driver = findDriver != nullptr ? findDriver() : nullptr;
      if (request.driver == nullptr) {
        if (method.noDriverMessage != nullptr) LOG_ERROR(method.noDriverMessage, VYK_LINE);
        return vyk::kE_FAIL;
      }
    }
    return method.handler(request, response.Answer());
  } catch (...) {
    LOG_TRACE(u"%u error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

vyk::HResult DispatchMethod(CommandRequest& command, ResponseText& response) {
  const handlers::Method* method = command.request.method;
  if (method == nullptr) {
    LOG_TRACE_A("===>NetFilterCtrlImp::Method(%s) not found\n", std::string(command.methodName));
    return vyk::kE_NOTIMPL;
  }
  if (method->onceInTwoHours && !ProcessInstallGate().TryPass()) {
    LOG_TRACE(
        u"===>NetFilterSvc::Install interval is less than two hours from last install, "
        u"refuse it");
    return vyk::kE_FAIL;
  }
  return CallHandler(command.request, command.findDriver, response);
}
