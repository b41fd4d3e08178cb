#include "tools/client/preflight.h"

#include "driver/nf_drv_ctrl.h"
#include "driver/os_compatibility.h"
#include "platform/platform.h"
#include "tools/client/offline_base.h"

namespace toolkit {

namespace {

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text.data(), text.size());
}

// The system's facts, with another file read in place of "entbw.dat".
class ConfigFileOverride final : public OsFacts {
 public:
  ConfigFileOverride(OsFacts& facts, std::u16string file) : facts_(facts), file_(std::move(file)) {}

  bool GetVersionEx(OsVersionRecord* record) override { return facts_.GetVersionEx(record); }
  bool CurrentVersionText(std::u16string* text) override { return facts_.CurrentVersionText(text); }
  uint32_t GetVersion() override { return facts_.GetVersion(); }
  bool RtlGetVersion(OsVersionRecord* record) override { return facts_.RtlGetVersion(record); }
  uint32_t OpenLocalMachineKey(const char16_t* subKey, KeyHandle* key) override {
    return facts_.OpenLocalMachineKey(subKey, key);
  }
  uint32_t QueryValue(KeyHandle key, const char16_t* name, uint32_t* type, void* data,
                      uint32_t* bytes) override {
    return facts_.QueryValue(key, name, type, data, bytes);
  }
  void CloseKey(KeyHandle key) override { facts_.CloseKey(key); }
  uint32_t ProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                      const std::u16string&) override {
    return facts_.ProfileInt(section, key, fallback, file_);
  }
  uint32_t ProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                         char16_t* buffer, uint32_t size, const std::u16string&) override {
    return facts_.ProfileString(section, key, fallback, buffer, size, file_);
  }
  std::u16string ModuleFilePath() override { return facts_.ModuleFilePath(); }

 private:
  OsFacts& facts_;
  std::u16string file_;
};

std::string DecisionWithin(const GateReport& report) {
  if (!report.matchingEntries.empty()) return "the build " + report.buildKey + " is black-listed";
  if (report.maxSupportBuild != 0 &&
      static_cast<uint32_t>(report.buildNumber) > report.maxSupportBuild) {
    return "build " + std::to_string(report.buildNumber) + " is above MaxSupportBuild " +
           std::to_string(report.maxSupportBuild);
  }
  return report.maxSupportBuild == 0
             ? "no MaxSupportBuild limit and no black list entry"
             : "build " + std::to_string(report.buildNumber) + " is within MaxSupportBuild " +
                   std::to_string(report.maxSupportBuild);
}

}  // namespace

GateReport ExplainGate(OsFacts& system, const std::optional<std::u16string>& entbwPath) {
  std::optional<ConfigFileOverride> substitute;
  if (entbwPath) substitute.emplace(system, *entbwPath);
  OsFacts& facts = substitute ? static_cast<OsFacts&>(*substitute) : system;

  GateReport report;
  OsVersionRecord version = {};
  DsGetVersionEx(facts, &version);
  report.majorVersion = version.majorVersion;
  report.minorVersion = version.minorVersion;
  report.configFile = entbwPath
                          ? Utf8(*entbwPath)
                          : Utf8(platform::AppendPath(facts.ModuleFilePath(), u"..\\entbw.dat"));
  report.allowed = CheckOsCompatibility(facts);
  if (version.majorVersion <= 10) {
    report.reason =
        "major version 10 or below passes at once (the registry and entbw.dat "
        "are not read)";
    return report;
  }
  report.buildRead = QueryWin10VerInfo(facts, &report.buildNumber, &report.ubr);
  if (!report.buildRead) {
    report.reason = "the build number or UBR cannot be read (or is 0): the gate lets it pass";
    return report;
  }
  report.buildKey =
      std::to_string(report.buildNumber) + "." + std::to_string(static_cast<int32_t>(report.ubr));
  std::vector<std::u16string> blackList;
  QueryOsCompConfig(facts, &report.maxSupportBuild, &blackList);
  for (const std::u16string& entry : blackList) {
    report.blackList.push_back(Utf8(entry));
    if (Utf8(entry) == report.buildKey) report.matchingEntries.push_back(Utf8(entry));
  }
  report.reason = DecisionWithin(report);
  return report;
}

DriverLibraryReport CheckDriverLibrary() {
  DriverLibraryReport report;
  InstallOfflineBase();
  TakeCapturedMessages();
  report.loaded = GetNfDrvCtrl() != nullptr;
  for (const CapturedMessage& message : TakeCapturedMessages())
    report.messages.push_back(message.text);
  return report;
}

std::string FormatPreflight(const GateReport& gate, const DriverLibraryReport* driver) {
  std::string text = "OS version " + std::to_string(gate.majorVersion) + "." +
                     std::to_string(gate.minorVersion) + "\n";
  if (gate.buildRead) {
    text += "build " + std::to_string(gate.buildNumber) + ", UBR " + std::to_string(gate.ubr) +
            " (build key " + gate.buildKey + ")\n";
    text += "compatibility file " + gate.configFile + ": MaxSupportBuild " +
            std::to_string(gate.maxSupportBuild) +
            (gate.maxSupportBuild == 0 ? " (no limit)" : "") + ", " +
            std::to_string(gate.blackList.size()) + " black list entr" +
            (gate.blackList.size() == 1 ? "y" : "ies") + "\n";
    for (const std::string& entry : gate.matchingEntries)
      text += "black list entry \"" + entry + "\" matches this build\n";
  }
  text += std::string("Install: ") + (gate.allowed ? "allowed" : "refused (E_NOTIMPL)") + ": " +
          gate.reason + "\n";
  if (driver != nullptr) {
    text += std::string("driver I/O library: ") +
            (driver->loaded ? "loads and creates its object"
                            : "NOT available: every command that needs the driver fails") +
            "\n";
    for (const std::string& message : driver->messages) text += "  " + message + "\n";
  }
  return text;
}

}  // namespace toolkit
