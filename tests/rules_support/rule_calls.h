// "Call" objects of the rule methods for the tests that sweep them: the
// largest set and a malformed one.
#pragma once

#include <string>

// The members "Version" and "Rules" of the largest set, without braces.
std::string LargestMembers();

// A "Call" of `method` for fw.module carrying the largest set; `extra` holds
// members that go before "Version", each followed by a comma.
std::string LargestCall(const std::string& method, const std::string& extra);

// Three rules, the last with an "Action" of no number: cut short but kept, the set goes through.
std::string MalformedRulesCall(const std::string& method, const std::string& extra);
