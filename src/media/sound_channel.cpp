// The sound device, channels and their stream threads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "media/movie_reader.h"
#include "media/sound.h"

namespace hv {

// Opens a source for a channel, sizes and prefills its buffer, and keeps it fed from a stream
// thread. Callers steer that thread through the atomic state: they store a new state, then signal
// the notification or pause events, and the thread rereads the state when it wakes. The consumed
// count ties the rest together, since filling, looping, seeking, restoring and the remaining time
// are worked out from it. An ended channel may be played again, which joins its old thread before
// starting another.
SoundDevice g_soundDevice{};

namespace {

constexpr uint32_t kTailMs = 50;
constexpr uint32_t kOldThreadWaitMs = 1000;
constexpr uint32_t kDestroyJoinMs = 5000;

unsigned SoundStreamThread(void* argument);

bool IsSilent(const SoundChannel* c) { return c->kind == kSoundKindSilent; }
bool IsPausedState(uint8_t s) { return s == kSoundPaused || s == kSoundSuspended; }
bool RunStateRunning() { return IsRunningState(g_engine.runState); }

// A volume setting is 0 to 1000; one stored beyond (a variable assigned 1500) counts as 1000.
float KindFactor(int32_t on, int32_t volume) {
    if (!on) return 0.0f;
    return static_cast<float>(volume <= 0 ? 0 : volume >= 1000 ? 1000 : volume) * 0.001f;
}

float DeviceFactorOf(uint32_t kind) {
    switch (kind) {
        case kSoundKindBgm: return g_soundDevice.bgmFactor.load();
        case kSoundKindSe: return g_soundDevice.seFactor.load();
        case kSoundKindVoice: return g_soundDevice.voiceFactor.load();
        default: return 1.0f;
    }
}

// "BGM", "SE", "VOICE" or "SILENT", then the end of the name or one digit.
uint32_t KindOfName(const char* name) {
    struct Word {
        const char* word;
        uint32_t kind;
    } const words[] = {
        {"BGM", kSoundKindBgm}, {"SE", kSoundKindSe}, {"VOICE", kSoundKindVoice}, {"SILENT", kSoundKindSilent}};
    for (const Word& w : words) {
        const size_t n = std::strlen(w.word);
        if (std::strncmp(name, w.word, n) != 0) continue;
        const char next = name[n];
        if (next == 0 || (next >= '0' && next <= '9')) return w.kind;
    }
    return 0;
}

// Eight-bit PCM is unsigned and rests at 0x80; wider samples are signed and rest at zero.
uint8_t SilenceByte(const SoundChannel* c) { return c->format.bitsPerSample == 8 ? 0x80 : 0x00; }

// The result indexes notifyEvents: 0 for the buffer's start, 1 for the half, 2 for the stop.
// Quitting ends the wait too, so the stream thread tests EngineQuitting before it uses the index.
int WaitNotification(SoundChannel* c) {
    host::Waitable w[3] = {host::Waitable::Of(c->notifyEvents[0]), host::Waitable::Of(c->notifyEvents[1]),
                           host::Waitable::Of(c->notifyEvents[2])};
    host::WaitOptions options;
    options.predicate = [] { return EngineQuitting(); };
    return host::WaitAny(w, 3, host::kInfinite, options);
}

// Signals all three so that a stream thread blocked in WaitNotification wakes and looks at the
// state. They mark no cursor position here, so SoundChannelSetupNotify clears them before playback
// goes on.
void SetNotifications(SoundChannel* c) {
    for (host::Event* e : c->notifyEvents) host::EventSet(e);
}

// Reads into one locked part: silence first, then as much data as is left. A source that delivers less than it
// promised ends the data where it stopped, so the sound ends instead of playing silence for ever.
uint32_t FillPart(SoundChannel* c, void* part, uint32_t size) {
    std::memset(part, SilenceByte(c), size);
    const uint32_t consumed = c->consumed.load();
    const uint32_t dataSize = c->dataSize.load();
    // With 1000 bytes of data, 900 consumed and a part of 400, want is 100 and the other 300 bytes
    // keep their silence. The comparison comes first because the unsigned subtraction would wrap
    // once consumed passes dataSize.
    const uint32_t want = dataSize > consumed ? std::min(size, dataSize - consumed) : 0;
    if (want == 0) return 0;
    const int32_t got = SoundDecoderRead(c, part, static_cast<int32_t>(want));
    const uint32_t read = got > 0 ? static_cast<uint32_t>(got) : 0;
    c->consumed.store(consumed + read);
    if (read < want) c->dataSize.store(consumed + read);
    return read;
}

void SilenceHead(SoundChannel* c, uint32_t offset, uint32_t bytes) {
    void *p1, *p2;
    uint32_t n1, n2;
    if (!host::SoundBufferLock(c->buffer, offset, c->halfSize, false, &p1, &n1, &p2, &n2)) return;
    std::memset(p1, SilenceByte(c), std::min(n1, bytes));
    if (p2) std::memset(p2, SilenceByte(c), std::min(n2, bytes));
    host::SoundBufferUnlock(c->buffer, p1, n1, p2, n2);
}

// Stops the buffer and waits at the pause until resumed (or stopped, or destroyed); false when quitting.
bool WaitWhilePaused(SoundChannel* c) {
    host::SoundBufferStop(c->buffer);
    host::Waitable w[2];
    int n = 0;
    w[n++] = host::Waitable::Of(c->pauseEvent);
    if (g_engine.QuitEvent) w[n++] = host::Waitable::Of(g_engine.QuitEvent);
    host::WaitOptions options;
    options.predicate = [c] { return EngineQuitting() || !IsPausedState(c->state.load()); };
    host::WaitAny(w, n, host::kInfinite, options);
    return !EngineQuitting();
}

// The stream thread's end: the buffer stops, the state goes to 0, the ended event is set.
unsigned EndStream(SoundChannel* c) {
    host::SoundBufferStop(c->buffer);
    // Stored before the event is set, so a caller woken by endedEvent already sees the ended
    // state.
    c->state.store(kSoundEnded);
    host::EventSet(c->endedEvent);
    return 0;
}

// Carries one run of plays. It waits out a restore, starts the buffer, then loops: a notification
// leads to refilling the half the cursor has left, or to the next play once the data is used up.
// On quit it goes straight to EndStream; a normal end first lets the last data sound.
unsigned SoundStreamThread(void* argument) {
    auto* c = static_cast<SoundChannel*>(argument);
    const bool silent = IsSilent(c);
    const uint32_t half = c->halfSize;
    // Milliseconds of data in the part filled last, set when that fill reaches the end. With
    // 16-bit stereo at 44100 Hz, bytesPerMs is 176, so 17600 bytes give 100. It stays 0 when the
    // prefill already took everything.
    uint32_t remainingMs = 0;
    uint32_t lastHalf = 0;
    host::EventReset(c->endedEvent);
    while (g_engine.runState == kRunStateRestoring) {
        if (EngineQuitting() || c->state.load() == kSoundEnded) return EndStream(c);
        WaitEngineEvents(kWaitQuit, nullptr, 32);
    }
    // Paused while it waited for the restore: it stays paused until resumed.
    if (IsPausedState(c->state.load())) {
        if (!WaitWhilePaused(c)) return EndStream(c);
        SoundChannelSetupNotify(c);  // the pause signalled the notifications; they do not count
    }
    // A channel stopped before its first play gets here with state ended: SoundChannelStop resumes
    // the thread just so that it can finish.
    if (c->state.load() != kSoundPlaying) return EndStream(c);
    host::SoundBufferPlay(c->buffer, true);
    // The prefill has already filled both halves, so the first notification is taken without
    // refilling anything.
    WaitNotification(c);
    if (EngineQuitting()) return EndStream(c);

    for (;;) {
        // The silent channel ignores the run state and keeps looping through changes that end the
        // other kinds.
        if ((!silent && !RunStateRunning()) || c->state.load() == kSoundEnded) break;
        // Only the volume fade is cleaned up here. A finished pan or frequency fade keeps its
        // table and thread record until the next setter or the destroy cancels it.
        if (c->volumeFade.done.load()) SoundFadeCancel(&c->volumeFade);
        if (!silent) {
            // SoundUpdateKindFactors changes only the device's factors; a changed setting reaches
            // this channel here, once per notification.
            const float factor = DeviceFactorOf(c->kind);
            if (factor != c->kindFactor.load()) {
                c->kindFactor.store(factor);
                SoundChannelApplyVolume(c);
            }
        }
        const int i = WaitNotification(c);
        if (EngineQuitting()) return EndStream(c);
        if ((!silent && !RunStateRunning()) || c->state.load() == kSoundEnded || i == 2) break;
        // A notification names the half the cursor has entered, and the other one is refilled. For
        // i = 0, (0 - 1) & 1 is 1, the second half; for i = 1 it is 0, the first.
        const uint32_t offset = (static_cast<uint32_t>(i - 1) & 1) * half;
        if (silent) {
            SilenceHead(c, offset, half);
            continue;
        }
        if (IsPausedState(c->state.load())) {
            if (!WaitWhilePaused(c)) return EndStream(c);
            if (!RunStateRunning() || c->state.load() == kSoundEnded) break;
            if (c->state.load() == kSoundPlaying) {
                // The pause set all three events, the stop event too, and a leftover one would end
                // the loop or refill the wrong half. The buffer is neither prefilled nor
                // repositioned, so the data in it is kept.
                SoundChannelSetupNotify(c);
                host::SoundBufferPlay(c->buffer, true);
            }
            continue;
        }
        if (c->consumed.load() >= c->dataSize.load()) {
            const int32_t count = c->playCount.load();
            // playIndex starts at 1. A count of 3 therefore begins plays 2 and 3 and breaks when
            // the index is 3; counts 0 and 1 break after the first play; -1 does not break here.
            if (count == 0 || (count != -1 && c->playIndex.load() >= count)) break;
            // The cursor has just entered the half filled last, which holds remainingMs of data:
            // 80 ms are waited on for 30. When it is 0, one more notification is awaited instead.
            if (remainingMs == 0) WaitNotification(c);
            else if (remainingMs > kTailMs) WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, remainingMs - kTailMs);
            if (EngineQuitting()) return EndStream(c);
            if (g_engine.runState == kRunStateRestart || c->state.load() == kSoundEnded) break;
            SoundChannelPrefill(c);
            host::SoundBufferPlay(c->buffer, true);
            WaitNotification(c);
            remainingMs = 0;
            c->playIndex.store(count == -1 ? 0 : c->playIndex.load() + 1);
            continue;
        }
        if (i != 0 && i != 1) break;
        void *p1, *p2;
        uint32_t n1, n2;
        if (!host::SoundBufferLock(c->buffer, offset, half, false, &p1, &n1, &p2, &n2)) continue;
        void* parts[2] = {p1, p2};
        const uint32_t sizes[2] = {n1, p2 ? n2 : 0};
        for (int k = 0; k < 2; ++k) {
            if (!parts[k] || sizes[k] == 0) continue;
            const uint32_t got = FillPart(c, parts[k], sizes[k]);
            if (c->consumed.load() >= c->dataSize.load()) remainingMs = c->bytesPerMs ? got / c->bytesPerMs : 0;
        }
        host::SoundBufferUnlock(c->buffer, p1, n1, p2, n2);
        lastHalf = static_cast<uint32_t>(i - 1) & 1;
        if (EngineQuitting()) return EndStream(c);
    }

