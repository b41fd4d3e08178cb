// The pipe session callback: validates each client message, hands its JSON
// to the dispatcher and sends the response back in frames.
#pragma once

#include "abi/ISafePipe.h"
#include "service/object_impl.h"

class BwCtrlPipeIO
    : public ISafePipeSessionCallback,
      public Base::CVYKObjectImpl<BwCtrlPipeIO, Base::empty_locker,
                                  Base::default_object_creator<BwCtrlPipeIO>> {
 public:
  using Interface = ISafePipeSessionCallback;
  static constexpr const vyk::Guid& kInterfaceId = IID_ISafePipeSessionCallback;

  VYK_SMART_UNKNOWN_IMPL()

  void VYK_STDCALL OnClientConnected(ISafePipeSession* session) override;
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override;
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession* session, int32_t error) override;

  virtual ~BwCtrlPipeIO() = default;
};
