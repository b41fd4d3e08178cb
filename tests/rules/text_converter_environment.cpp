// Every rule test process converts text through the fake base library's
// converter (where the platform lets tests register one).
#include <gtest/gtest.h>

#include "fake_text_converter.h"

namespace {

class TextConverterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InstallFakeTextConverter(); }
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TextConverterEnvironment);

}  // namespace
