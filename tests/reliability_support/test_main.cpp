// The main of the reliability test programs: the fake base library is in
// place before anything logs, converts text or asks for the allocator.
#include <gtest/gtest.h>

#include "tests/support/fake_base_library.h"

int main(int argc, char** argv) {
  test_support::InstallFakeBaseLibrary();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
