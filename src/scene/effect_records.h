// The saved progress of a node's effect, part of the node save record. The load creates the effect again by the
// node's creating statement; its loader then puts the progress back.
//
// An effect that keeps progress worth saving adds a row to the table in effect_records.cpp with its saver and its
// loader; every other name saves nothing and starts again from its statement. A loader called on a node without an
// effect state (the effect was started by a later command, such as DrawEffect) reads past the progress and changes
// nothing. Both run under the scene lock.
#pragma once

namespace hv {

struct SceneNode;
struct RecordWriter;
struct RecordReader;

// Writes the progress behind the effect's name; 0 when it does not fit.
using EffectSaver = int (*)(const SceneNode* node, RecordWriter* writer);
// Reads it back; 0 when the saved progress is damaged.
using EffectLoader = int (*)(SceneNode* node, RecordReader* reader);

// Effect names match as for the creators: the word followed by NUL, a tab or a blank, in the same letter case.
EffectSaver FindEffectSaver(const char* name);
EffectLoader FindEffectLoader(const char* name);
int EffectSaveNone(const SceneNode* node, RecordWriter* writer);
int EffectLoadNone(SceneNode* node, RecordReader* reader);

}  // namespace hv
