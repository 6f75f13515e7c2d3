// What the text subsystem calls in the subsystems beside it (sound): one record of routines, filled by
// src/app/wiring.cpp.
#pragma once

#include <cstdint>

namespace hv {

struct SoundChannel;
struct RecordWriter;
struct RecordReader;

// Voices. Null routines: no voice channels are made or played; voice cues are still recorded and logged.
struct TextLinks {
    SoundChannel* (*voiceCreate)(const char* channelName, const char* file) = nullptr;
    int (*voicePlay)(SoundChannel* channel) = nullptr;
    int (*voiceStop)(SoundChannel* channel) = nullptr;
    int (*voicePlaying)(const SoundChannel* channel) = nullptr;  // channel state 17
    int (*voiceDestroy)(SoundChannel** channel) = nullptr;
    // The save record of a voice's channel, its state word, and its replay after a load.
    int (*voiceRecordWrite)(const SoundChannel* channel, RecordWriter* writer) = nullptr;
    int (*voiceRecordRead)(SoundChannel* channel, RecordReader* reader) = nullptr;
    int32_t (*voiceState)(const SoundChannel* channel) = nullptr;
    int (*voiceAfterLoad)(SoundChannel* channel) = nullptr;
    const char* (*voicePath)(const SoundChannel* channel) = nullptr;  // the file the channel plays
};
extern TextLinks g_textLinks;

}  // namespace hv
