// The base library port: a scoped binding takes the loggers' writes and gives
// them back, and no write changes the thread's last error, whatever the
// library's objects do to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "abi/process_object.h"
#include "base_library/base_library_port.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "tests/support/fake_base_library.h"

namespace {

constexpr uint32_t kLibraryError = 1168;  // ERROR_NOT_FOUND, as a failed lookup leaves it
constexpr uint32_t kCallerError = 31;

// Every object of this library changes the thread's last error when used.
class ErrorChangingLibrary final : public BaseLibraryPort {
 private:
  class Output final : public ProcessObject<ILogOutput> {
   public:
    vyk::HResult VYK_STDCALL SetModuleName(const char16_t*, int32_t) override { return Changed(); }
    vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
    vyk::HResult VYK_STDCALL SetLevel(int32_t) override { return Changed(); }
    vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return Changed(); }
    vyk::HResult VYK_STDCALL WriteLog(const char16_t*, int32_t) override { return Changed(); }
  };
  class Allocator final : public ProcessObject<IMemoryAllocator> {
   public:
    void* VYK_STDCALL Alloc(uint32_t size) override {
      Changed();
      return std::malloc(size);
    }
    vyk::HResult VYK_STDCALL Free(void* memory) override {
      std::free(memory);
      return Changed();
    }
  };
  static vyk::HResult Changed() {
    platform::SetLastError(kLibraryError);
    return vyk::kS_OK;
  }

  ILogOutput* FindLogOutput() override {
    Changed();
    return &output_;
  }
  IMemoryAllocator* FindAllocator() override {
    Changed();
    return &allocator_;
  }
  ITextConverter* FindTextConverter() override {
    Changed();
    return nullptr;
  }
  IPathProvider* FindPathProvider() override {
    Changed();
    return nullptr;
  }

  Output output_;
  Allocator allocator_;
};

// The loggers read their settings once, through the binding of their first
// use: it must be the program's, as in the other tests of this program.
class BaseLibraryPortTest : public testing::Test {
 protected:
  void SetUp() override {
    GetTraceLogger();
    GetErrorLogger();
  }
};

TEST_F(BaseLibraryPortTest, AScopedBindingTakesTheWritesUntilItEnds) {
  test_support::ClearLoggedMessages();
  {
    InProcessBaseLibrary own;
    ScopedBaseLibraryBinding binding(own);
    EXPECT_TRUE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"to the scoped binding\n"));
    ASSERT_EQ(own.Messages().size(), 1u);
    EXPECT_EQ(own.Messages()[0].text, "to the scoped binding\n");
    // Its own log output, set up by its own first writer.
    EXPECT_EQ(own.LogOutputSetupCalls().setModuleNameCalls, 1);
    EXPECT_EQ(own.AllocatorCalls().allocations, own.AllocatorCalls().frees);
  }
  EXPECT_TRUE(GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"to the program's binding\n"));
  EXPECT_TRUE(test_support::ContainsMessage("to the program's binding"));
  EXPECT_FALSE(test_support::ContainsMessage("to the scoped binding"));
}

struct Write {
  const char* name;
  bool (*write)();
};

const Write kWrites[] = {
    {"wide", [] { return GetErrorLogger().WriteW(LOG_LEVEL_ERROR, u"%u wide %s\n", 1u, u"x"); }},
    {"narrow", [] { return GetErrorLogger().WriteA(LOG_LEVEL_ERROR, "%u narrow %s\n", 2u, "x"); }},
};

class LastErrorAcrossWrites : public BaseLibraryPortTest,
                              public testing::WithParamInterface<Write> {};

TEST_P(LastErrorAcrossWrites, IsAsTheCallerLeftIt) {
  ErrorChangingLibrary library;
  ScopedBaseLibraryBinding binding(library);
  for (int round = 0; round < 2; ++round) {  // the first write finds the objects
    platform::SetLastError(kCallerError);
    EXPECT_TRUE(GetParam().write());
    EXPECT_EQ(platform::LastError(), kCallerError) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, LastErrorAcrossWrites, testing::ValuesIn(kWrites),
                         [](const testing::TestParamInfo<Write>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
