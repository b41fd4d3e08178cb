// The main of the test programs that use the test binding of the base
// library with its default options: it is in place before anything logs,
// converts text or asks for the allocator. Programs that need no binding, or
// install their own options, use GoogleTest's main or their own.
#include <gtest/gtest.h>

#include "tests/support/fake_base_library.h"

int main(int argc, char** argv) {
  test_support::InstallFakeBaseLibrary();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
