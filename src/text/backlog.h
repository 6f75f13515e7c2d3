// The backlog of shown text, as the typewriter and the commands feed it.
#pragma once

#include <cstdint>

namespace hv {

struct VoiceCue;

// Appends a voice marker for `cue` (when given) and then the character `code` (10 a line break; 0 none); 0 in run
// state 400.
int BacklogAppend(uint32_t code, const VoiceCue* cue);

}  // namespace hv
