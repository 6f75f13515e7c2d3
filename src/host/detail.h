// Internal wiring between the host's own files. Not for engine code.
#pragma once

#include "host/host.h"

namespace host::detail {

// Video back-end start and stop, called by Init and Shutdown (video.cpp and the back-ends).
bool VideoInit(BackEndKind kind);
void VideoShutdown();

// Audio start and stop (mixer.cpp), called by Init and Shutdown. The SDL back-end's device (sdl/audio_sdl.cpp) pulls
// the mixer from its callback; without it, the headless clock does.
void AudioInit(const HostOptions& options, bool virtualClock);
void AudioShutdown();
void AudioPullForDevice(int16_t* out, uint32_t frames);
bool SdlAudioOpen();
void SdlAudioClose();
// The virtual clock, under the hub's mutex: the millisecond at which the next notification of a playing buffer falls
// (UINT64_MAX for none), and mixing up to a time the clock jumps to, setting the notifications crossed.
uint64_t AudioNextEventLocked(uint64_t nowMs);
void AudioAdvanceLocked(uint64_t toMs);
// EventSet for a caller that holds the hub's mutex; whether a thread waits on the event now.
void EventSetLocked(Event* event);
bool EventHasWaiterLocked(const Event* event);
// Puts back the signal handlers that InstallQuitSignals replaced and ends its watcher (signals.cpp).
void RemoveQuitSignals();

}  // namespace host::detail
