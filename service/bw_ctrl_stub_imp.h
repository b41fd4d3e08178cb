// The one service object of the process: takes the machine-wide instance
// mutex, opens the command pipe through the base library's secure pipe
// manager and makes sure the driver I/O object exists.
#pragma once

#include <mutex>

#include "abi/IBwCtrlService.h"
#include "abi/ISafePipe.h"
#include "abi/object_ref.h"
#include "abi/process_object.h"
#include "platform/instance_mutex.h"

constexpr char16_t kInstanceMutexName[] = u"Global\\{70FE92D1-4B9E-4054-80D2-B52B66268394}";

class BwCtrlStubImp : public ProcessObject<IBwCtrlService, BwCtrlStubImp> {
 public:
  static constexpr const vyk::Guid& kInterfaceId = IID_IBwCtrlService;

  vyk::HResult VYK_STDCALL Start() override;
  vyk::HResult VYK_STDCALL Stop() override;
  vyk::HResult VYK_STDCALL QueryServiceValue(uint64_t* value) override;

  // Closes the instance mutex handle without releasing the mutex.
  virtual ~BwCtrlStubImp() = default;

 private:
  // False when the mutex exists already or access is denied; else the handle
  // (possibly empty) is in *place.
  static bool CreateInstanceMutex(platform::MutexHandle* place);

  // Under startLock_.
  vyk::HResult TakeInstanceMutex();
  vyk::HResult Initialise();
  vyk::HResult OpenPipe();
  void ReleaseInstanceMutex();

  // Start and Stop each hold it throughout, so that a Stop never meets a
  // Start half done, whatever thread calls it. (The host calls both on one
  // thread: the instance mutex goes back only from the thread that took it.)
  std::mutex startLock_;
  bool initialised_ = false;
  platform::MutexHandle instanceMutex_;
  bool ownsInstanceMutex_ = false;
  ObjectRef<ISafePipeManager> pipeManager_;
  bool pipeOpen_ = false;
};
