// The sound device and its channels: every sound (music, an effect, a voice) is a channel, a looping buffer of two
// halves that its stream thread refills from a WAV or Ogg Vorbis source whenever the play cursor crosses into the
// other half. Volume, pan and frequency are set at once or faded (sound_fades.cpp).
//
// Threads: each channel has one stream thread at a time, and each running fade a thread of its own. The state byte
// and the fields the threads share are atomics; the decoder is only touched under the channel's decoder mutex; fade
// records are cancelled under the channel's fade lock, so a finished fade's table is freed exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/threads.h"
#include "host/sound.h"
#include "resources/file_record.h"

namespace hv {

struct EasingTable;

// Channel states.
enum SoundState : uint8_t {
    kSoundEnded = 0,
    kSoundPrepared = 2,
    kSoundPlaying = 17,
    kSoundPaused = 19,
    kSoundSuspended = 20,  // paused while a system script runs
};

// Kind codes, in the top four bits of the kind word.
enum SoundKind : uint32_t {
    kSoundKindBgm = 0x10000000u,
    kSoundKindSe = 0x20000000u,
    kSoundKindVoice = 0x30000000u,
    kSoundKindSilent = 0x90000000u,
};

// The PCM format of a channel's data and buffer.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct SoundChannel;

// One volume, pan or frequency fade.
struct FadeRecord {
    std::atomic<uint32_t> position;  // 16.16 frames elapsed; the integer part indexes the step table
    int32_t step;                    // frames per frame tick, 1
    std::atomic<int32_t> done;       // 1: finished or asked to stop
    int32_t start;
    int32_t target;
    int32_t duration;  // ms
    EasingTable* table;
    int32_t stepCount;
    host::Thread* thread;  // null when no fade thread exists
    char curveName[16];
    host::Event* wake;    // set with `done`, so a fade waiting on a paused channel sees it at once
    SoundChannel* owner;  // the channel whose field the fade walks
};

struct SoundDevice {
    uint32_t outputRate;
    int32_t initialised;
    SoundChannel* silent;
    uint16_t channels;
    uint16_t bitsPerSample;
    std::atomic<float> seFactor, bgmFactor, voiceFactor;
};

extern SoundDevice g_soundDevice;

struct SceneNode;

struct SoundChannel {
    SceneNode* owner;  // the node that owns the channel, null for the device's and the voices' own channels
    char path[260];
    std::atomic<uint8_t> state;
    int16_t decoderKind;             // 1 the decoder delivers PCM; -2 a WAV file with the extensible format (refused)
    std::atomic<uint32_t> consumed;  // bytes of PCM delivered since the last rewind
    uint32_t kind;
    std::atomic<int32_t> playCount;  // -1 for ever; 0 and 1 once; n n times
    std::atomic<int32_t> playIndex;  // plays begun of the current run (kept across a pause and a restore)
    std::atomic<float> kindFactor;
    std::atomic<int32_t> volume;     // 0 .. 1000
    std::atomic<int32_t> pan;        // buffer units
    std::atomic<int32_t> frequency;  // per mille of the file's rate
    uint32_t dataStart;
    std::atomic<uint32_t> dataSize;  // bytes of PCM; lowered to what a short source really delivered
    uint32_t halfSize;
    int32_t duration;  // ms
    std::atomic<int32_t> compulsorySuspend;
    uint32_t bufferSize;
    uint32_t bytesPerMs;
    uint32_t frameBytes;
    host::Thread* streamThread;
    host::Event* endedEvent;       // manual reset; set when the stream thread ends
    host::Event* notifyEvents[3];  // auto reset: position 0, the half, the stop
    host::Event* pauseEvent;       // manual reset; set by resume
    FileRecord file;
    FadeRecord volumeFade, panFade, frequencyFade;
    WaveFormat format;
    host::SoundBuffer* buffer;
    void* decoderState;  // the Ogg stream, null for WAV
    int (*seek)(SoundChannel* channel, uint32_t position);
    int (*close)(SoundChannel* channel);
    int32_t (*read)(SoundChannel* channel, void* destination, int32_t bytes);
    int (*destroy)(SoundChannel** owner);
    std::mutex* decoderMutex;  // around seek, read and close
    host::Lock* fadeLock;      // around fade cancellation
};

// The device.
int SoundInit();
int SoundShutdown();
int SoundUpdateKindFactors();

// Channels.
SoundChannel* SoundChannelCreate(const char* channelName, const char* fileName);
int SoundChannelPlay(SoundChannel* channel);
int SoundChannelPause(SoundChannel* channel);
int SoundChannelResume(SoundChannel* channel);
int SoundChannelStop(SoundChannel* channel);
int SoundChannelIsPlaying(const SoundChannel* channel);
int32_t SoundChannelRemainingMs(const SoundChannel* channel);
int SoundChannelReapply(SoundChannel* channel);
int SoundParseLoopCount(const char* text, SoundChannel* channel);
int SoundChannelDestroy(SoundChannel** channel);
// Moves the stream to a byte offset of the PCM data (the stream-position setter of sound nodes).
int SoundChannelSetStreamPosition(SoundChannel* channel, uint32_t offset);
// The same at a time: 1 when it lies within the sound (ms below the duration), 0 (nothing moved) otherwise.
int SoundChannelSeekMs(SoundChannel* channel, int32_t ms);
int SoundChannelSetCompulsorySuspend(SoundChannel* channel, int32_t flag);
// A system script starts: a playing effect, voice or channel marked for it pauses with state 20; it ends: state 20
// plays on.
int SoundChannelSuspendForSystemScript(SoundChannel* channel);
int SoundChannelResumeAfterSystemScript(SoundChannel* channel);

// Internals shared by the channel, source and fade files.
int32_t SoundDeviceVolume(const SoundChannel* channel);  // buffer volume in hundredths of a decibel
int SoundChannelApplyVolume(SoundChannel* channel);
int SoundChannelSetupNotify(SoundChannel* channel);
int SoundChannelPrefill(SoundChannel* channel);
// The decoder's routines, under the decoder mutex.
int SoundDecoderSeek(SoundChannel* channel, uint32_t position);
int32_t SoundDecoderRead(SoundChannel* channel, void* destination, int32_t bytes);

// Sources.
int OggStreamOpen(SoundChannel* channel);
int WavOpen(SoundChannel* channel);

// Fades.
int SoundChannelSetVolume(const char* value, SoundChannel* channel, int32_t ms, const char* curve);
int SoundChannelSetPan(const char* value, SoundChannel* channel, int32_t ms, const char* curve);
int SoundChannelSetFrequency(const char* value, SoundChannel* channel, int32_t ms, const char* curve);
// The same in the buffer's own units (pan units, hertz), for a fade restored from a save.
int SoundChannelPanTo(SoundChannel* channel, int32_t target, int32_t ms, const char* curve);
int SoundChannelFrequencyTo(SoundChannel* channel, int64_t hz, int32_t ms, const char* curve);
int SoundFadeSetup(const char* curve, FadeRecord* fade, int32_t ms);
int SoundFadeCancel(FadeRecord* fade);
// Sets `done` and wakes the fade's thread.
void SoundFadeStop(FadeRecord* fade);

}  // namespace hv
