// The state file's storage: whole-file reads and atomic replacement (a
// temporary file beside it, then a rename over the old one), so that a crash
// mid-write leaves the previous state in place.
#pragma once

#include <string>

#include "standins/nfdrvctrlio/driver_state.h"

namespace simdriver {

constexpr char16_t kStateFileName[] = u"VykNfDrvCtrlIO.state";

enum class ReadOutcome { kRead, kMissing, kFailed };

ReadOutcome ReadWholeFile(const std::u16string& path, Bytes* bytes);
// False when the file could not be written; the old one then stays.
bool ReplaceFileAtomically(const std::u16string& path, const Bytes& bytes);

}  // namespace simdriver