    // Let the tail play, less its last 50 ms.
    if (EngineQuitting() || !RunStateRunning() || c->state.load() == kSoundEnded) return EndStream(c);
    if (remainingMs == 0) {
        WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, kTailMs);
        // Clears the first 50 ms of the half opposite the last one filled, so the cursor meets
        // silence when it gets there: lastHalf 1 gives offset 0, and at 176 bytes per ms 8800
        // bytes are cleared.
        SilenceHead(c, ((lastHalf - 1) & 1) * half, kTailMs * c->bytesPerMs);
        WaitNotification(c);
    } else if (remainingMs > kTailMs) {
        WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, remainingMs - kTailMs);
    }
    return EndStream(c);
}

int SetupBuffer(SoundChannel* c) {
    if (IsSilent(c)) {
        c->format = WaveFormat{1,
                               g_soundDevice.channels,
                               g_soundDevice.outputRate,
                               g_soundDevice.outputRate * g_soundDevice.channels * g_soundDevice.bitsPerSample / 8u,
                               static_cast<uint16_t>(g_soundDevice.channels * g_soundDevice.bitsPerSample / 8u),
                               g_soundDevice.bitsPerSample,
                               0};
        c->decoderKind = 1;
    } else if (!OggStreamOpen(c) && !WavOpen(c)) {
        return 0;
    }
    const WaveFormat& f = c->format;
    c->frameBytes = static_cast<uint32_t>(f.bitsPerSample) * f.channels / 8u;
    // A header whose byte rate does not follow from its rate and frame size is not a PCM stream we can time.
    if (c->frameBytes == 0 || f.samplesPerSec == 0 || f.avgBytesPerSec != f.samplesPerSec * c->frameBytes) return 0;
    // Rounded down: 176400 bytes per second give 176. A rate under 1000 gives 0, and for a sound
    // with a source the empty half is then refused below.
    c->bytesPerMs = f.avgBytesPerSec / 1000;
    switch (c->kind) {
        // Halves of about half a second for music (88000 bytes at 176 per ms), a tenth for effects
        // and voices, four seconds for the silent channel.
        case kSoundKindBgm: c->halfSize = c->bytesPerMs * 500; break;
        case kSoundKindSilent: c->halfSize = f.avgBytesPerSec * 4; break;
        default: c->halfSize = c->bytesPerMs * 100; break;
    }
    c->halfSize -= c->halfSize % c->frameBytes;
    if (c->halfSize == 0) return 0;
    c->duration = static_cast<int32_t>(static_cast<double>(c->dataSize.load()) /
                                       (static_cast<double>(f.samplesPerSec) * c->frameBytes) * 1000.0);
    c->bufferSize = 2 * c->halfSize;
    c->buffer = host::SoundBufferCreate(host::PcmFormat{f.samplesPerSec, f.channels, f.bitsPerSample}, c->bufferSize);
    if (!c->buffer) return 0;
    if (!SoundChannelSetupNotify(c) || !SoundChannelPrefill(c)) return 0;
    SoundChannelApplyVolume(c);
    host::SoundBufferSetPan(c->buffer, c->pan.load());
    host::SoundBufferSetFrequency(
        c->buffer, static_cast<uint32_t>(static_cast<int64_t>(c->frequency.load() * double(f.samplesPerSec) * 0.001)));
    return 1;
}

