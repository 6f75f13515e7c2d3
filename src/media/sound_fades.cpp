// Volume, pan and frequency of a channel: set at once, or faded along an easing curve by a thread of its own that
// takes one table step per frame of elapsed time scaled by the play speed, and applies the value every 50 ms.
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/variables.h"
#include "media/sound.h"
#include "platform/display.h"
#include "scene/easing.h"

namespace hv {
namespace {

// Turns a setter's text into a target value and either applies it at once or hands it to a fade
// thread. A new value first ends the fade in progress on the same field and joins its thread, so a
// field has one fade at a time. The fade record links the setter, the fade thread and the stream
// thread: SoundFadeSetup clears done before the thread starts, the thread sets it at the end, and
// SoundFadeCancel then frees the table and clears the record.
constexpr uint32_t kFadeApplyMs = 50;

enum class FadeKind { Volume, Pan, Frequency };

// A record is recognised by its address inside its owner, so one that is neither the volume nor
// the pan fade counts as frequency.
FadeKind KindOf(const FadeRecord* f) {
    const SoundChannel* c = f->owner;
    return f == &c->volumeFade ? FadeKind::Volume : f == &c->panFade ? FadeKind::Pan : FadeKind::Frequency;
}

bool IsPausedState(uint8_t s) { return s == kSoundPaused || s == kSoundSuspended; }
// A prepared channel does not count, so volume 0 set before the first play does not stop it.
bool IsSounding(uint8_t s) { return s == kSoundPlaying || IsPausedState(s); }

void ApplyValue(FadeRecord* f, int32_t value) {
    SoundChannel* c = f->owner;
    switch (KindOf(f)) {
        case FadeKind::Volume:
            c->volume.store(value);
            SoundChannelApplyVolume(c);
            break;
        case FadeKind::Pan:
            host::SoundBufferSetPan(c->buffer, value);
            c->pan.store(host::SoundBufferPan(c->buffer));
            break;
        // The value is in hertz; the channel's own per-mille frequency field is left as it is.
        case FadeKind::Frequency: host::SoundBufferSetFrequency(c->buffer, static_cast<uint32_t>(value)); break;
    }
}

// Waits while the channel is paused; the fade's own wake event ends the wait as soon as a setter stops the fade.
void WaitWhilePaused(FadeRecord* f) {
    SoundChannel* c = f->owner;
    host::Waitable w[4];
    int n = 0;
    w[n++] = host::Waitable::Of(f->wake);
    w[n++] = host::Waitable::Of(c->pauseEvent);
    if (g_engine.QuitEvent) w[n++] = host::Waitable::Of(g_engine.QuitEvent);
    if (g_engine.RunStateEvent) w[n++] = host::Waitable::Of(g_engine.RunStateEvent);
    host::WaitOptions options;
    options.predicate = [f, c] {
        return EngineQuitting() || f->done.load() || !IsPausedState(c->state.load()) || !EngineRunning();
    };
    host::WaitAny(w, n, host::kInfinite, options);
}

unsigned SoundFadeThread(void* argument) {
    auto* f = static_cast<FadeRecord*>(argument);
    SoundChannel* c = f->owner;
    while (g_engine.runState == kRunStateRestoring && !EngineQuitting()) WaitEngineEvents(kWaitQuit, nullptr, 32);
    uint32_t last = host::NowMs();
    while (!EngineQuitting() && EngineRunning()) {
        if (c->state.load() == kSoundEnded || f->done.load()) break;
        const uint32_t index = f->position.load() >> 16;
        if (index >= static_cast<uint32_t>(f->stepCount)) break;
        if (IsPausedState(c->state.load())) {
            WaitWhilePaused(f);
            // The clock restarts, so the time spent paused does not move the fade on.
            last = host::NowMs();
            continue;
        }
        // The table holds distances from the start, without sign: from 1000 down to 200, an offset
        // of 300 gives 700.
        const int32_t offset = f->table->At(index);
        ApplyValue(f, f->start < f->target ? f->start + offset : f->start - offset);
        const uint32_t now = host::NowMs();
        const int32_t runState = g_engine.runState;
        if (runState == kRunStateRunning || runState == kRunStateSystemScript) {
            // Elapsed time in 16.16 steps: 50 ms at speed 1 with 20 ms frames adds 163840, which
            // is 2.5 steps. The fraction stays in the low bits for the next turn. In other run
            // states time passes without moving the position.
            const double advance = static_cast<double>(now - last) * GetSpeedFactor() * 65536.0 /
                                   static_cast<double>(GetFrameMs()) * f->step;
            f->position.store(f->position.load() + static_cast<uint32_t>(advance));
        }
        last = now;
        WaitEngineEvents(kWaitQuit | kWaitRunState, f->wake, kFadeApplyMs);
    }
    // Reached on every way out of the loop, so a fade that is stopped early also jumps to its
    // target.
    ApplyValue(f, f->target);
    // Fading out ends the sound, just as setting volume 0 at once does.
    if (KindOf(f) == FadeKind::Volume && f->target == 0 && IsSounding(c->state.load())) SoundChannelStop(c);
    f->done.store(1);
    return 0;
}

// The number after '@' or the whole text: a variable's value (false when it does not exist) or atoi's reading.
bool ResolveNumber(const char* text, double* out) {
    if (text[0] == '#' || text[0] == '$') {
        const VariableSlot* v = VarFind(text);
        if (!v) return false;
        *out = v->number;
        return true;
    }
    *out = std::atoi(text);
    return true;
}

int StartFade(FadeRecord* f, int32_t start, int32_t target, int32_t ms, const char* curve) {
    // Both ends must be stored before the set-up, which takes the table's amplitude from them.
    f->start = start;
    f->target = target;
    if (!SoundFadeSetup(curve, f, ms)) return 1;
    f->thread = ThreadStart(SoundFadeThread, 1, f);
    if (f->thread) host::ThreadSetPriority(f->thread, host::ThreadPriority::TimeCritical);
    return 1;
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

void SoundFadeStop(FadeRecord* f) {
    // Set before the wake, so the thread finds it when it looks. Without a running fade it still
    // lets SoundFadeCancel through.
    f->done.store(1);
    host::EventSet(f->wake);
}

int SoundFadeSetup(const char* curve, FadeRecord* f, int32_t ms) {
    // One step per frame: 1000 ms at 60 frames per second gives 60, and 5 ms gives 0, raised to 1.
    int32_t count = static_cast<int32_t>(static_cast<double>(ms) * GetFrameRate() * 0.001);
    if (count < 1) count = 1;
    const int32_t amplitude = f->target > f->start ? f->target - f->start : f->start - f->target;
    const EaseBuilder build = SelectTempoCurve(curve);
    // Overwrites the table pointer, so an earlier fade must have been cancelled by now.
    if (!build || !build(&f->table, static_cast<uint32_t>(count), amplitude)) return 0;
    f->stepCount = count;
    std::memset(f->curveName, 0, sizeof f->curveName);
    if (curve) std::strncpy(f->curveName, curve, sizeof f->curveName - 1);
    f->duration = ms;
    f->position.store(0);
    f->step = 1;
    f->done.store(0);
    f->thread = nullptr;
    host::EventReset(f->wake);
    return 1;
}

int SoundFadeCancel(FadeRecord* f) {
    if (!f || !f->done.load()) return 0;
    SoundChannel* c = f->owner;
    host::LockAcquire(c->fadeLock);
    int cleaned = 0;
    // Under the lock, so two cancels (a setter and the stream thread) free the table once.
    if (f->done.load()) {
        if (f->thread) {
            // The thread reads the table, so it must have ended before the free. The lock can be
            // held during the join because the fade thread does not take it. The fade thread
            // itself must not call this, as it would join itself.
            host::ThreadJoin(f->thread, host::kInfinite);
            ThreadForget(nullptr, f->thread);
        }
        EaseTableFree(&f->table);
        f->position.store(0);
        f->start = f->target = f->duration = f->stepCount = 0;
        f->step = 1;
        std::memset(f->curveName, 0, sizeof f->curveName);
        f->thread = nullptr;
        f->done.store(0);
        host::EventReset(f->wake);
        cleaned = 1;
    }
    host::LockRelease(c->fadeLock);
    return cleaned;
}

int SoundChannelSetVolume(const char* value, SoundChannel* c, int32_t ms, const char* curve) {
    if (!c) return 0;
    FadeRecord* f = &c->volumeFade;
    SoundFadeStop(f);
    SoundFadeCancel(f);
    if (!value) value = "";
    // Read after the cancel has joined the old fade, which left its target behind: a fade from
    // 1000 to 400 cut short makes this 400.
    const int32_t current = c->volume.load();
    const bool relative = value[0] == '@';
    double n = 0;
    if (!ResolveNumber(value + (relative ? 1 : 0), &n)) return 1;
    // "@-200" at 700 gives 500, while "@500" there gives 1200 and is held at 1000.
    const int32_t target = Clamp((relative ? current : 0) + static_cast<int64_t>(n), 0, 1000);
    if (ms != 0 && target != current) return StartFade(f, current, target, ms, curve);
    c->volume.store(target);
    SoundChannelApplyVolume(c);
    if (target == 0 && IsSounding(c->state.load())) SoundChannelStop(c);
    return 1;
}

int SoundChannelSetPan(const char* value, SoundChannel* c, int32_t ms, const char* curve) {
    if (!c) return 0;
    FadeRecord* f = &c->panFade;
    SoundFadeStop(f);
    SoundFadeCancel(f);
    if (!value) value = "";
    const int32_t current = host::SoundBufferPan(c->buffer);
    const bool relative = value[0] == '@';
    double n = 0;
    if (!ResolveNumber(value + (relative ? 1 : 0), &n)) return 1;
    // One unit of the text is ten pan units. The product is taken before the cast, so a variable
    // holding 2.5 gives 25.
    const int32_t target =
        Clamp((relative ? current : 0) + static_cast<int64_t>(n * 10), host::kPanLeft, host::kPanRight);
    return SoundChannelPanTo(c, target, ms, curve);
}

int SoundChannelPanTo(SoundChannel* c, int32_t target, int32_t ms, const char* curve) {
    if (!c) return 0;
    FadeRecord* f = &c->panFade;
    SoundFadeStop(f);
    SoundFadeCancel(f);
    const int32_t current = host::SoundBufferPan(c->buffer);
    if (ms == 0 || target == current) {
        host::SoundBufferSetPan(c->buffer, target);
        c->pan.store(host::SoundBufferPan(c->buffer));
        return 1;
    }
    return StartFade(f, current, target, ms, curve);
}

int SoundChannelSetFrequency(const char* value, SoundChannel* c, int32_t ms, const char* curve) {
    if (!c) return 0;
    FadeRecord* f = &c->frequencyFade;
    SoundFadeStop(f);
    SoundFadeCancel(f);
    if (!value) value = "";
    const int32_t current = static_cast<int32_t>(host::SoundBufferFrequency(c->buffer));
    const bool relative = value[0] == '@';
    double n = 0;
    if (!ResolveNumber(value + (relative ? 1 : 0), &n)) return 1;
    // Per mille of the file's rate: 500 at 44100 Hz is 22050 Hz, and "@100" adds 4410 Hz to the
    // current rate.
    const int64_t hz = static_cast<int64_t>(n * c->format.samplesPerSec * 0.001) + (relative ? current : 0);
    return SoundChannelFrequencyTo(c, hz, ms, curve);
}

int SoundChannelFrequencyTo(SoundChannel* c, int64_t hz, int32_t ms, const char* curve) {
    if (!c) return 0;
    FadeRecord* f = &c->frequencyFade;
    SoundFadeStop(f);
    SoundFadeCancel(f);
    const int32_t current = static_cast<int32_t>(host::SoundBufferFrequency(c->buffer));
    // A fade needs a positive end, since the buffer reads 0 as the format's own rate; 0 and below
    // become 4.
    const int32_t target = hz > 0 ? Clamp(hz, 1, INT32_MAX) : 4;
    if (ms == 0 || target == current) {
        // The value itself: 0 gives the format's own rate, a negative one is refused by the buffer.
        host::SoundBufferSetFrequency(c->buffer, hz < 0 || hz > INT32_MAX ? 0xFFFFFFFFu : static_cast<uint32_t>(hz));
        return 1;
    }
    return StartFade(f, current, target, ms, curve);
}

}  // namespace hv
