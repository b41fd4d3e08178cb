#include "service/bw_ctrl_stub_imp.h"

#include "base_library/base_library_links.h"
#include "driver/nf_drv_ctrl.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "protocol/pipe_protocol.h"
#include "service/bw_ctrl_pipe_io.h"

#include <new>

vyk::HResult VYK_STDCALL BwCtrlStubImp::Start() {
  LOG_TRACE(u"==>%u\n", VYK_LINE);
  std::lock_guard<std::mutex> guard(startLock_);
  vyk::HResult result = TakeInstanceMutex();
  if (result == vyk::kS_OK) {
    result = Initialise();
    if (vyk::Failed(result)) ReleaseInstanceMutex();
  }
  LOG_TRACE(u"<==s %u\n", VYK_LINE);
  return result;
}

// A second Start while running finds the mutex existing. The handle that
// the object already owns stays recorded, so that Stop still releases it.
vyk::HResult BwCtrlStubImp::TakeInstanceMutex() {
  platform::MutexHandle created;
  if (!CreateInstanceMutex(&created)) {
    LOG_ERROR(u"%u VYK nf drv ctrl sevice is already running, can not start second instance\n",
              VYK_LINE);
    return vyk::kE_FAIL;
  }
  instanceMutex_ = std::move(created);
  if (!instanceMutex_) {
    LOG_ERROR(u"%u VYK nf drv ctrl service instance mutex create error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
  if (ownsInstanceMutex_) LOG_ERROR(u"%u nf service state is not consist\n", VYK_LINE);
  platform::WaitOutcome wait = platform::WaitForMutex(instanceMutex_, 0);
  if (wait != platform::WaitOutcome::kSignaled && wait != platform::WaitOutcome::kAbandoned) {
    LOG_ERROR(u"%u  VYK nf drv ctrl sevice is already running, can not start second instance:%u\n",
              VYK_LINE, platform::LastError());
    ReleaseInstanceMutex();
    return vyk::kE_FAIL;
  }
  if (ownsInstanceMutex_) LOG_ERROR(u"%u nf service state is not consist\n", VYK_LINE);
  ownsInstanceMutex_ = true;
  return vyk::kS_OK;
}

// A Start after Stop finds the object initialised; the pipe that Stop closed
// is opened again, or the service would run without answering anybody.
vyk::HResult BwCtrlStubImp::Initialise() {
  if (initialised_) {
    LOG_ERROR(u"%u already inited\n", VYK_LINE);
    return pipeOpen_ ? vyk::kS_OK : OpenPipe();
  }
  vyk::HResult result = OpenPipe();
  if (vyk::Failed(result)) return result;
  // Requests find the object again when they call the driver; Start only
  // makes sure that it can be had.
  if (GetNfDrvCtrl() == nullptr) return vyk::kE_FAIL;
  initialised_ = true;
  return vyk::kS_OK;
}

vyk::HResult BwCtrlStubImp::OpenPipe() {
  // A factory that hands out the same manager again hands out a new
  // reference with it: the one held before is released.
  pipeManager_ = ObjectRef<ISafePipeManager>::Adopt(
      ModuleFactoryRef().Create<ISafePipeManager>(CLSID_SafePipeManager));
  if (!pipeManager_) {
    LOG_ERROR(u"%u create safe pipe manager error\n", VYK_LINE);
    return vyk::kE_INSUFFICIENT_BUFFER;
  }
  // No exception may leave Start for the host: an object that cannot be
  // made is a missing callback.
  ISafePipeSessionCallback* callback = nullptr;
  if (BwCtrlPipeIO* io = new (std::nothrow) BwCtrlPipeIO) {
    io->QueryInterface(&IID_ISafePipeSessionCallback, reinterpret_cast<void**>(&callback));
  }
  if (!callback) return vyk::kE_INSUFFICIENT_BUFFER;
  vyk::HResult created = pipeManager_->CreatePipeSession(protocol::kServicePipeName, callback, 1);
  callback->Release();
  if (vyk::Failed(created)) {
    LOG_ERROR(u"%u create pipe session error\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
  pipeOpen_ = true;
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL BwCtrlStubImp::Stop() {
  std::lock_guard<std::mutex> guard(startLock_);
  if (pipeManager_) {
    pipeManager_->ClosePipeSession(protocol::kServicePipeName);
    pipeOpen_ = false;
  }
  ReleaseInstanceMutex();
  return vyk::kS_OK;
}

void BwCtrlStubImp::ReleaseInstanceMutex() {
  if (!instanceMutex_) return;
  // Ownership is given up while the handle is still open, as releasing needs it. A handle whose
  // wait failed is not owned and is just closed.
  if (ownsInstanceMutex_) {
    platform::ReleaseNamedMutex(instanceMutex_);
    ownsInstanceMutex_ = false;
  }
  instanceMutex_.Close();
}

vyk::HResult VYK_STDCALL BwCtrlStubImp::QueryServiceValue(uint64_t* value) {
  *value = 2;
  return vyk::kS_OK;
}

bool BwCtrlStubImp::CreateInstanceMutex(platform::MutexHandle* place) {
  *place = platform::MutexHandle();
  platform::MutexCreation creation = platform::CreateSharedMutex(kInstanceMutexName);
  if (creation.error == platform::kErrorAlreadyExists ||
      creation.error == platform::kErrorAccessDenied) {
    return false;  // the handle, if any, closes with the creation record
  }
  *place = std::move(creation.handle);
  return true;
}
