// The secure pipe manager of the base library and the callback through which
// it delivers clients' messages.
#pragma once

#include "abi/ISmartUnknown.h"

// Class identifier of the secure pipe manager, made by the "module.base" factory.
// {E4422298-9242-4169-A8FE-50F4478E8E46}
constexpr vyk::Guid CLSID_SafePipeManager = {
    0xE4422298, 0x9242, 0x4169, {0xA8, 0xFE, 0x50, 0xF4, 0x47, 0x8E, 0x8E, 0x46}};

// {95D27F1C-B88C-45BC-A486-B6522B6B9B58}
constexpr vyk::Guid IID_ISafePipeSessionCallback = {
    0x95D27F1C, 0xB88C, 0x45BC, {0xA4, 0x86, 0xB6, 0x52, 0x2B, 0x6B, 0x9B, 0x58}};

// One connected client.
struct ISafePipeSession : ISmartUnknown {
  // Slot 3. Delivers one whole message with its code; true when written.
  virtual bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) = 0;
};

// Asked of a session with QueryInterface, where the manager offers it: the
// client's process, so that the service can share its memory among client
// processes. A manager without it leaves every client unknown.
// {3C9E5B21-7D4A-4F0E-9B6C-2A81D5E4F713}
constexpr vyk::Guid IID_ISafePipeClientProcess = {
    0x3C9E5B21, 0x7D4A, 0x4F0E, {0x9B, 0x6C, 0x2A, 0x81, 0xD5, 0xE4, 0xF7, 0x13}};

struct ISafePipeClientProcess : ISmartUnknown {
  // Slot 3. The process id of the client at the other end; 0 when unknown.
  virtual uint32_t VYK_STDCALL ClientProcess() = 0;
};

// Implemented by the service; called by the manager on its own threads.
struct ISafePipeSessionCallback : ISmartUnknown {
  // Slot 3.
  virtual void VYK_STDCALL OnClientConnected(ISafePipeSession* session) = 0;
  // Slot 4. One call per whole client message, with its exact size.
  virtual void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code,
                                           const void* data, uint32_t size) = 0;
  // Slot 5.
  virtual void VYK_STDCALL OnClientDisconnected(ISafePipeSession* session,
                                                int32_t error) = 0;
};

struct ISafePipeManager : ISmartUnknown {
  // Slot 3. Opens "\\.\pipe\" + name; non-negative once clients are accepted.
  virtual vyk::HResult VYK_STDCALL CreatePipeSession(const char16_t* name,
                                                     ISafePipeSessionCallback* callback,
                                                     int32_t mode) = 0;
  // Slot 4. Not used by the service.
  virtual vyk::HResult VYK_STDCALL Reserved4() = 0;
  // Slot 5. Stops serving the pipe of that name; returns once no callback runs.
  virtual vyk::HResult VYK_STDCALL ClosePipeSession(const char16_t* name) = 0;
};
