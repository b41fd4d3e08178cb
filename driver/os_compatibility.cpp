/*
 * Decides from the Windows version, the build and a configuration file whether the driver may be
 * installed. DecideOsCompatibility gathers the facts in stages and stops at the first that settles
 * the answer: the version, then CurrentBuild and UBR, then the black list, then the highest
 * supported build. Only the last two can refuse. System access goes through the OsFacts passed in,
 * and CheckOsCompatibility adds the log message to the decision.
 */
#include "driver/os_compatibility.h"

#include <climits>
#include <memory>
#include <new>

#include "log/logger.h"
#include "platform/platform.h"
#include "platform/real_os_facts.h"

namespace {

constexpr char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kConfigSection[] = u"OsCompatibility";
// Both sizes count characters, not bytes; the second is only where GetStringDynamic starts.
constexpr uint32_t kCurrentBuildChars = 128;
constexpr uint32_t kFirstBlackListChars = 512;

// The registry key, closed on every path.
class OpenedKey {
 public:
  OpenedKey(OsFacts& facts, OsFacts::KeyHandle key) : facts_(facts), key_(key) {}
  ~OpenedKey() { facts_.CloseKey(key_); }
  // A copy would close the same key a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  OsFacts::KeyHandle get() const { return key_; }

 private:
  // Held by reference, so the facts must outlive this object.
  OsFacts& facts_;
  OsFacts::KeyHandle key_;
};

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// wcstol with base 10 and a 32-bit long: leading white space, an optional
// sign, digits; clamped on overflow; 0 when no number begins the text.
int32_t ParseDecimal(const char16_t* text) {
  while (IsSpace(*text)) ++text;
  bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  int64_t value = 0;
  for (; IsDigit(*text); ++text) {
    value = value * 10 + (*text - u'0');
    // The cap is one above INT32_MAX so that -2147483648 can still be reached, and it keeps
    // `value` far from 64-bit overflow however many digits follow. "99999999999" thus ends as
    // 2147483647, with a minus as -2147483648, and "22631abc" as 22631.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) return static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// A REG_SZ or REG_EXPAND_SZ value that ends with its NUL, into buffer.
uint32_t QueryStringValue(OsFacts& facts, OsFacts::KeyHandle key, const char16_t* name,
                          char16_t* buffer, uint32_t chars) {
  uint32_t type = 0;
  // In bytes: the room on the way in, the length of the data on the way out.
  uint32_t bytes = chars * sizeof(char16_t);
  uint32_t error = facts.QueryValue(key, name, &type, buffer, &bytes);
  if (error != kErrorSuccess) return error;
  if (type != kRegSz && type != kRegExpandSz) return kErrorInvalidData;
  // An odd length is no UTF-16 text, and one below 2 or beyond the buffer would make the index
  // below leave it. "22631" with its NUL has 12 bytes, so the NUL is looked for at index 5.
  if (bytes % 2 != 0 || bytes < 2 || bytes > chars * sizeof(char16_t)) return kErrorInvalidData;
  // The registry does not see to it that a string value is stored with its NUL.
  if (buffer[bytes / 2 - 1] != u'\0') return kErrorInvalidData;
  return kErrorSuccess;
}

uint32_t QueryDwordValue(OsFacts& facts, OsFacts::KeyHandle key, const char16_t* name,
                         uint32_t* value) {
  uint32_t type = 0;
  uint32_t bytes = sizeof(*value);
  // The query gets the caller's variable as its buffer, so callers must go by the returned error
  // and not by the value.
  uint32_t error = facts.QueryValue(key, name, &type, value, &bytes);
  if (error == kErrorSuccess && type != kRegDword) error = kErrorInvalidData;
  return error;
}

// The "major.minor" text of the registry, used when GetVersionExW fails.
bool VersionFromRegistryText(OsFacts& facts, OsVersionRecord* record) {
  std::u16string text;
  if (!facts.CurrentVersionText(&text)) return false;
  // Padding to three characters keeps text[0] and the start of the minor number inside the string.
  // "6.3" gives 6 and 3; "6" alone gives 6 and 0.
  text.resize(text.size() < 3 ? 3 : text.size(), u'\0');
  record->majorVersion = static_cast<uint32_t>(text[0] - u'0');
  record->minorVersion = static_cast<uint32_t>(ParseDecimal(text.c_str() + 2));
  return true;
}

// Build 22631 with UBR 3155 gives "22631.3155". The text is plain ASCII, so widening it character
// by character is exact.
std::u16string FormatBuildKey(int32_t buildNumber, uint32_t ubr) {
  // "%d.%d": the UBR too is printed as a signed number.
  std::string key = std::to_string(buildNumber) + "." + std::to_string(static_cast<int32_t>(ubr));
  return std::u16string(key.begin(), key.end());
}

// The first black list entry equal to the build key, or the list's size.
size_t BlackListHit(const std::vector<std::u16string>& blackList, const std::u16string& buildKey) {
  // The whole entry must match: stray spaces or leading zeros in the list make an entry miss.
  for (size_t i = 0; i < blackList.size(); ++i)
    if (blackList[i] == buildKey) return i;
  return blackList.size();
}

// Takes the decision by value, so the facts gathered so far travel with the verdict.
GateDecision Decided(GateDecision decision, GateFact fact, bool allowed) {
  decision.fact = fact;
  decision.allowed = allowed;
  return decision;
}

}  // namespace

bool CheckOsCompatibility() { return CheckOsCompatibility(platform::RealOsFacts()); }

bool CheckOsCompatibility(OsFacts& facts) {
  const GateDecision decision = DecideOsCompatibility(facts);
  LogGateDecision(decision);
  return decision.allowed;
}

GateDecision DecideOsCompatibility(OsFacts& facts) {
  GateDecision decision;
  OsVersionRecord version = {};
  DsGetVersionEx(facts, &version);
  decision.majorVersion = version.majorVersion;
  decision.minorVersion = version.minorVersion;
  // Major versions up to 10 are let through before the registry and the configuration file are
  // read.
  if (version.majorVersion <= 10) return Decided(decision, GateFact::kVersionAtMost10, true);

  if (!QueryWin10VerInfo(facts, &decision.buildNumber, &decision.ubr)) {
    return Decided(decision, GateFact::kBuildUnreadable, true);
  }
  QueryOsCompConfig(facts, &decision.maxSupportBuild, &decision.blackList, &decision.configFile);
  decision.buildKey = FormatBuildKey(decision.buildNumber, decision.ubr);

  // The black list comes before the limit, so a build that fails both is reported as black-listed.
  // Without a hit the index equals the list's size.
  decision.blackListEntry = BlackListHit(decision.blackList, decision.buildKey);
  if (decision.blackListEntry < decision.blackList.size()) {
    return Decided(decision, GateFact::kBlackListed, false);
  }
  // The limit itself is still allowed: with 22631 set, build 22631 passes and 22632 is refused. A
  // limit of 0 skips the test, and the decision is then kWithinMaxSupportBuild too.
  if (decision.maxSupportBuild != 0 &&
      static_cast<uint32_t>(decision.buildNumber) > decision.maxSupportBuild) {
    return Decided(decision, GateFact::kAboveMaxSupportBuild, false);
  }
  return Decided(decision, GateFact::kWithinMaxSupportBuild, true);
}

// One trace line for each fact, for refusals as well.
void LogGateDecision(const GateDecision& decision) {
  switch (decision.fact) {
    case GateFact::kVersionAtMost10:
      LOG_TRACE(u"osver:%d.%d, is win10 or previous os, return", decision.majorVersion,
                decision.minorVersion);
      return;
    case GateFact::kBuildUnreadable:
      LOG_TRACE(u"QueryWin10VerInfo failed, return");
      return;
    case GateFact::kBlackListed:
      LOG_TRACE(u"BlackList hit");
      return;
    case GateFact::kAboveMaxSupportBuild:
      LOG_TRACE(u"MaxSupportBuild not satisfied");
      return;
    case GateFact::kWithinMaxSupportBuild:
      LOG_TRACE(u"MaxSupportBuild satisfied");
      return;
  }
}

bool DsGetVersionEx(OsFacts& facts, OsVersionRecord* record) {
  // Windows goes by this size field to recognise the structure, so it must be set before the call.
  record->size = kOsVersionRecordSize;
  if (!facts.GetVersionEx(record) && !VersionFromRegistryText(facts, record)) {
    // Reached only when both earlier sources fail. The lowest byte is the major version and the
    // next the minor: 0x1DB10106 gives 6 and 1.
    uint32_t version = facts.GetVersion();
    record->majorVersion = version & 0xFF;
    record->minorVersion = (version >> 8) & 0xFF;
  }

  // GetVersionExW reports at most 6.2 to programs whose manifest does not
  // name later systems; RtlGetVersion tells the truth.
  if (record->majorVersion > 6 || (record->majorVersion == 6 && record->minorVersion >= 2)) {
    // Filled apart from `record`, so that a failing RtlGetVersion leaves the earlier answer in
    // place.
    OsVersionRecord actual = {};
    actual.size = kOsVersionRecordSize;
    if (facts.RtlGetVersion(&actual)) *record = actual;
  }
  return true;
}

bool QueryWin10VerInfo(OsFacts& facts, int32_t* buildNumber, uint32_t* ubr) {
  OsFacts::KeyHandle handle = nullptr;
  uint32_t error = facts.OpenLocalMachineKey(kCurrentVersionKey, &handle);
  if (error != kErrorSuccess) {
    LOG_TRACE(u"Open reg failed %d", error);
    return false;
  }
  // From here on each return closes the key.
  OpenedKey key(facts, handle);

  char16_t currentBuild[kCurrentBuildChars] = {};
  error = QueryStringValue(facts, key.get(), u"CurrentBuild", currentBuild, kCurrentBuildChars);
  if (error != kErrorSuccess) {
    LOG_TRACE(u"query CurrentBuild failed %d", error);
    return false;
  }
  error = QueryDwordValue(facts, key.get(), u"UBR", ubr);
  if (error != kErrorSuccess) {
    LOG_TRACE(u"query UBR failed %d", error);
    return false;
  }

  currentBuild[kCurrentBuildChars - 1] = u'\0';
  LOG_TRACE(u"Win10VerInfo:CurrentBuild %s, UBR %d", currentBuild, *ubr);
  *buildNumber = ParseDecimal(currentBuild);
  // Text that does not begin with a number parses to 0 and so counts as unread, which
  // DecideOsCompatibility answers by allowing the build.
  return *buildNumber != 0 && *ubr != 0;
}

bool QueryOsCompConfig(OsFacts& facts, uint32_t* maxSupportBuild,
                       std::vector<std::u16string>* blackList, std::u16string* file) {
  // The outputs are reset first, so that the early return below leaves no limit and an empty list.
  blackList->clear();
  *maxSupportBuild = 0;
  if (file != nullptr) file->clear();
  std::u16string modulePath = facts.ModuleFilePath();
  // Without the module's own path there is no file beside it; a bare name
  // would send the profile functions to the Windows directory.
  if (modulePath.empty()) return true;
  // The ".." takes back the module's file name: "C:\svc\x.dll" leads to "C:\svc\entbw.dat".
  const std::u16string path = platform::AppendPath(modulePath, u"..\\entbw.dat");
  if (file != nullptr) *file = path;

  *maxSupportBuild = facts.ProfileInt(kConfigSection, u"MaxSupportBuild", 0, path);
  std::u16string value;
  GetStringDynamic(facts, kConfigSection, u"BlackList", path, &value);
  *blackList = SplitBlackList(value);
  return true;
}

bool GetStringDynamic(OsFacts& facts, const char16_t* section, const char16_t* key,
                      const std::u16string& file, std::u16string* value) {
  value->clear();
  // A value that fills the buffer may have been cut short: read it again
  // into a larger one until it fits, since a black list read in part would
  // let a refused build through.
  for (uint32_t chars = kFirstBlackListChars;; chars *= 2) {
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[chars]());
    if (!buffer) {
      LOG_TRACE(u"GetStringDynamic failed");
      return false;
    }
    uint32_t copied = facts.ProfileString(section, key, u"", buffer.get(), chars, file);
    // The profile functions return the buffer size less one for a text they cut, so only a smaller
    // count proves it whole. A 600-character value gives 511 in the first round and 600 in the
    // second, with 1024. One of exactly 511 is also read twice.
    if (copied < chars - 1) {
      value->assign(buffer.get(), copied);
      return true;
    }
    // Stops before doubling could overflow: sizes run from 512 in powers of two, and 2^30 is the
    // last one tried.
    if (chars > UINT32_MAX / 4) {
      LOG_ERROR(u"%u error\n", VYK_LINE);
      return false;
    }
  }
}

// Entries are kept as written, without trimming. "a||b|" gives "a", "" and "b": a separator at the
// end adds nothing, and an empty value gives no entries. An empty entry is harmless, since a build
// key has a dot in it.
std::vector<std::u16string> SplitBlackList(const std::u16string& value) {
  std::vector<std::u16string> entries;
  size_t begin = 0;
  while (begin < value.size()) {
    size_t end = value.find(u'|', begin);
    if (end == std::u16string::npos) end = value.size();
    entries.push_back(value.substr(begin, end - begin));
    // Steps over the separator; after the last entry this lies past the end and finishes the loop.
    begin = end + 1;
  }
  return entries;
}
