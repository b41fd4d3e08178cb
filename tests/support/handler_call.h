// Calls a handler as the dispatcher does once it holds the driver I/O
// object (handlers::RunHandler, which also catches what it throws): the
// controller's object, the call, the handler's own table row, no rules read
// beforehand. A case without a driver object goes through
// DispatchMethod, which answers for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/nf_drv_ctrl.h"
#include "handlers/handlers.h"
#include "platform/request_blocks.h"

namespace test_support {

// The call of a handler that reads nothing from it.
inline const rapidjson::Value& EmptyCall() {
  static const rapidjson::Value call(rapidjson::kObjectType);
  return call;
}

inline INfDrvCtrl* GetDriver() { return GetNfDrvCtrl(); }

// The table row of the handler.
inline const handlers::Method* RowOf(handlers::Handler handler) {
  size_t count = 0;
  const handlers::Method* rows = handlers::MethodTable(&count);
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].handler == handler) return &rows[i];
  }
  ADD_FAILURE() << "a handler without a row of the method table";
  return nullptr;
}

// *text receives the block the handler answered with, for the caller to give
// back (platform::ReleaseBlock).
inline vyk::HResult CallHandler(handlers::Handler handler, const rapidjson::Value& call,
                                char** text) {
  handlers::Request request;
  request.call = &call;
  request.method = RowOf(handler);
  request.driver = GetNfDrvCtrl();
  if (request.driver == nullptr || request.method == nullptr) {
    ADD_FAILURE() << "no driver I/O object";
    return vyk::kE_FAIL;  // the failure above fails the test
  }
  handlers::AnswerBlock answer;
  const vyk::HResult result = handlers::RunHandler(request, &GetDriver, &answer);
  *text = answer.Release();
  return result;
}

// For a handler that answers without text.
inline vyk::HResult CallHandler(handlers::Handler handler,
                                const rapidjson::Value& call = EmptyCall()) {
  char* text = nullptr;
  const vyk::HResult result = CallHandler(handler, call, &text);
  EXPECT_EQ(text, nullptr);
  platform::ReleaseBlock(text);
  return result;
}

// For a handler that reads nothing from the call.
inline vyk::HResult CallHandler(handlers::Handler handler, char** text) {
  return CallHandler(handler, EmptyCall(), text);
}

}  // namespace test_support
