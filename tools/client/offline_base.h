// A base library inside vykctl itself, so that the service's own rule code
// (reader, validation, packing, packed reader, JSON writer) runs offline:
// it converts text and allocates as the real one does. Its log output keeps
// nothing: the commands take the decisions of the service's code as values
// (verdicts, read problems, write problems), not from its log lines.
#pragma once

namespace toolkit {

// Binds the in-process base library for the rest of the program, so that the
// service's code takes its objects. Idempotent; true once it is bound.
bool InstallOfflineBase();

}  // namespace toolkit
