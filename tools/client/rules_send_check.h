// The checks of set-rules, adjust-rules and remove-rules before they send:
// validate's verdict of the file against the module it is sent for. A set
// that would leave the module without rules where the file holds some, that
// the driver would refuse, or that get-rules could not read back is not sent
// without --force; with --strict nothing but OK is sent. --dry-run shows
// the verdict and the diff against what the service holds now.
#pragma once

#include <string>

#include "tools/client/vykctl_run.h"

namespace toolkit {

struct SendCheck {
  bool send = true;
  std::string report;    // validate's lines when the verdict is not OK (or on a dry run)
  std::string refusal;   // why nothing is sent, when send is false
  std::string ruleFile;  // the file's text, to compare the read-back with
};

// For the rule writing commands; any other command passes.
SendCheck CheckBeforeSending(const client::ParsedCommandLine& parsed, const ClientIo& io);

// What --dry-run shows: the check, then what the service holds now against
// what the command would make of it.
CommandOutput DryRun(const client::ParsedCommandLine& parsed, const ClientIo& io,
                     const SendCheck& check);

}  // namespace toolkit