// Tries the name as given, then with .wav, then with .ogg, and takes the first that opens. The
// suffix only helps to find the file: SetupBuffer settles the format by trying the Ogg opener,
// then the WAV one.
int OpenSoundFile(SoundChannel* c, const char* fileName) {
    const char* suffixes[] = {"", ".wav", ".ogg"};
    for (const char* suffix : suffixes) {
        const int n = std::snprintf(c->path, sizeof c->path, "./%s%s", fileName, suffix);
        if (n < 0 || static_cast<size_t>(n) >= sizeof c->path) return 0;
        if (FileOpenResource(c->path, &c->file) && c->file.openAndSize && c->file.openAndSize(&c->file)) {
            // The record normalises its own path; the channel keeps the name as found.
            std::snprintf(c->path, sizeof c->path, "./%s%s", fileName, suffix);
            return 1;
        }
        FileRelease(&c->file);
    }
    return 0;
}

// Frees everything a channel holds; the stream thread must have ended (or never started).
void FreeChannel(SoundChannel* c) {
    FadeRecord* fades[3] = {&c->volumeFade, &c->panFade, &c->frequencyFade};
    // Fade tables and threads are not released here, so SoundChannelDestroy cancels the fades
    // first; a channel that fails in creation has none yet.
    for (FadeRecord* f : fades) host::EventDestroy(f->wake);
    if (c->buffer) host::SoundBufferRelease(c->buffer);
    for (host::Event* e : c->notifyEvents) host::EventDestroy(e);
    host::EventDestroy(c->pauseEvent);
    host::EventDestroy(c->endedEvent);
    {
        std::lock_guard<std::mutex> guard(*c->decoderMutex);
        if (c->close) c->close(c);
    }
    FileRelease(&c->file);
    delete c->decoderMutex;
    host::LockDestroy(c->fadeLock);
    delete c;
}

