// The rule tests convert text and record log messages through the fake base
// library.
#include <gtest/gtest.h>

#include "tests/support/fake_base_library.h"

int main(int argc, char** argv) {
  test_support::InstallFakeBaseLibrary();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
