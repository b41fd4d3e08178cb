// Without the driver I/O library every handler fails at once. A program of
// its own, since the driver controller keeps the first object it creates.
#include <gtest/gtest.h>

#include "handlers/handlers.h"

TEST(InstallHandlersWithoutDriver, EveryHandlerGivesEFail) {
  EXPECT_EQ(handlers::Install(), vyk::kE_FAIL);
  EXPECT_EQ(handlers::UnInstall(), vyk::kE_FAIL);
  EXPECT_EQ(handlers::Update(), vyk::kE_FAIL);
}