// Waits for the channel's stream thread to end: first for its ended event, then by joining it.
bool JoinStreamThread(SoundChannel* c, uint32_t ms) {
    if (!c->streamThread) return true;
    // A channel that never played can still have a suspended thread, which could not end unless
    // resumed.
    if (host::ThreadIsSuspended(c->streamThread)) ThreadResume(c->streamThread, nullptr);
    return host::ThreadJoin(c->streamThread, ms);
}

}  // namespace

int SoundUpdateKindFactors() {
    g_soundDevice.seFactor.store(KindFactor(g_settings.seOn, g_settings.seVolume));
    g_soundDevice.bgmFactor.store(KindFactor(g_settings.bgmOn, g_settings.bgmVolume));
    g_soundDevice.voiceFactor.store(KindFactor(g_settings.voiceOn, g_settings.voiceVolume));
    return 1;
}

int SoundInit() {
    if (g_soundDevice.initialised) return 1;
    const host::PcmFormat out = host::AudioOutputFormat();
    g_soundDevice.outputRate = out.rate;
    g_soundDevice.channels = out.channels;
    g_soundDevice.bitsPerSample = out.bits;
    // Done before the first channel is created, because a channel copies its kind's factor at
    // creation.
    SoundUpdateKindFactors();
    g_soundDevice.silent = SoundChannelCreate("SILENT", "SILENT");
    if (!g_soundDevice.silent) return 0;
    g_soundDevice.silent->playCount.store(-1);
    SoundChannelPlay(g_soundDevice.silent);
    g_soundDevice.initialised = 1;
    return 1;
}

