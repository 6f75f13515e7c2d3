#pragma once
// The game chain's state as one image (HVSS) for a save slot, and the rebuild of the chain from it at a slot load.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv {

// Every context and block of the game chain, with the texts of the files each context loaded itself (not those of
// #include lines). Gives every context and block of the chain a fresh identifier (its savedId, 1 upwards in chain
// order) so that records written after it in the same save name the same blocks. Read marks of the chain's
// chapters, scenes and cuts move to their resume positions and are written. Empty on failure (allocation, read
// marks, or a region whose entries outgrow the room the layout gives it).
std::vector<uint8_t> SerializeScriptState();

// Checks every field of an image without touching anything; 1 when RestoreScriptState would take it.
int ScriptStateImageCheck(const uint8_t* image, size_t size);

// Rebuilds the game chain (freed before) from an image: re-parses the saved texts, lays the saved block entries over
// the parsed blocks in list order, relinks by identifier, gives each context a new layer and starts the chain thread
// suspended (stored in the static game context). A damaged image is refused with 0 before anything changes; a
// failure after that stops the script threads (which frees what was rebuilt) and returns 0. Saved thread handles are
// not restored: the scene restore starts the blocks' threads again.
int RestoreScriptState(const uint8_t* image, size_t size);

}  // namespace hv
