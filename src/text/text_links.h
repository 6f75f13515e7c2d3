// What the text subsystem calls in the subsystems beside it (sound): one record of routines, filled by
// src/app/wiring.cpp.
#pragma once

namespace hv {

struct SoundChannel;

// Voices. Null routines: no voice channels are made or played; voice cues are still recorded and logged.
struct TextLinks {
    SoundChannel* (*voiceCreate)(const char* channelName, const char* file) = nullptr;
    int (*voicePlay)(SoundChannel* channel) = nullptr;
    int (*voiceStop)(SoundChannel* channel) = nullptr;
    int (*voicePlaying)(const SoundChannel* channel) = nullptr;  // channel state 17
    int (*voiceDestroy)(SoundChannel** channel) = nullptr;
    const char* (*voicePath)(const SoundChannel* channel) = nullptr;  // the file the channel plays
};
extern TextLinks g_textLinks;

}  // namespace hv