int SoundShutdown() {
    MovieLibraryPreloadJoin();
    if (!g_soundDevice.initialised) return 1;
    SoundChannelDestroy(&g_soundDevice.silent);
    g_soundDevice.initialised = 0;
    return 1;
}

int32_t SoundDeviceVolume(const SoundChannel* c) {
    const double v = static_cast<double>(c->volume.load() * c->kindFactor.load());
    if (v == 0.0) return host::kVolumeMin;
    // Hundredths of a decibel on a log scale: full volume 1000 gives 0, 500 gives about -1000 (10
    // dB down), and 1 gives -9966, just above the floor.
    const double t = 3322.0001220703125 * std::log10(v * 0.001);
    if (t <= -10000.0) return host::kVolumeMin;
    return static_cast<int32_t>(t);
}

int SoundChannelApplyVolume(SoundChannel* c) {
    return c && host::SoundBufferSetVolume(c->buffer, SoundDeviceVolume(c)) ? 1 : 0;
}

// The mutex keeps the stream thread's reads apart from a seek made by another thread. A channel
// without a source has no routine and gets 0.
int SoundDecoderSeek(SoundChannel* c, uint32_t position) {
    std::lock_guard<std::mutex> guard(*c->decoderMutex);
    return c->seek ? c->seek(c, position) : 0;
}

int32_t SoundDecoderRead(SoundChannel* c, void* destination, int32_t bytes) {
    std::lock_guard<std::mutex> guard(*c->decoderMutex);
    return c->read ? c->read(c, destination, bytes) : 0;
}

