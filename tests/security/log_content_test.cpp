// At the default threshold the log holds the service's errors but nothing of
// what clients sent or were sent.
#include <gtest/gtest.h>

#include "tests/reliability_support/callback_exchange.h"
#include "tests/security/security_cases.h"
#include "tests/support/fake_base_library.h"

namespace {

std::vector<std::string> Deliver(const std::string& message, size_t failFromFrame = SIZE_MAX) {
  // The message already holds its request id and final NUL.
  return reliability::Deliver(message.substr(0, 38), message.substr(38, message.size() - 39),
                              failFromFrame);
}

TEST(LogContent, ErrorsAtTheDefaultThresholdCarryNoRequestContent) {
  test_support::FakeBaseOptions options;
  options.logConfig = std::nullopt;  // no dslog.dat: the default threshold
  test_support::InstallFakeBaseLibrary(options);
  reliability::RegisteredDriver().Install();

  for (const security::MarkedRequest& request : security::MarkedRequests()) {
    SCOPED_TRACE(request.name);
    const std::string& m = request.message;
    if (m.back() == '\0' && m.size() >= 39) {
      Deliver(m);
    } else {
      // Delivered as it is: not terminated, or shorter than a request id.
      reliability::Deliver(m, "", SIZE_MAX);
    }
  }
  // The answer to this carries the secret; its sending fails.
  EXPECT_TRUE(Deliver(security::SecretReadBack(), 1).empty());
  EXPECT_NE(Deliver(security::SecretReadBack())[0].find(security::kSecretAddress),
            std::string::npos);

  const std::vector<test_support::LoggedMessage> logged = test_support::LoggedMessages();
  size_t errors = 0;
  for (const test_support::LoggedMessage& message : logged) {
    EXPECT_GE(message.level, 30) << message.text;
    EXPECT_FALSE(security::GivesAway(message.text)) << message.level << " " << message.text;
    ++errors;
  }
  // The failures were logged, without their content.
  EXPECT_GE(errors, security::MarkedRequests().size());
  EXPECT_TRUE(test_support::ContainsMessage("dispatch command"));
  EXPECT_TRUE(test_support::ContainsMessage("write response(<"));
}

}  // namespace
