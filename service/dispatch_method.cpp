#include "service/dispatch_method.h"

#include <string>

#include "log/logger.h"
#include "service/install_interval_gate.h"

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
  return handlers::RunHandler(command.request, command.findDriver, response.Answer());
}
