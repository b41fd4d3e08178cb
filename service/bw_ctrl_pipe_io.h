// The pipe session callback: validates each client message, hands its JSON
// to the dispatcher and sends the response back in frames.
#pragma once

#include "abi/ISafePipe.h"
#include "abi/process_object.h"
#include "service/command_json.h"

class BwCtrlPipeIO : public ProcessObject<ISafePipeSessionCallback, BwCtrlPipeIO> {
 public:
  static constexpr const vyk::Guid& kInterfaceId = IID_ISafePipeSessionCallback;

  // Driver calls of the requests find the driver I/O object through
  // `findDriver`; by default the driver controller's (driver/nf_drv_ctrl.h).
  explicit BwCtrlPipeIO(DriverSource findDriver = ControllerDriver) : findDriver_(findDriver) {}

  // The driver controller's object, loaded on first success.
  static INfDrvCtrl* ControllerDriver();

  void VYK_STDCALL OnClientConnected(ISafePipeSession* session) override;
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override;
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession* session, int32_t error) override;

  virtual ~BwCtrlPipeIO() = default;

 private:
  DriverSource findDriver_;
};
