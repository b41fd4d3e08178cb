// Domain names and log paths that the service stores otherwise than the
// file writes them: its reader ends a text at a NUL, and its conversion to
// UTF-16 puts U+FFFD in place of bytes that are no UTF-8 (a JSON escape of a
// lone surrogate gives such bytes). The stored text is taken from the rule
// as the service's own reader filled it, never worked out here.
#pragma once

#include <string>

#include "rules/filter_rule.h"
#include "tools/client/read_places.h"
#include "tools/client/toolkit_report.h"

namespace toolkit {

void CheckStoredTexts(const FilterRuleSet& set, const ReadPlaces& places, ProblemList* problems);

// The UTF-8 text as a JSON string would show it, with U+FFFD as \uFFFD and
// bytes that are no UTF-8 as \xNN, so that either is seen.
std::string VisibleText(const std::string& utf8);

// The UTF-8 of a domain as the service stores it (before the packed slot
// cuts it).
std::string StoredDomainText(const DomainName& domain);

}  // namespace toolkit
