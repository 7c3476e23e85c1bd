// How often this process wrote the form definitions ("tstructs") of each
// project: what is kept from a project's definitions is dropped when the
// count moves. Safe across threads.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Counts one write (a save or a delete) of `project`'s form definitions.
void NoteDefinitionWritten(const std::string& project);
// The writes counted for `project` so far; 0 before the first.
uint64_t DefinitionWrites(const std::string& project);

}  // namespace qv
