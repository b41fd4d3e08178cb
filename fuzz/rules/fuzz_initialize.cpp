// Every rule fuzz target converts text through the fake base library. Its
// dslog.dat sets a level above every message, so that nothing is recorded
// across millions of inputs.
#include "tests/support/fake_base_library.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  test_support::FakeBaseOptions options;
  options.logConfig = std::string("log_level=100\n");
  test_support::InstallFakeBaseLibrary(options);
  return 0;
}
