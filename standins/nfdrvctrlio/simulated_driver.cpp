#include "standins/nfdrvctrlio/simulated_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "standins/nfdrvctrlio/packed_rules.h"
#include "standins/nfdrvctrlio/state_file.h"

namespace simdriver {

namespace {

constexpr const char* kOperations[] = {"Install",           "UnInstall",
                                       "GetVersion",        "EnableBw",
                                       "QueryStatus",       "SetSuper",
                                       "GetSuper",          "SetDebugLevel",
                                       "SetFilterRules",    "Update",
                                       "GetFilterRules",    "SelectModule",
                                       "AdjustFilterRules", "GetCachedFilterRules"};

constexpr uint64_t kBuildStep = uint64_t{1} << 16;

// Whole values, not bits to combine: AdjustFilterRules refuses 3.
enum AdjustFlags : uint32_t { kReplaceCache = 0, kAppendToCache = 1, kClearCache = 2 };

// The plain values of the state, which the operations other than the rule
// operations change.
struct Settings {
  bool installed;
  uint64_t version;
  int32_t bwSwitch;
  int32_t debugLevel;
  SuperAddressSet super;
};

Settings SettingsOf(const DriverState& state) {
  return {state.installed, state.version, state.bwSwitch, state.debugLevel, state.super};
}

void PutSettings(const Settings& settings, DriverState* state) {
  state->installed = settings.installed;
  state->version = settings.version;
  state->bwSwitch = settings.bwSwitch;
  state->debugLevel = settings.debugLevel;
  state->super = settings.super;
}

}  // namespace

SimulatedDriver::SimulatedDriver(std::u16string statePath) : statePath_(std::move(statePath)) {
  // Entering the names up front lets FailOperation and DelayOperation tell a known operation from
  // a mistyped one by lookup alone.
  for (const char* operation : kOperations) controls_[operation];
  Load();
}

// Gives the failure the caller must return at once, or nothing when the operation may go on. The
// call is counted either way. It takes lock_ itself, so callers must not hold it yet.
std::optional<vyk::HResult> SimulatedDriver::Enter(const char* operation) {
  uint32_t delay = 0;
  std::optional<vyk::HResult> failure;
  {
    std::lock_guard<std::mutex> guard(lock_);
    OperationControls& controls = controls_[operation];
    ++controls.calls;
    delay = controls.delayMilliseconds;
    if (controls.failuresLeft > 0) {
      failure = controls.failure;
      // With 2 failures left, two calls fail and the third goes through; kEveryCall is not counted
      // down and lasts until it is replaced or reset.
      if (controls.failuresLeft != kEveryCall) --controls.failuresLeft;
    }
  }
  // Slept outside the lock, so a delayed call does not hold up other threads.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return failure;
}

template <class Apply>
vyk::HResult SimulatedDriver::Change(const char* operation, const Apply& apply) {
  if (auto failure = Enter(operation)) return *failure;
  std::lock_guard<std::mutex> guard(lock_);
  // These operations change the plain values only: a copy of them is what
  // is put back when the change cannot be stored.
  const Settings before = SettingsOf(state_);
  const vyk::HResult hr = apply();
  if (hr == vyk::kS_OK && !Save()) {
    PutSettings(before, &state_);
    return kNotStored;
  }
  return hr;
}

vyk::HResult SimulatedDriver::Install() {
  return Change("Install", [&] {
    // A repeated Install succeeds but keeps the version, so it does not undo an earlier Update.
    if (!state_.installed) {
      state_.installed = true;
      state_.version = kInstalledVersion;
    }
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::UnInstall(int32_t mode) {
  return Change("UnInstall", [&] {
    if (mode != 1) return vyk::kE_INVALIDARG;
    // Nothing changes here, and S_FALSE also keeps Change from rewriting the file. A real
    // uninstall clears flag and version only; rule sets and caches stay.
    if (!state_.installed) return vyk::kS_FALSE;
    state_.installed = false;
    state_.version = 0;
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::Update() {
  return Change("Update", [&] {
    if (!state_.installed) return vyk::kE_FAIL;
    // Adds 0x10000, so the low 16 bits stay as they are: 0x20005 becomes 0x30005.
    state_.version += kBuildStep;
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::GetVersion(uint64_t* version) {
  if (auto failure = Enter("GetVersion")) return *failure;
  // Tested after Enter, so a call with a null pointer is still counted, and a failure set by a
  // test wins over E_INVALIDARG.
  if (version == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  *version = state_.installed ? state_.version : 0;
  return state_.installed ? vyk::kS_OK : vyk::kS_FALSE;
}

vyk::HResult SimulatedDriver::EnableBw(int32_t enable) {
  return Change("EnableBw", [&] {
    state_.bwSwitch = enable;
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::QueryStatus(int32_t* status) {
  if (auto failure = Enter("QueryStatus")) return *failure;
  if (status == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  // A forced status is answered with S_OK whether or not the driver is installed.
  if (forcedStatus_) {
    *status = *forcedStatus_;
    return vyk::kS_OK;
  }
  *status = state_.installed ? 1 : 0;
  return state_.installed ? vyk::kS_OK : vyk::kS_FALSE;
}

vyk::HResult SimulatedDriver::SetSuper(const SuperAddressSet* set) {
  return Change("SetSuper", [&] {
    if (set == nullptr) return vyk::kE_INVALIDARG;
    state_.super = *set;
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::GetSuper(SuperAddressSet* set) {
  if (auto failure = Enter("GetSuper")) return *failure;
  if (set == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  *set = state_.super;
  return vyk::kS_OK;
}

vyk::HResult SimulatedDriver::SetDebugLevel(int32_t level) {
  return Change("SetDebugLevel", [&] {
    state_.debugLevel = level;
    return vyk::kS_OK;
  });
}

vyk::HResult SimulatedDriver::SetFilterRules(const void* packed, uint32_t size,
                                             const char16_t* module) {
  if (auto failure = Enter("SetFilterRules")) return *failure;
  if (module == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  if (packed == nullptr && size == 0) return Remove(&state_.ruleSets, std::u16string(module));
  const auto* bytes = static_cast<const uint8_t*>(packed);
  if (!ReadsBackCleanly(bytes, size)) return vyk::kE_INVALIDARG;
  return Replace(&state_.ruleSets, std::u16string(module), Bytes(bytes, bytes + size));
}

template <class Map>
vyk::HResult SimulatedDriver::Replace(Map* map, typename Map::key_type key,
                                      typename Map::mapped_type value) {
  // The new value is made before anything changes; swapped in, the old one
  // is at hand to be swapped back, which cannot fail.
  auto [entry, inserted] = map->try_emplace(std::move(key));
  entry->second.swap(value);
  if (Save()) return vyk::kS_OK;
  if (inserted) {
    map->erase(entry);
  } else {
    entry->second.swap(value);
  }
  return kNotStored;
}

template <class Map>
vyk::HResult SimulatedDriver::Remove(Map* map, const typename Map::key_type& key) {
  auto entry = map->find(key);
  if (entry == map->end()) return Save() ? vyk::kS_OK : kNotStored;
  // Taken out as a node, it goes back without allocating.
  auto node = map->extract(entry);
  if (Save()) return vyk::kS_OK;
  map->insert(std::move(node));
  return kNotStored;
}

// Callers hold lock_ and have checked buffer and count for null. The operation name selects the
// controls that may replace the bytes or the count.
vyk::HResult SimulatedDriver::HandOut(const char* operation, const Bytes& set, void* buffer,
                                      uint32_t size, uint32_t* count) {
  const OperationControls& controls = controls_[operation];
  if (controls.returnedBytes) {
    const Bytes& answer = *controls.returnedBytes;
    const auto needed = static_cast<uint32_t>(answer.size());
    *count = controls.reportedCount.value_or(needed);
    // A test's bytes are cut to the buffer without an error: 100 bytes for a 60-byte buffer copy
    // 60, while count says 100 unless that is overridden too.
    if (!answer.empty()) std::memcpy(buffer, answer.data(), std::min(needed, size));
    return vyk::kS_OK;
  }
  // The set is placed where it lands, in the caller's buffer: a set that
  // does not split goes out as stored.
  const auto needed = static_cast<uint32_t>(set.size());
  *count = controls.reportedCount.value_or(needed);
  // The count is already written, so a caller with too small a buffer learns the size to ask for.
  if (needed > size) return vyk::kE_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, set.data(), needed);
  // Only the caller's copy is rewritten; the stored set keeps the addresses it came with.
  PlacePackedSet(static_cast<uint8_t*>(buffer), needed, PackedAddress(buffer));
  return vyk::kS_OK;
}

vyk::HResult SimulatedDriver::GetFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                             const char16_t* module) {
  if (auto failure = Enter("GetFilterRules")) return *failure;
  if (buffer == nullptr || count == nullptr || module == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  const auto stored = state_.ruleSets.find(module);
  if (stored != state_.ruleSets.end())
    return HandOut("GetFilterRules", stored->second, buffer, size, count);
  return HandOut("GetFilterRules", JoinPackedRules({}, 0), buffer, size, count);
}

vyk::HResult SimulatedDriver::SelectModule(const char16_t* module) {
  if (auto failure = Enter("SelectModule")) return *failure;
  if (module == nullptr) return vyk::kE_INVALIDARG;
  std::u16string name(module);
  std::lock_guard<std::mutex> guard(lock_);
  selectedModules_[std::this_thread::get_id()].swap(name);
  return vyk::kS_OK;
}

vyk::HResult SimulatedDriver::AdjustFilterRules(const void* packed, uint32_t size,
                                                uint32_t ruleType, uint32_t flags) {
  if (auto failure = Enter("AdjustFilterRules")) return *failure;
  if (flags != kReplaceCache && flags != kAppendToCache && flags != kClearCache)
    return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  auto selected = selectedModules_.find(std::this_thread::get_id());
  if (selected == selectedModules_.end()) return vyk::kE_FAIL;
  std::pair<std::u16string, uint32_t> key{selected->second, ruleType};
  if (flags == kClearCache) return Remove(&state_.cachedRules, key);
  const auto* bytes = static_cast<const uint8_t*>(packed);
  auto rules = SplitPackedSet(bytes, size);
  if (!rules || !ReadsBackCleanly(bytes, size)) return vyk::kE_INVALIDARG;
  std::vector<Bytes> cached;
  auto current = state_.cachedRules.find(key);
  if (flags == kAppendToCache && current != state_.cachedRules.end()) cached = current->second;
  cached.insert(cached.end(), std::make_move_iterator(rules->begin()),
                std::make_move_iterator(rules->end()));
  return Replace(&state_.cachedRules, std::move(key), std::move(cached));
}

vyk::HResult SimulatedDriver::GetCachedFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                                   const char16_t* module, uint32_t ruleType) {
  if (auto failure = Enter("GetCachedFilterRules")) return *failure;
  if (buffer == nullptr || count == nullptr || module == nullptr) return vyk::kE_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  auto cached = state_.cachedRules.find({module, ruleType});
  // Address 0 is only provisional, as HandOut places the set again where it lands.
  const Bytes set = cached == state_.cachedRules.end() ? JoinPackedRules({}, 0)
                                                       : JoinPackedRules(cached->second, 0);
  return HandOut("GetCachedFilterRules", set, buffer, size, count);
}

bool SimulatedDriver::FailOperation(const std::string& operation, vyk::HResult result,
                                    uint32_t times) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = controls_.find(operation);
  if (it == controls_.end()) return false;
  it->second.failure = result;
  // A result of S_OK disarms the failure, whatever times says.
  it->second.failuresLeft = result == vyk::kS_OK ? 0 : times;
  return true;
}

bool SimulatedDriver::DelayOperation(const std::string& operation, uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = controls_.find(operation);
  if (it == controls_.end()) return false;
  it->second.delayMilliseconds = milliseconds;
  return true;
}

bool SimulatedDriver::SetReportedCount(const std::string& operation,
                                       std::optional<uint32_t> count) {
  // Only these two operations answer through HandOut, where the override is read; for others it
  // would have no effect.
  if (operation != "GetFilterRules" && operation != "GetCachedFilterRules") return false;
  std::lock_guard<std::mutex> guard(lock_);
  controls_[operation].reportedCount = count;
  return true;
}

bool SimulatedDriver::SetReturnedBytes(const std::string& operation, std::optional<Bytes> bytes) {
  if (operation != "GetFilterRules" && operation != "GetCachedFilterRules") return false;
  std::lock_guard<std::mutex> guard(lock_);
  // An empty vector makes the query answer S_OK with no bytes, while nullopt brings back the real
  // set.
  controls_[operation].returnedBytes = std::move(bytes);
  return true;
}

void SimulatedDriver::ForceStatus(std::optional<int32_t> status) {
  std::lock_guard<std::mutex> guard(lock_);
  forcedStatus_ = status;
}

void SimulatedDriver::SetVersion(uint64_t version) {
  std::lock_guard<std::mutex> guard(lock_);
  // The installed flag is left alone, so GetVersion shows this value only while the driver is
  // installed.
  state_.version = version;
  Save();
}

void SimulatedDriver::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = DriverState();
  forcedStatus_.reset();
  selectedModules_.clear();
  // Entries are overwritten, not erased, because the name lookups depend on the keys. Call counts
  // return to 0; the load report stays.
  for (auto& entry : controls_) entry.second = OperationControls();
  Save();
}

DriverState SimulatedDriver::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

uint32_t SimulatedDriver::CallCount(const std::string& operation) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = controls_.find(operation);
  return it == controls_.end() ? 0 : it->second.calls;
}

std::string SimulatedDriver::LoadReport() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loadReport_;
}

// Runs from the constructor, before another thread can know the object, and so takes no lock. A
// missing file is a normal first start and leaves no report.
void SimulatedDriver::Load() {
  if (statePath_.empty()) return;
  Bytes bytes;
  switch (ReadWholeFile(statePath_, &bytes)) {
    case ReadOutcome::kMissing:
      return;
    case ReadOutcome::kFailed:
      loadReport_ = "state file unreadable, starting fresh";
      break;
    case ReadOutcome::kRead: {
      std::string problem;
      if (auto loaded = DecodeState(bytes, &problem)) {
        // Taken over only after a complete decode, so a damaged file cannot leave a half-filled
        // state.
        state_ = std::move(*loaded);
        return;
      }
      loadReport_ = "state file damaged (" + problem + "), starting fresh";
      break;
    }
  }
  std::fprintf(stderr, "VykNfDrvCtrlIO: %s\n", loadReport_.c_str());
}

bool SimulatedDriver::Save() {
  if (statePath_.empty()) return true;
  bool written = false;
  try {
    written = ReplaceFileAtomically(statePath_, EncodeState(state_));
  } catch (const std::bad_alloc&) {
  }
  if (!written) std::fprintf(stderr, "VykNfDrvCtrlIO: state file not written\n");
  return written;
}

}  // namespace simdriver
