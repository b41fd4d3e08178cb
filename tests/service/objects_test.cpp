/*
 * Checks which identifiers the service object, the pipe callback and the factory answer, and that
 * reference counting never ends an object's life. One table of identifiers is run against both
 * classes, so what one answers is also tried on the other. The factory tests compare raw pointers,
 * because each successful call has to give the one shared service object.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "service/bw_ctrl_pipe_io.h"
#include "service/bw_ctrl_stub_imp.h"
#include "service/service_object.h"

namespace {

// {00000000-0000-0000-C000-000000000046}, the COM root: answered by nobody.
constexpr vyk::Guid kComUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Never dereferenced. An out pointer that still has this value shows that a refused query wrote
// nothing, not even null.
void* const kUntouched = reinterpret_cast<void*>(0x1234);

struct QueryCase {
  const char* name;
  const vyk::Guid* id;
  bool answersService;
  bool answersCallback;
};

const QueryCase kQueryCases[] = {
    {"ISmartUnknown", &IID_ISmartUnknown, true, true},
    {"IBwCtrlService", &IID_IBwCtrlService, true, false},
    {"ISafePipeSessionCallback", &IID_ISafePipeSessionCallback, false, true},
    {"PipeManagerClass", &CLSID_SafePipeManager, false, false},
    {"ComUnknown", &kComUnknown, false, false},
};

// Object::Interface names the interface of the class under test. A caller turns the void pointer
// straight into that interface, so the address handed out has to be the interface's own.
template <class Object>
void ExpectQuery(Object& object, const QueryCase& c, bool answers) {
  SCOPED_TRACE(c.name);
  void* out = kUntouched;
  vyk::HResult hr = object.QueryInterface(c.id, &out);
  if (answers) {
    EXPECT_EQ(hr, vyk::kS_OK);
    EXPECT_EQ(out, static_cast<void*>(static_cast<typename Object::Interface*>(&object)));
    EXPECT_EQ(out, static_cast<void*>(&object));  // the interface is the first base
  } else {
    EXPECT_EQ(hr, vyk::kE_NOINTERFACE);
    EXPECT_EQ(out, kUntouched);
  }
}

TEST(ObjectsTest, QueryInterfaceAnswersEachClassOwnIdentifiers) {
  BwCtrlStubImp service;
  BwCtrlPipeIO callback;
  for (const QueryCase& c : kQueryCases) {
    ExpectQuery(service, c, c.answersService);
    ExpectQuery(callback, c, c.answersCallback);
  }
}

template <class Object>
void ExpectFixedCounts(Object& object) {
  // Five releases without an AddRef: an object that really counted would go past zero and could
  // delete itself, although it lives on the stack here.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(object.Release(), 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(object.AddRef(), 2u);
    EXPECT_EQ(object.Release(), 1u);
    // The next round begins with another AddRef, so two in a row must still give 2 and not 3.
    EXPECT_EQ(object.AddRef(), 2u);
  }
  void* out = nullptr;
  EXPECT_EQ(object.QueryInterface(&IID_ISmartUnknown, &out), vyk::kS_OK);  // still usable
}

TEST(ObjectsTest, AddRefAndReleaseReturnFixedCountsInAnyOrder) {
  BwCtrlStubImp service;
  BwCtrlPipeIO callback;
  ExpectFixedCounts(service);
  ExpectFixedCounts(callback);
  uint64_t value = 0;
  EXPECT_EQ(service.QueryServiceValue(&value), vyk::kS_OK);
  EXPECT_EQ(value, 2u);
}

TEST(FactoryTest, UnknownIdentifiersLeaveTheOutPointerUntouched) {
  // The callback interface is answered by BwCtrlPipeIO but not by the factory, which has the
  // service object alone to offer.
  for (const vyk::Guid* id : {&IID_ISafePipeSessionCallback, &kComUnknown, &CLSID_NfDrvCtrl}) {
    void* out = kUntouched;
    EXPECT_EQ(CreateServiceObject(id, &out), vyk::kE_NOINTERFACE);
    EXPECT_EQ(out, kUntouched);
  }
}

TEST(FactoryTest, BothIdentifiersGiveTheOneServiceObject) {
  void* first = nullptr;
  void* second = nullptr;
  void* root = nullptr;
  ASSERT_EQ(CreateServiceObject(&IID_IBwCtrlService, &first), vyk::kS_OK);
  ASSERT_EQ(CreateServiceObject(&IID_IBwCtrlService, &second), vyk::kS_OK);
  ASSERT_EQ(CreateServiceObject(&IID_ISmartUnknown, &root), vyk::kS_OK);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, root);
  // The cast goes through the interface first, since that is the address the factory stores in the
  // void pointer.
  EXPECT_EQ(first, static_cast<void*>(static_cast<IBwCtrlService*>(ServiceObject())));
}

TEST(FactoryTest, ConcurrentFirstCallersGetTheSameObject) {
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // to its own element.
  std::vector<void*> results(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result] { CreateServiceObject(&IID_IBwCtrlService, &result); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<void*>(results.begin(), results.end()).size(), 1u);
  // Eight nulls would also make a set of one, so the pointer itself is checked too.
  EXPECT_NE(results[0], nullptr);
}

}  // namespace