SoundChannel* SoundChannelCreate(const char* channelName, const char* fileName) {
    if (!channelName || !channelName[0] || !fileName || !fileName[0]) return nullptr;
    const uint32_t kind = KindOfName(channelName);
    if (kind == 0) return nullptr;
    // Zeroed, so FreeChannel can tell which parts a failed creation never got to, and the state
    // reads as ended until the last step.
    auto* c = new SoundChannel{};
    c->kind = kind;
    c->volume.store(1000);
    c->playIndex.store(1);
    c->decoderMutex = new std::mutex;
    c->fadeLock = host::LockCreate();
    FadeRecord* fades[3] = {&c->volumeFade, &c->panFade, &c->frequencyFade};
    for (FadeRecord* f : fades) {
        f->wake = host::EventCreate(true);
        f->owner = c;
        f->step = 1;
    }
    for (host::Event*& e : c->notifyEvents) e = host::EventCreate(false);
    c->pauseEvent = host::EventCreate(true);
    c->endedEvent = host::EventCreate(true);
    switch (kind) {
        case kSoundKindBgm:
            c->pan.store(g_settings.bgmPan);
            c->frequency.store(g_settings.bgmFrequency);
            break;
        case kSoundKindSe:
            c->pan.store(g_settings.sePan);
            c->frequency.store(g_settings.seFrequency);
            break;
        case kSoundKindVoice:
            c->pan.store(g_settings.voicePan);
            c->frequency.store(g_settings.voiceFrequency);
            break;
        default:
            c->pan.store(g_settings.bgmPan);
            c->frequency.store(g_settings.bgmFrequency);
            break;
    }
    c->kindFactor.store(DeviceFactorOf(kind));
    if (kind != kSoundKindSilent && !OpenSoundFile(c, fileName)) {
        FreeChannel(c);
        return nullptr;
    }
    c->destroy = SoundChannelDestroy;
    if (!SetupBuffer(c)) {
        FreeChannel(c);
        return nullptr;
    }
    c->streamThread = ThreadStart(SoundStreamThread, 0, c);
    if (!c->streamThread) {
        FreeChannel(c);
        return nullptr;
    }
    if (kind != kSoundKindSilent) host::ThreadSetPriority(c->streamThread, host::ThreadPriority::TimeCritical);
    c->state.store(kSoundPrepared);
    return c;
}

int SoundChannelSetupNotify(SoundChannel* c) {
    // The stop comes before the resets because it can itself signal the stop event.
    host::SoundBufferStop(c->buffer);
    // The same three events serve every set-up; what was signalled before does not count.
    for (host::Event* e : c->notifyEvents) host::EventReset(e);
    const host::SoundNotification notes[3] = {
        {0, c->notifyEvents[0]}, {c->halfSize, c->notifyEvents[1]}, {host::kNotifyAtStop, c->notifyEvents[2]}};
    return host::SoundBufferSetNotifications(c->buffer, notes, 3) ? 1 : 0;
}

int SoundChannelPrefill(SoundChannel* c) {
    if (IsSilent(c)) return 1;
    uint32_t start = c->dataStart;
    if (g_engine.runState == kRunStateRestoring) {
        // During a restore a channel that has not begun rewinds; one in another state keeps its
        // restored consumed count and starts there, so a count of 88000 seeks to dataStart +
        // 88000.
        if (c->state.load() == kSoundPrepared) c->consumed.store(0);
        start += c->consumed.load();
    } else {
        c->consumed.store(0);
    }
    SoundDecoderSeek(c, start);
    if (!host::SoundBufferSetPosition(c->buffer, 0)) return 0;
    void *p1, *p2;
    uint32_t n1, n2;
    if (!host::SoundBufferLock(c->buffer, 0, 0, true, &p1, &n1, &p2, &n2)) return 0;
    FillPart(c, p1, n1);
    if (p2 && n2) FillPart(c, p2, n2);
    host::SoundBufferUnlock(c->buffer, p1, n1, p2, n2);
    return 1;
}

// Handles three cases: a prepared channel has its suspended thread resumed, an ended one gets a
// fresh prefill and a new thread, and during a restore any other is only marked playing. Outside a
// restore, a channel already playing or paused returns 0.
int SoundChannelPlay(SoundChannel* c) {
    if (!c) return 0;
    const uint8_t state = c->state.load();
    const bool restoring = g_engine.runState == kRunStateRestoring;
    if ((restoring || state == kSoundPrepared) && c->streamThread && host::ThreadIsSuspended(c->streamThread)) {
        // Set before the resume, because the thread ends at once if it finds neither the playing
        // nor a paused state.
        c->state.store(kSoundPlaying);
        ThreadResume(c->streamThread, nullptr);
        return 1;
    }
    if (state == kSoundEnded) {
        // One stream thread per channel: the old one must have ended before a new one starts.
        if (c->streamThread) {
            host::WaitOne(c->endedEvent, kOldThreadWaitMs);
            // If the old thread outlasts the wait the play fails, as two threads would refill the
            // same buffer and advance the same consumed count.
            if (!host::ThreadJoin(c->streamThread, kOldThreadWaitMs)) return 0;
            ThreadForget(nullptr, c->streamThread);
            c->streamThread = nullptr;
        }
        host::EventReset(c->endedEvent);
        SoundChannelSetupNotify(c);
        SoundChannelPrefill(c);
        if (!restoring) c->playIndex.store(1);
        c->state.store(kSoundPlaying);
        c->streamThread = ThreadStart(SoundStreamThread, 1, c);
        if (!c->streamThread) {
            c->state.store(kSoundEnded);
            return 0;
        }
        return 1;
    }
    if (restoring) {
        c->state.store(kSoundPlaying);
        return 1;
    }
    return 0;
}

