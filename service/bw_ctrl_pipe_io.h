// The pipe session callback: validates each client message, hands its JSON
// to the dispatcher and sends the response back in frames.
#pragma once

#include "abi/ISafePipe.h"
#include "abi/process_object.h"

class BwCtrlPipeIO : public ProcessObject<ISafePipeSessionCallback, BwCtrlPipeIO> {
 public:
  static constexpr const vyk::Guid& kInterfaceId = IID_ISafePipeSessionCallback;

  void VYK_STDCALL OnClientConnected(ISafePipeSession* session) override;
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override;
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession* session, int32_t error) override;

  virtual ~BwCtrlPipeIO() = default;
};
