// Sound buffers and the mixer behind them.
//
// A sound buffer is a byte ring of PCM data (8-bit unsigned or 16-bit signed little-endian, one or two channels, any
// rate) with a play cursor. The mixer resamples every playing buffer to the output format (44,100 Hz, two channels,
// 16 bits), applies its volume and pan and sums them. The SDL back-end's audio callback pulls the mixer; the headless
// back-end pulls it from its clock, so on the virtual clock every sample falls at an exact virtual time and a
// notification wakes its waiter at the virtual millisecond its cursor crossing falls in.
//
// Units: volume in hundredths of a decibel (-10000 silence .. 0 full), pan in the same units (-10000 left only ..
// 10000 right only; the far side is attenuated, the near side stays at full level), frequency in hertz of the data
// (0 = the format's own rate, otherwise 100 .. 200,000). A setter refuses a value out of range and keeps the old one.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace host {

struct PcmFormat {
    uint32_t rate = 0;      // frames per second
    uint16_t channels = 0;  // 1 or 2
    uint16_t bits = 0;      // 8 or 16
};

constexpr uint32_t kOutputRate = 44100;
constexpr int32_t kVolumeMin = -10000, kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000, kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 100, kFrequencyMax = 200000;
// The notification offset that fires when the buffer stops.
constexpr uint32_t kNotifyAtStop = 0xFFFFFFFFu;

struct SoundNotification {
    uint32_t offset = 0;  // byte offset into the ring, or kNotifyAtStop
    Event* event = nullptr;
};

// The output format the mixer produces.
PcmFormat AudioOutputFormat();

struct SoundBuffer;

// Null for a format the mixer cannot play or a size that is not a whole number of frames (at least one).
SoundBuffer* SoundBufferCreate(const PcmFormat& format, uint32_t bytes);
void SoundBufferRelease(SoundBuffer* buffer);
PcmFormat SoundBufferFormat(const SoundBuffer* buffer);
uint32_t SoundBufferSize(const SoundBuffer* buffer);

// Hands out the region [offset, offset + bytes) of the ring as at most two parts (the second after the wrap), filled
// with the ring's current content. `entire` locks the whole ring from 0. Unlock commits the whole locked region,
// whatever counts it is given, so bytes written past the counts (zeros before a short read) take effect too. One lock
// at a time per buffer; a second lock before the unlock fails.
bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, void** part1, uint32_t* size1,
                     void** part2, uint32_t* size2);
bool SoundBufferUnlock(SoundBuffer* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2);

// Play resumes at the cursor; a buffer started on a notification offset (0 when it plays from the start) fires that
// notification at once. Stop keeps the cursor and fires the stop notification when the buffer was playing.
bool SoundBufferPlay(SoundBuffer* buffer, bool looping);
bool SoundBufferStop(SoundBuffer* buffer);
bool SoundBufferIsPlaying(const SoundBuffer* buffer);
// Moves the cursor (rounded down to a frame); a notification at the new offset fires at once while playing.
bool SoundBufferSetPosition(SoundBuffer* buffer, uint32_t offset);
uint32_t SoundBufferPosition(const SoundBuffer* buffer);

bool SoundBufferSetVolume(SoundBuffer* buffer, int32_t volume);
int32_t SoundBufferVolume(const SoundBuffer* buffer);
bool SoundBufferSetPan(SoundBuffer* buffer, int32_t pan);
int32_t SoundBufferPan(const SoundBuffer* buffer);
bool SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hz);
uint32_t SoundBufferFrequency(const SoundBuffer* buffer);  // the rate in use, in hertz

// A notification fires when the cursor reaches its offset (a wrap reaches 0). Only on a stopped buffer; replaces the
// earlier list. At most 16.
bool SoundBufferSetNotifications(SoundBuffer* buffer, const SoundNotification* list, int count);

// Mixes `frames` output frames of every playing buffer into `out` (interleaved, two channels) and advances their
// cursors, firing the notifications crossed. Used by the back-ends and by benchmarks; not while a back-end pulls.
void AudioMix(int16_t* out, uint32_t frames);

// Tests: keep every output frame the back-end mixes from now on, and take what was kept.
void AudioCaptureBegin();
std::vector<int16_t> AudioCaptureTake();

}  // namespace host