int SoundChannelPause(SoundChannel* c) {
    if (!c || c->state.load() != kSoundPlaying) return 0;
    // Reset before the state changes: the event is manual reset, and a signal left by an earlier
    // resume would otherwise end the new pause's wait at once.
    host::EventReset(c->pauseEvent);
    c->state.store(kSoundPaused);
    SetNotifications(c);
    host::SleepMs(1);
    return 1;
}

int SoundChannelResume(SoundChannel* c) {
    if (!c || !IsPausedState(c->state.load())) return 0;
    // State first, then the event, so the woken threads do not find the channel still paused.
    c->state.store(kSoundPlaying);
    host::EventSet(c->pauseEvent);
    return 1;
}

int SoundChannelStop(SoundChannel* c) {
    if (!c) return 0;
    uint8_t state = c->state.load();
    if (state == kSoundPrepared) {
        c->state.store(kSoundEnded);
        host::SoundBufferStop(c->buffer);
        if (c->streamThread) ThreadResume(c->streamThread, nullptr);
    } else if (IsPausedState(state) || state == kSoundPlaying) {
        // Resuming sets the pause event, which releases the stream thread and any fades waiting on
        // it; only then is the state set to ended.
        if (IsPausedState(state)) SoundChannelResume(c);
        c->state.store(kSoundEnded);
        host::SoundBufferStop(c->buffer);
    } else {
        return 0;
    }
    // Wakes the stream thread so that it sees the ended state. Nothing is joined here; the next
    // play or the destroy waits for the thread.
    SetNotifications(c);
    return 1;
}

int SoundChannelIsPlaying(const SoundChannel* c) { return c && c->state.load() == kSoundPlaying ? 1 : 0; }

int32_t SoundChannelRemainingMs(const SoundChannel* c) {
    if (!c || c->state.load() == kSoundEnded) return 0;
    const uint32_t consumed = c->consumed.load();
    // While the first buffer's worth still plays, nothing counts as elapsed yet.
    const uint32_t elapsedBytes = consumed > c->bufferSize ? consumed - c->bufferSize : 0;
    const double perSecond = static_cast<double>(c->format.samplesPerSec) * c->frameBytes;
    // A 10000 ms sound at 176400 bytes per second with a 176000-byte buffer and 1234400 consumed
    // has 1058400 bytes elapsed, or 6000 ms, leaving 4000. The file's own rate is used, so a
    // changed frequency is not counted.
    return c->duration - static_cast<int32_t>(elapsedBytes / perSecond * 1000.0);
}

// Puts the channel's stored fields back into the buffer, which is left stopped. The prefill
// decides where the data starts: at the beginning, or during a restore possibly at the restored
// position.
int SoundChannelReapply(SoundChannel* c) {
    if (!c) return 0;
    if (!SoundChannelSetupNotify(c) || !SoundChannelPrefill(c)) return 0;
    SoundChannelApplyVolume(c);
    host::SoundBufferSetPan(c->buffer, c->pan.load());
    host::SoundBufferSetFrequency(
        c->buffer,
        static_cast<uint32_t>(static_cast<int64_t>(c->frequency.load() * double(c->format.samplesPerSec) * 0.001)));
    return 1;
}

