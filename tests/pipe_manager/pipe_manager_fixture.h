#pragma once
// A pipe manager serving one uniquely named pipe with the test's callback,
// closed and released when the test ends.

#include <gtest/gtest.h>

#include <string>

#include "standins/vykbase/safe_pipe_manager.h"
#include "tests/pipe_manager/pipe_test_client.h"

template <typename Callback>
class PipeManagerFixture : public ::testing::Test {
 protected:
  void Open(const wchar_t* test, size_t maxMessageSize = pipe_wire::kMaxMessageSize,
            const PipeLimits& limits = PipeLimitsFromEnvironment()) {
    manager_ = new SafePipeManager(maxMessageSize, limits);
    name_ = UniquePipeName(test);
    ASSERT_GE(manager_->CreatePipeSession(U16(), &callback_, 1), 0);
  }
  void TearDown() override {
    if (manager_ != nullptr) {
      manager_->ClosePipeSession(U16());
      manager_->Release();
    }
  }
  const char16_t* U16() const { return reinterpret_cast<const char16_t*>(name_.c_str()); }

  SafePipeManager* manager_ = nullptr;
  std::wstring name_;
  Callback callback_;
};
