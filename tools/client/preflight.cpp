/*
 * Works out beforehand what stands in the way of an Install on this system and puts it into words.
 * ExplainGate runs the service's DecideOsCompatibility on the system's facts, through a
 * ConfigFileOverride when another file is named, and copies the decision into a report in UTF-8.
 * CheckDriverLibrary asks the driver controller for its object and collects the messages of a
 * failure. Neither uses the other's result; FormatPreflight joins the two reports into one text.
 */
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
  // The wrapped facts are held by reference and must outlive this object, while the path is its
  // own copy.
  ConfigFileOverride(OsFacts& facts, std::u16string file) : facts_(facts), file_(std::move(file)) {}

  // Version and registry questions go straight to the wrapped facts, so a substituted file changes
  // nothing but the settings read from it.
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
  // The unnamed last parameter is the path that the gate asks for; here and in ProfileString it is
  // ignored and file_ is read instead.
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

// Why the gate decided as it did, in the words of the decisive fact.
std::string Reason(const GateDecision& decision) {
  const std::string build = std::to_string(decision.buildNumber);
  const std::string limit = std::to_string(decision.maxSupportBuild);
  // There is no default case: a fact that is not listed falls through to the empty text at the
  // end, so a new GateFact needs its own wording here.
  switch (decision.fact) {
    case GateFact::kVersionAtMost10:
      return "major version 10 or below passes at once (the registry and entbw.dat are not read)";
    case GateFact::kBuildUnreadable:
      return "the build number or UBR cannot be read (or is 0): the gate lets it pass";
    case GateFact::kBlackListed:
      return "the build " + Utf8(decision.buildKey) + " is black-listed";
    case GateFact::kAboveMaxSupportBuild:
      return "build " + build + " is above MaxSupportBuild " + limit;
    case GateFact::kWithinMaxSupportBuild:
      // A limit of 0 stands for no limit, so it is not worded as a comparison. Build 22000 under a
      // limit of 22631 reads "build 22000 is within MaxSupportBuild 22631".
      return decision.maxSupportBuild == 0
                 ? "no MaxSupportBuild limit and no black list entry"
                 : "build " + build + " is within MaxSupportBuild " + limit;
  }
  return {};
}

}  // namespace

GateReport ExplainGate(OsFacts& system, const std::optional<std::u16string>& entbwPath) {
  // Declared at function level so that the wrapper lives as long as the facts reference that may
  // be bound to it.
  std::optional<ConfigFileOverride> substitute;
  if (entbwPath) substitute.emplace(system, *entbwPath);
  OsFacts& facts = substitute ? static_cast<OsFacts&>(*substitute) : system;

  const GateDecision decision = DecideOsCompatibility(facts);
  GateReport report;
  report.allowed = decision.allowed;
  report.majorVersion = decision.majorVersion;
  report.minorVersion = decision.minorVersion;
  // When this is false, FormatPreflight leaves out the lines on the build and the compatibility
  // file.
  report.buildRead = decision.BuildRead();
  report.buildNumber = decision.buildNumber;
  report.ubr = decision.ubr;
  report.buildKey = Utf8(decision.buildKey);
  // The decision's own configFile names the file that the gate asked for, not the one substituted
  // for it, so a given path takes precedence.
  report.configFile = Utf8(entbwPath ? *entbwPath : decision.configFile);
  report.maxSupportBuild = decision.maxSupportBuild;
  for (const std::u16string& entry : decision.blackList) report.blackList.push_back(Utf8(entry));
  // The index blackListEntry is used only when the black list decided the matter, so
  // matchingEntries holds at most one entry.
  if (decision.fact == GateFact::kBlackListed) {
    report.matchingEntries.push_back(Utf8(decision.blackList[decision.blackListEntry]));
  }
  report.reason = Reason(decision);
  return report;
}

namespace {

// The system errors that loading a library gives most, in words: the
// client runs natively too, where the system's own texts are not at hand.
std::string LoadErrorWords(uint32_t error) {
  // A code that is not listed yields an empty string, and the caller then prints the number alone:
  // 5 gives "error 5 (access denied)", 1450 gives "error 1450".
  switch (error) {
    case 2:
      return "the file does not exist";
    case 3:
      return "its folder does not exist";
    case 5:
      return "access denied";
    case 126:
      return "the file, or a library that it needs, was not found";
    case 127:
      return "a function that it imports was not found in the library that should hold it";
    case 193:
      return "it is no 32-bit Windows library";
    case 1114:
      return "its initialisation failed";
    default:
      return "";
  }
}

// What the service's message leaves out: which file, and the error in words.
std::string LibraryNotLoadedText(uint32_t error) {
  // The path is put together from the running program's folder, because that is where the driver
  // controller looks for the library.
  const std::u16string folder = platform::RemoveFileSpec(platform::ModuleFilePath(nullptr));
  const std::string path = Utf8(platform::AppendPath(folder, u"VykNfDrvCtrlIO.dll"));
  const std::string words = LoadErrorWords(error);
  return path + " does not load: error " + std::to_string(error) +
         (words.empty() ? "" : " (" + words + ")");
}

}  // namespace

DriverLibraryReport CheckDriverLibrary() {
  DriverLibraryReport report;
  // The base library is bound first, since the driver controller is service code too.
  InstallOfflineBase();
  DriverLoadOutcome outcome;
  // The test is on the object and not on the library file: a library that loads but does not
  // create its object also counts as not loaded.
  report.loaded = GetNfDrvCtrl(&outcome) != nullptr;
  if (!report.loaded) report.messages.push_back(DriverLoadText(outcome));
  // Only at this step is the code worded as a system error from loading; other steps get the
  // controller's message alone.
  if (outcome.step == DriverLoadStep::kLibraryNotLoaded) {
    report.messages.push_back(LibraryNotLoadedText(outcome.code));
  }
  return report;
}


// A null driver leaves out the part on the driver library; the gate's part is always written.
std::string FormatPreflight(const GateReport& gate, const DriverLibraryReport* driver) {
  std::string text = "OS version " + std::to_string(gate.majorVersion) + "." +
                     std::to_string(gate.minorVersion) + "\n";
  if (gate.buildRead) {
    text += "build " + std::to_string(gate.buildNumber) + ", UBR " + std::to_string(gate.ubr) +
            " (build key " + gate.buildKey + ")\n";
    // The file line also spells out the special cases: a limit of 0 gets "(no limit)", and the
    // plural follows the count, as in "1 black list entry" and "0 black list entries".
    text += "compatibility file " + gate.configFile + ": MaxSupportBuild " +
            std::to_string(gate.maxSupportBuild) +
            (gate.maxSupportBuild == 0 ? " (no limit)" : "") + ", " +
            std::to_string(gate.blackList.size()) + " black list entr" +
            (gate.blackList.size() == 1 ? "y" : "ies") + "\n";
    for (const std::string& entry : gate.matchingEntries)
      text += "black list entry \"" + entry + "\" matches this build\n";
  }
  // The reason is added for an allowed Install as well, so the reader sees which fact let it pass.
  text += std::string("Install: ") +
          (gate.allowed ? "allowed by the OS compatibility gate"
                        : "refused by the OS compatibility gate (E_NOTIMPL)") +
          ": " + gate.reason + "\n";
  // The interval lives in the running service alone, which does not report it.
  text +=
      "  and a running service refuses every Install within two hours of one that it let "
      "through, whatever the gate says; preflight cannot see that time\n";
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