int SoundParseLoopCount(const char* text, SoundChannel* c) {
    if (!c) return 0;
    if (!text) text = "";
    if (text[0] == '#' || text[0] == '$') {
        const VariableSlot* v = VarFind(text);
        if (!v) return 1;  // no such variable: the play count stays as it was
        if (v->type == kVarNumber) c->playCount.store(static_cast<int32_t>(v->number));
        else if (v->type == kVarString) c->playCount.store(std::atoi(v->text));
        else return 0;
        return 1;
    }
    if (strcasecmp(text, "TRUE") == 0) {
        c->playCount.store(-1);
    } else if (strcasecmp(text, "FALSE") == 0) {
        c->playCount.store(0);
    } else {
        // atoi yields 0 for text that is not a number, which means a single play.
        c->playCount.store(std::atoi(text));
    }
    return 1;
}

int SoundChannelSetStreamPosition(SoundChannel* c, uint32_t offset) {
    if (!c) return 0;
    // Pause succeeds only on a playing channel, so one that was already paused stays paused.
    const bool wasPlaying = SoundChannelPause(c) == 1;
    // The count and the decoder move together: FillPart works out what is left from consumed, not
    // from the decoder. Data already in the buffer is not replaced.
    c->consumed.store(offset);
    SoundDecoderSeek(c, c->dataStart + offset);
    if (wasPlaying) SoundChannelResume(c);
    return 1;
}

int SoundChannelSeekMs(SoundChannel* c, int32_t ms) {
    if (!c || ms < 0 || c->duration <= ms) return 0;
    const uint32_t rate = c->format.samplesPerSec;
    // Whole seconds and the rest are converted apart: 2500 ms at 44100 Hz is 22050 + 88200 =
    // 110250 frames, or 441000 bytes with 4-byte frames. Counting in frames keeps the offset on a
    // frame boundary.
    const uint64_t frames =
        static_cast<uint64_t>(static_cast<double>(ms % 1000) * 0.001 * rate) + static_cast<uint64_t>(ms / 1000) * rate;
    return SoundChannelSetStreamPosition(c, static_cast<uint32_t>(frames * c->frameBytes));
}

int SoundChannelSetCompulsorySuspend(SoundChannel* c, int32_t flag) {
    if (!c) return 0;
    c->compulsorySuspend.store(flag);
    return 1;
}

int SoundChannelSuspendForSystemScript(SoundChannel* c) {
    if (!c || c->state.load() != kSoundPlaying) return 0;
    if (c->kind != kSoundKindSe && c->kind != kSoundKindVoice && !c->compulsorySuspend.load()) return 0;
    host::EventReset(c->pauseEvent);
    c->state.store(kSoundSuspended);
    SetNotifications(c);
    return 1;
}

// Leaves a channel paused by SoundChannelPause alone, since that one has state 19.
int SoundChannelResumeAfterSystemScript(SoundChannel* c) {
    if (!c || c->state.load() != kSoundSuspended) return 0;
    return SoundChannelResume(c);
}

// Stops the channel, wakes its waits, joins the threads and frees it. The caller's pointer is
// cleared before the join, so it is null whether the channel was freed or had to be kept.
int SoundChannelDestroy(SoundChannel** owner) {
    if (!owner || !*owner) return 0;
    SoundChannel* c = *owner;
    if (c->state.load() != kSoundEnded) SoundChannelStop(c);
    FadeRecord* fades[3] = {&c->volumeFade, &c->panFade, &c->frequencyFade};
    for (FadeRecord* f : fades)
        if (f->thread) SoundFadeStop(f);
    SetNotifications(c);
    host::EventSet(c->pauseEvent);
    host::WaitOne(c->endedEvent, kOldThreadWaitMs);
    *owner = nullptr;
    if (!JoinStreamThread(c, kDestroyJoinMs)) {
        // Still running: it may touch the channel, which is kept.
        std::fprintf(stderr, "sound: a stream thread did not end; its channel %s is kept\n", c->path);
        return 1;
    }
    // SoundFadeCancel does nothing unless done is set, so each fade is stopped first. The stream
    // thread has ended by now and cannot cancel the volume fade at the same time.
    for (FadeRecord* f : fades) {
        SoundFadeStop(f);
        SoundFadeCancel(f);
    }
    if (c->streamThread) ThreadForget(nullptr, c->streamThread);
    c->streamThread = nullptr;
    FreeChannel(c);
    return 1;
}

}  // namespace hv
