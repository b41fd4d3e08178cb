// Every rule fuzz target converts text through the fake base library's
// converter, registered before the first input.
#include "fake_text_converter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFakeTextConverter();
  return 0;
}
