// The temporary directory of the fake's dslog.dat (internal to tests/support).
#pragma once

#include <optional>
#include <string>

namespace test_support::detail {

// A fresh directory for this process, in the form the path provider names.
std::u16string MakeConfigDirectory();
void WriteConfigFile(const std::u16string& directory, const std::optional<std::string>& contents);

}  // namespace test_support::detail
