/*
 * Holds the module name and the rules' MIDs of a command line against the module table and returns
 * what it finds as text; whether to send is left to the caller. A name outside the table ends the
 * check with one warning, since there is then no number to compare the MIDs with.
 */
#include "tools/client/rules_file_warnings.h"

#include "tools/client/answer_reasons.h"
#include "tools/client/packed_decode.h"

namespace toolkit {

namespace {

// More than this many rules of other modules are counted, not listed.
constexpr size_t kListedRules = 8;

}  // namespace

// Reads positional[0] unchecked, so the command line must carry a module name.
std::string RulesFileWarnings(const client::ParsedCommandLine& parsed) {
  const std::string& module = parsed.positional[0];
  const int32_t number = TableModuleNumber(module);
  if (number < 0) {
    return "warning: " + module +
           " is no module name of the module table (fw.module, arp.module, ...; compared "
           "exactly, letter case included): " +
           (parsed.command == "remove-rules"
                ? "the service removes whatever is stored under that name, and no module of "
                  "the table loses its rules\n"
                : "the service stores the rules under that name, but get-rules cannot read "
                  "them back\n");
  }
  std::string text;
  size_t others = 0;
  for (const auto& [index, mid] : parsed.ruleMids) {
    // The cast cannot wrap, as a negative number has returned above.
    if (mid == static_cast<uint32_t>(number)) continue;
    // Counts before it compares, so the total stays right once the listing stops: 11 such rules
    // give 8 lines and "and 3 more".
    if (++others > kListedRules) continue;
    const std::string owner = ModuleName(static_cast<int32_t>(mid));
    text += "warning: /Rules/" + std::to_string(index) + "/MID " + std::to_string(mid) + " is " +
            (owner.empty() ? "no module's number" : owner + "'s number") + ", not " + module +
            "'s (" + std::to_string(number) + "): the service passes the rule on, but get-rules " +
            module + " will not report it\n";
  }
  if (others > kListedRules) {
    text += "warning: and " + std::to_string(others - kListedRules) +
            " more rule(s) with another module's MID\n";
  }
  return text;
}

}  // namespace toolkit
