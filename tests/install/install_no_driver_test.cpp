// Without the driver I/O library every method fails at once: the dispatcher
// answers for the missing driver object before any handler runs. A program
// of its own, since the driver controller keeps the first object it creates.
#include <gtest/gtest.h>

#include "json/json.h"
#include "service/dispatch_method.h"
#include "tests/support/service_calls.h"

TEST(InstallHandlersWithoutDriver, EveryHandlerGivesEFail) {
  for (const char* method : {"Install", "UnInstall", "Update"}) {
    SCOPED_TRACE(method);
    rapidjson::Document document;
    document.Parse(
        (std::string(R"({"root":{"NetFilterCtrl":{"Call":{"Method":")") + method + "\"}}}}")
            .c_str());
    ResponseText response;
    EXPECT_EQ(DispatchMethod(method, document, nullptr, response), vyk::kE_FAIL);
  }
}
