/*
 * Maps an effect's name to the pair of routines that write and read its progress. Both lookups
 * search one constant table through Find, so a name's saver and loader come from the same row. A
 * name without a row gets a pair that moves no data and reports just whether the stream is still
 * good, so the result can be called without a null check.
 */
#include "scene/effect_records.h"

#include <cstring>

#include "core/record_bytes.h"
#include "scene/effects_internal.h"

namespace hv {

namespace {

struct EffectRecordName {
    const char* word;
    EffectSaver save;
    EffectLoader load;
};

// Effects with progress of their own; a name missing here saves nothing.
const EffectRecordName kEffectRecords[] = {
    {"Mosaic", MosaicSave, MosaicLoad}, {"LowWave", WaveSave, WaveLoad},     {"MiddleWave", WaveSave, WaveLoad},
    {"HighWave", WaveSave, WaveLoad},   {"SuperWave", WaveSave, WaveLoad},   {"SoftSplit", SplitSave, SplitLoad},
    {"Split", SplitSave, SplitLoad},    {"HardSplit", SplitSave, SplitLoad}, {"Ripple", RippleSave, RippleLoad},
    {"Rain", RainSave, RainLoad},       {"Drop", DropSave, DropLoad},        {"Spiral", EffectSaveNone, EffectLoadNone},
};

// The character after the word must end it: "Rain 5" matches "Rain", "Rainbow" does not. Reading
// name[n] stays within the string, since the first n characters have matched.
bool IsWord(const char* name, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(name, word, n) != 0) return false;
    const char end = name[n];
    return end == 0 || end == '\t' || end == ' ';
}

const EffectRecordName* Find(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (const EffectRecordName& e : kEffectRecords)
        if (IsWord(name, e.word)) return &e;
    return nullptr;
}

}  // namespace

int EffectSaveNone(const SceneNode*, RecordWriter* writer) { return writer && writer->ok ? 1 : 0; }
int EffectLoadNone(SceneNode*, RecordReader* reader) { return reader && reader->ok ? 1 : 0; }

EffectSaver FindEffectSaver(const char* name) {
    const EffectRecordName* e = Find(name);
    return e && e->save ? e->save : EffectSaveNone;
}

EffectLoader FindEffectLoader(const char* name) {
    const EffectRecordName* e = Find(name);
    return e && e->load ? e->load : EffectLoadNone;
}

}  // namespace hv
