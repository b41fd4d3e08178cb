/*
 * Keeps a map from pipe name to running server, so that one reference-counted object can open and
 * close pipes independently. Creating a session starts a server and enters it in the map under the
 * lock; closing takes it out under the same lock and stops it afterwards. Servers still in the map
 * when the last reference goes are destroyed with the manager.
 */
#include "standins/vykbase/safe_pipe_manager.h"

#include <exception>

#include "standins/vykbase/pipe_server.h"

namespace {

std::wstring WideName(const char16_t* name) {
  return std::wstring(reinterpret_cast<const wchar_t*>(name));
}

}  // namespace

SafePipeManager::SafePipeManager(size_t maxMessageSize, PipeLimits limits)
    : maxMessageSize_(maxMessageSize), limits_(limits) {}
SafePipeManager::~SafePipeManager() = default;  // each server stops as it goes

uint32_t VYK_STDCALL SafePipeManager::AddRef() { return ++references_; }

// The count is kept in a local because no member may be touched after the delete.
uint32_t VYK_STDCALL SafePipeManager::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

vyk::HResult VYK_STDCALL SafePipeManager::QueryInterface(const vyk::Guid* id, void** out) {
  if (!vyk::SameGuid(*id, IID_ISmartUnknown) && !vyk::SameGuid(*id, CLSID_SafePipeManager)) {
    return vyk::kE_NOINTERFACE;
  }
  AddRef();
  *out = static_cast<ISafePipeManager*>(this);
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL SafePipeManager::CreatePipeSession(const char16_t* name,
                                                            ISafePipeSessionCallback* callback,
                                                            int32_t) {
  if (name == nullptr || *name == u'\0' || callback == nullptr) return vyk::kE_INVALIDARG;
  const std::wstring wide = WideName(name);
  // Held until the server is in the map, so two calls for one name cannot both pass the check
  // below.
  const SlimGuard guard(lock_);
  if (servers_.count(wide) != 0) return vyk::kE_FAIL;
  try {
    auto server = std::make_unique<PipeServer>(wide, callback, maxMessageSize_, limits_);
    const vyk::HResult started = server->Start();
    if (vyk::Failed(started)) return started;
    servers_.emplace(wide, std::move(server));
  } catch (const std::exception&) {
    return vyk::kE_OUTOFMEMORY;
  }
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL SafePipeManager::ClosePipeSession(const char16_t* name) {
  if (name == nullptr) return vyk::kE_INVALIDARG;
  std::unique_ptr<PipeServer> server;
  {
    const SlimGuard guard(lock_);
    const auto found = servers_.find(WideName(name));
    if (found == servers_.end()) return vyk::kS_FALSE;
    server = std::move(found->second);
    servers_.erase(found);
  }
  // Runs without the lock: stopping waits for running callbacks, and other sessions can be created
  // or closed meanwhile.
  server->Stop();
  return vyk::kS_OK;
}

ISafePipeManager* NewSafePipeManager() { return new SafePipeManager; }
