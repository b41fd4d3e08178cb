/*
 * Keeps one packed rule set in memory and gives it back byte for byte. Setting and adjusting both
 * end in Keep, the two reads in HandOut, and these share rules_ under lock_, so a read does not
 * meet a half-written set. Module names are ignored: a read returns whatever was written last. The
 * factory gives out one object for the whole process, so rules stored through one pointer are seen
 * through another.
 */
#include "bench/rules/copying_driver.h"

#include <cstring>

namespace bench {

vyk::HResult CopyingDriver::QueryInterface(const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr) return vyk::kE_INVALIDARG;
  if (!vyk::SameGuid(*id, IID_ISmartUnknown) && !vyk::SameGuid(*id, CLSID_NfDrvCtrl))
    return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(this);
  return vyk::kS_OK;
}

vyk::HResult CopyingDriver::GetVersion(uint64_t* version) {
  if (version == nullptr) return vyk::kE_INVALIDARG;
  *version = 0;
  return vyk::kS_OK;
}

vyk::HResult CopyingDriver::QueryStatus(int32_t* status) {
  if (status == nullptr) return vyk::kE_INVALIDARG;
  *status = 0;
  return vyk::kS_OK;
}

vyk::HResult CopyingDriver::GetSuper(SuperAddressSet* set) {
  if (set == nullptr) return vyk::kE_INVALIDARG;
  *set = SuperAddressSet{};
  return vyk::kS_OK;
}

vyk::HResult CopyingDriver::SetFilterRules(const void* packed, uint32_t size, const char16_t*) {
  return Keep(packed, size);
}

vyk::HResult CopyingDriver::AdjustFilterRules(const void* packed, uint32_t size, uint32_t,
                                              uint32_t) {
  return Keep(packed, size);
}

vyk::HResult CopyingDriver::GetFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                           const char16_t*) {
  return HandOut(buffer, size, count);
}

vyk::HResult CopyingDriver::GetCachedFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                                 const char16_t*, uint32_t) {
  return HandOut(buffer, size, count);
}

// The room stays from one set to the next, as a driver's own area would.
vyk::HResult CopyingDriver::Keep(const void* packed, uint32_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto* bytes = static_cast<const uint8_t*>(packed);
  // A null `packed` leaves an empty set whatever `size` says.
  rules_.assign(bytes, bytes + (packed != nullptr ? size : 0));
  return vyk::kS_OK;
}

vyk::HResult CopyingDriver::HandOut(void* buffer, uint32_t size, uint32_t* count) {
  if (buffer == nullptr || count == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  *count = static_cast<uint32_t>(rules_.size());
  // The count is in bytes and is set before this test, so a caller with too small a buffer learns
  // the size it needs: with 300 bytes kept and room for 100 it gets 300 and no data.
  if (rules_.size() > size) return vyk::kE_INSUFFICIENT_BUFFER;
  // An empty vector may give a null data(), which memcpy must not get even for zero bytes.
  if (!rules_.empty()) std::memcpy(buffer, rules_.data(), rules_.size());
  return vyk::kS_OK;
}

CopyingDriver& InProcessCopyingDriver() {
  // Never deleted, so pointers handed out stay valid until the process ends, whatever their
  // holders do with AddRef and Release.
  static auto* driver = new CopyingDriver;
  return *driver;
}

vyk::HResult VYK_STDCALL CreateCopyingDriver(const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr) return vyk::kE_INVALIDARG;
  if (!vyk::SameGuid(*id, CLSID_NfDrvCtrl)) return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(&InProcessCopyingDriver());
  return vyk::kS_OK;
}

}  // namespace bench
