// The mixer: sound buffers, resampling to the output format, and the ways the back-ends pull it.
//
// Each playing buffer's cursor is a 32.32 fixed-point frame position that advances by (buffer rate / output rate)
// per output frame, so where the cursor stands after n output frames is exact and the virtual clock can name the
// millisecond at which the next notification falls. Samples between two frames are interpolated linearly; a rate
// that changes every few milliseconds (a frequency fade) needs nothing rebuilt.
//
// Locking: one mixer mutex guards every buffer. Events are never set while it is held: the notifications a call
// fires are collected and set after it is released. On the virtual clock the hub (holding its own mutex) calls in
// here to mix up to the time it jumps to, so the order is always hub mutex, then mixer mutex.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/detail.h"
#include "host/sound.h"
#include "host/sync_internal.h"

namespace host {

struct SoundBuffer {
    PcmFormat format;
    uint32_t size = 0;  // bytes
    uint32_t frameBytes = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> ring;
    bool playing = false;
    bool looping = false;
    uint64_t pos = 0;  // 32.32 frames
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;  // 0: the format's rate
    float gainLeft = 1.0f, gainRight = 1.0f;
    SoundNotification notes[16];
    int noteCount = 0;
    bool locked = false;
    uint32_t lockOffset = 0, lockBytes = 0;
    std::vector<uint8_t> staging;
};

namespace detail {
namespace {

constexpr int kMaxNotes = 16;
constexpr uint32_t kMixBlock = 1024;  // output frames mixed per step

// Opening: the SDL device is being opened on the audio thread; until it is open nothing pulls the mixer, so what plays
// meanwhile starts when the device (or, without one, the pacer) does, from its first frame.
enum class PullMode { None, Virtual, Opening, Pacer, Sdl };

struct Mixer {
    std::mutex mutex;
    std::vector<SoundBuffer*> buffers;
    uint64_t mixedFrames = 0;  // output frames mixed since the audio started
    PullMode mode = PullMode::None;
    bool capturing = false;
    std::vector<int16_t> captured;
    std::FILE* wav = nullptr;
    uint64_t wavBytes = 0;
    std::vector<float> accumulator;  // two floats per frame
    std::vector<int16_t> block;
};

Mixer& TheMixer() {
    // Never destroyed, like the hub whose clock reads it: a thread still waiting at exit may look at it.
    static Mixer* const mixer = new Mixer;
    return *mixer;
}

// Held by pointer: a thread in a static object would abort the process if exit() came while it runs. With the SDL
// back-end it first opens the device and ends once it is open, or paces the mixer when there is none.
std::thread* g_pacer = nullptr;
std::atomic<bool> g_pacerStop{false};

using Fired = std::vector<Event*>;

float Attenuation(int32_t hundredthsDb) {
    if (hundredthsDb <= kVolumeMin) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

void UpdateGains(SoundBuffer* b) {
    const float level = Attenuation(b->volume);
    b->gainLeft = level * (b->pan > 0 ? Attenuation(-b->pan) : 1.0f);
    b->gainRight = level * (b->pan < 0 ? Attenuation(b->pan) : 1.0f);
}

uint32_t RateOf(const SoundBuffer* b) { return b->frequency ? b->frequency : b->format.rate; }

uint64_t StepOf(const SoundBuffer* b) { return (static_cast<uint64_t>(RateOf(b)) << 32) / kOutputRate; }

// The frame whose arrival fires a notification, in 1 .. frames: offset 0 fires at the wrap.
uint32_t NoteFrame(const SoundBuffer* b, uint32_t offset) {
    const uint32_t frame = (offset + b->frameBytes - 1) / b->frameBytes;
    return frame == 0 || frame > b->frames ? b->frames : frame;
}

void FireAt(const SoundBuffer* b, uint32_t frame, Fired* fired) {
    for (int i = 0; i < b->noteCount; ++i)
        if (b->notes[i].offset != kNotifyAtStop && NoteFrame(b, b->notes[i].offset) % b->frames == frame % b->frames)
            fired->push_back(b->notes[i].event);
}

// Fires the notifications whose frames lie in (from, to], `to` at most `frames`.
void FireCrossed(const SoundBuffer* b, uint32_t from, uint32_t to, Fired* fired) {
    for (int i = 0; i < b->noteCount; ++i) {
        if (b->notes[i].offset == kNotifyAtStop) continue;
        const uint32_t f = NoteFrame(b, b->notes[i].offset);
        if (f > from && f <= to) fired->push_back(b->notes[i].event);
    }
}

void FireStop(const SoundBuffer* b, Fired* fired) {
    for (int i = 0; i < b->noteCount; ++i)
        if (b->notes[i].offset == kNotifyAtStop) fired->push_back(b->notes[i].event);
}

// The first notification frame after `frame` in this lap (up to `frames`), or 0 when none lies ahead.
uint32_t NextNoteFrame(const SoundBuffer* b, uint32_t frame) {
    uint32_t best = 0;
    for (int i = 0; i < b->noteCount; ++i) {
        if (b->notes[i].offset == kNotifyAtStop) continue;
        const uint32_t f = NoteFrame(b, b->notes[i].offset);
        if (f > frame && (best == 0 || f < best)) best = f;
    }
    return best;
}

void SignalUnlocked(const Fired& fired) {
    for (Event* e : fired) EventSet(e);
}

template <int Bits, int Channels>
inline void Sample(const uint8_t* ring, uint32_t frame, float* left, float* right) {
    if constexpr (Bits == 16) {
        const int16_t* p = reinterpret_cast<const int16_t*>(ring) + static_cast<size_t>(frame) * Channels;
        *left = p[0];
        *right = Channels == 2 ? p[1] : p[0];
    } else {
        const uint8_t* p = ring + static_cast<size_t>(frame) * Channels;
        *left = static_cast<float>((p[0] - 128) * 256);
        *right = Channels == 2 ? static_cast<float>((p[1] - 128) * 256) : *left;
    }
}

// Mixes up to `count` frames of `b` into `acc`; stops early when a buffer that does not loop reaches its end.
template <int Bits, int Channels>
void MixBuffer(SoundBuffer* b, float* acc, uint32_t count, Fired* fired) {
    const uint64_t step = StepOf(b);
    const uint32_t frames = b->frames;
    const uint8_t* ring = b->ring.data();
    const float gl = b->gainLeft, gr = b->gainRight;
    const bool silent = gl == 0.0f && gr == 0.0f;
    uint64_t pos = b->pos;
    uint32_t next = NextNoteFrame(b, static_cast<uint32_t>(pos >> 32));
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        if (!silent) {
            float l0, r0;
            Sample<Bits, Channels>(ring, idx, &l0, &r0);
            const uint32_t frac = static_cast<uint32_t>(pos);
            if (frac != 0) {
                const uint32_t idx1 = idx + 1 < frames ? idx + 1 : (b->looping ? 0 : idx);
                float l1, r1;
                Sample<Bits, Channels>(ring, idx1, &l1, &r1);
                const float t = static_cast<float>(frac) * (1.0f / 4294967296.0f);
                l0 += (l1 - l0) * t;
                r0 += (r1 - r0) * t;
            }
            acc[2 * k] += l0 * gl;
            acc[2 * k + 1] += r0 * gr;
        }
        pos += step;
        uint32_t reached = static_cast<uint32_t>(std::min<uint64_t>(pos >> 32, frames));
        if (next && reached >= next) {
            FireCrossed(b, idx, reached, fired);
            next = NextNoteFrame(b, reached);
        }
        if ((pos >> 32) >= frames) {
            if (!b->looping) {
                pos = static_cast<uint64_t>(frames) << 32;
                b->playing = false;
                FireStop(b, fired);
                break;
            }
            pos -= static_cast<uint64_t>(frames) << 32;
            // A step longer than the ring (a tiny ring at a high rate) may wrap more than once.
            while ((pos >> 32) >= frames) pos -= static_cast<uint64_t>(frames) << 32;
            const uint32_t after = static_cast<uint32_t>(pos >> 32);
            if (after > 0) FireCrossed(b, 0, after, fired);
            next = NextNoteFrame(b, after);
        }
    }
    b->pos = pos;
}

void MixOne(SoundBuffer* b, float* acc, uint32_t count, Fired* fired) {
    const bool stereo = b->format.channels == 2;
    if (b->format.bits == 16) stereo ? MixBuffer<16, 2>(b, acc, count, fired) : MixBuffer<16, 1>(b, acc, count, fired);
    else stereo ? MixBuffer<8, 2>(b, acc, count, fired) : MixBuffer<8, 1>(b, acc, count, fired);
}

void WriteWavHeader(std::FILE* f, uint64_t dataBytes) {
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kOutputRate);
    put32(28, kOutputRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, data);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
    std::fseek(f, 0, SEEK_END);
}

// Mixes `frames` output frames into `out` (or only into the capture and the WAV file when `out` is null).
void MixLocked(Mixer& m, int16_t* out, uint32_t frames, Fired* fired) {
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(kMixBlock, frames - done);
        m.accumulator.assign(static_cast<size_t>(n) * 2, 0.0f);
        for (SoundBuffer* b : m.buffers)
            if (b->playing) MixOne(b, m.accumulator.data(), n, fired);
        int16_t* dst = out ? out + static_cast<size_t>(done) * 2 : nullptr;
        if (!dst) {
            m.block.resize(static_cast<size_t>(n) * 2);
            dst = m.block.data();
        }
        for (size_t i = 0; i < static_cast<size_t>(n) * 2; ++i) {
            const float v = m.accumulator[i];
            dst[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : std::lrint(v));
        }
        if (m.capturing) m.captured.insert(m.captured.end(), dst, dst + static_cast<size_t>(n) * 2);
        if (m.wav) {
            std::fwrite(dst, sizeof(int16_t), static_cast<size_t>(n) * 2, m.wav);
            m.wavBytes += static_cast<uint64_t>(n) * 4;
        }
        done += n;
    }
    m.mixedFrames += frames;
}

uint64_t FramesAtMs(uint64_t ms) { return ms * (kOutputRate / 100) / 10; }

// Real time on the headless host: mix what the steady clock says has passed, in small steps.
void PacerLoop() {
    const auto start = std::chrono::steady_clock::now();
    while (!g_pacerStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t ms = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        Fired fired;
        {
            Mixer& m = TheMixer();
            std::lock_guard<std::mutex> guard(m.mutex);
            const uint64_t target = FramesAtMs(ms);
            if (target > m.mixedFrames) MixLocked(m, nullptr, static_cast<uint32_t>(target - m.mixedFrames), &fired);
        }
        SignalUnlocked(fired);
    }
}

// The SDL back-end's audio thread: probing for the device can take a good part of a second on a machine without
// sound hardware, so it runs beside the rest of the start.
void OpenDeviceLoop() {
    const bool open = SdlAudioOpen();
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.mutex);
        m.mode = open ? PullMode::Sdl : PullMode::Pacer;
    }
    if (!open) PacerLoop();
}

}  // namespace

void AudioInit(const HostOptions& options, bool virtualClock) {
    Mixer& m = TheMixer();
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.mixedFrames = 0;
        m.capturing = false;
        m.captured.clear();
        m.wavBytes = 0;
        m.wav = nullptr;
        if (options.backEnd == BackEndKind::Headless && !options.audioOut.empty()) {
            m.wav = std::fopen(options.audioOut.c_str(), "wb");
            if (m.wav) WriteWavHeader(m.wav, 0);
            else std::fprintf(stderr, "host: cannot write the audio output %s\n", options.audioOut.c_str());
        }
        m.mode = PullMode::None;
    }
    if (options.backEnd == BackEndKind::Sdl) {
        {
            std::lock_guard<std::mutex> guard(m.mutex);
            m.mode = PullMode::Opening;
        }
        g_pacerStop.store(false);
        g_pacer = new std::thread(OpenDeviceLoop);
        return;
    }
    if (virtualClock) {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.mode = PullMode::Virtual;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.mode = PullMode::Pacer;
    }
    g_pacerStop.store(false);
    g_pacer = new std::thread(PacerLoop);
}

void AudioShutdown() {
    Mixer& m = TheMixer();
    // The audio thread first: it may still be opening the device, which then is closed below.
    if (g_pacer) {
        g_pacerStop.store(true);
        g_pacer->join();
        delete g_pacer;
        g_pacer = nullptr;
    }
    PullMode mode;
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        mode = m.mode;
        m.mode = PullMode::None;
    }
    if (mode == PullMode::Sdl) SdlAudioClose();
    std::lock_guard<std::mutex> guard(m.mutex);
    if (m.wav) {
        WriteWavHeader(m.wav, m.wavBytes);
        std::fclose(m.wav);
        m.wav = nullptr;
    }
}

void AudioPullForDevice(int16_t* out, uint32_t frames) {
    Fired fired;
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.mutex);
        MixLocked(m, out, frames, &fired);
    }
    SignalUnlocked(fired);
}

uint64_t AudioNextEventLocked(uint64_t nowMs) {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.mutex);
    if (m.mode != PullMode::Virtual) return UINT64_MAX;
    uint64_t soonest = UINT64_MAX;  // output frames from now
    for (const SoundBuffer* b : m.buffers) {
        if (!b->playing) continue;
        const uint64_t step = StepOf(b);
        if (step == 0) continue;
        const uint32_t idx = static_cast<uint32_t>(b->pos >> 32);
        // Only a notification that a thread waits for counts: one that wakes nobody must not hold the clock.
        for (int i = 0; i < b->noteCount; ++i) {
            if (!EventHasWaiterLocked(b->notes[i].event)) continue;
            uint64_t target;
            if (b->notes[i].offset == kNotifyAtStop) {
                if (b->looping) continue;
                target = b->frames;
            } else {
                const uint32_t f = NoteFrame(b, b->notes[i].offset);
                if (f > idx) target = f;
                else if (b->looping) target = uint64_t(b->frames) + f;
                else continue;
            }
            const uint64_t goal = target << 32;
            const uint64_t k = (goal - b->pos + step - 1) / step;
            soonest = std::min(soonest, std::max<uint64_t>(k, 1));
        }
    }
    if (soonest == UINT64_MAX) return UINT64_MAX;
    const uint64_t frameGoal = std::max(m.mixedFrames, FramesAtMs(nowMs)) + soonest;
    // The first millisecond whose frame count reaches the goal.
    uint64_t ms = (frameGoal * 10 + (kOutputRate / 100) - 1) / (kOutputRate / 100);
    return std::max(ms, nowMs + 1);
}

void AudioAdvanceLocked(uint64_t toMs) {
    Mixer& m = TheMixer();
    Fired fired;
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        if (m.mode != PullMode::Virtual) return;
        const uint64_t target = FramesAtMs(toMs);
        while (m.mixedFrames < target) {
            const uint64_t left = target - m.mixedFrames;
            MixLocked(m, nullptr, static_cast<uint32_t>(std::min<uint64_t>(left, 1u << 20)), &fired);
        }
    }
    for (Event* e : fired) EventSetLocked(e);
}

}  // namespace detail

using namespace detail;

PcmFormat AudioOutputFormat() { return PcmFormat{kOutputRate, 2, 16}; }

SoundBuffer* SoundBufferCreate(const PcmFormat& format, uint32_t bytes) {
    if ((format.bits != 8 && format.bits != 16) || (format.channels != 1 && format.channels != 2)) return nullptr;
    if (format.rate < kFrequencyMin || format.rate > kFrequencyMax) return nullptr;
    const uint32_t frameBytes = format.bits / 8u * format.channels;
    if (bytes == 0 || bytes % frameBytes != 0) return nullptr;
    auto* b = new SoundBuffer;
    b->format = format;
    b->size = bytes;
    b->frameBytes = frameBytes;
    b->frames = bytes / frameBytes;
    b->ring.assign(bytes, format.bits == 8 ? 0x80 : 0);
    UpdateGains(b);
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.mutex);
    m.buffers.push_back(b);
    return b;
}

void SoundBufferRelease(SoundBuffer* buffer) {
    if (!buffer) return;
    Mixer& m = TheMixer();
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.buffers.erase(std::remove(m.buffers.begin(), m.buffers.end(), buffer), m.buffers.end());
    }
    delete buffer;
}

PcmFormat SoundBufferFormat(const SoundBuffer* buffer) { return buffer ? buffer->format : PcmFormat{}; }
uint32_t SoundBufferSize(const SoundBuffer* buffer) { return buffer ? buffer->size : 0; }

bool SoundBufferLock(SoundBuffer* b, uint32_t offset, uint32_t bytes, bool entire, void** part1, uint32_t* size1,
                     void** part2, uint32_t* size2) {
    if (!b || !part1 || !size1) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    if (b->locked) return false;
    if (entire) {
        offset = 0;
        bytes = b->size;
    }
    if (offset >= b->size || bytes == 0 || bytes > b->size) return false;
    b->locked = true;
    b->lockOffset = offset;
    b->lockBytes = bytes;
    b->staging.resize(bytes);
    const uint32_t first = std::min(bytes, b->size - offset);
    std::memcpy(b->staging.data(), b->ring.data() + offset, first);
    if (bytes > first) std::memcpy(b->staging.data() + first, b->ring.data(), bytes - first);
    *part1 = b->staging.data();
    *size1 = first;
    if (part2) *part2 = bytes > first ? b->staging.data() + first : nullptr;
    if (size2) *size2 = bytes - first;
    return true;
}

bool SoundBufferUnlock(SoundBuffer* b, void* part1, uint32_t, void*, uint32_t) {
    if (!b) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    if (!b->locked || part1 != b->staging.data()) return false;
    const uint32_t first = std::min(b->lockBytes, b->size - b->lockOffset);
    std::memcpy(b->ring.data() + b->lockOffset, b->staging.data(), first);
    if (b->lockBytes > first) std::memcpy(b->ring.data(), b->staging.data() + first, b->lockBytes - first);
    b->locked = false;
    return true;
}

bool SoundBufferPlay(SoundBuffer* b, bool looping) {
    if (!b) return false;
    Fired fired;
    {
        std::lock_guard<std::mutex> guard(TheMixer().mutex);
        b->looping = looping;
        if (!b->playing) {
            b->playing = true;
            if (static_cast<uint32_t>(b->pos) == 0) FireAt(b, static_cast<uint32_t>(b->pos >> 32), &fired);
        }
    }
    SignalUnlocked(fired);
    return true;
}

bool SoundBufferStop(SoundBuffer* b) {
    if (!b) return false;
    Fired fired;
    {
        std::lock_guard<std::mutex> guard(TheMixer().mutex);
        if (b->playing) {
            b->playing = false;
            FireStop(b, &fired);
        }
    }
    SignalUnlocked(fired);
    return true;
}

bool SoundBufferIsPlaying(const SoundBuffer* b) {
    if (!b) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    return b->playing;
}

bool SoundBufferSetPosition(SoundBuffer* b, uint32_t offset) {
    if (!b || offset >= b->size) return false;
    Fired fired;
    {
        std::lock_guard<std::mutex> guard(TheMixer().mutex);
        const uint32_t frame = offset / b->frameBytes;
        b->pos = static_cast<uint64_t>(frame) << 32;
        if (b->playing) FireAt(b, frame, &fired);
    }
    SignalUnlocked(fired);
    return true;
}

uint32_t SoundBufferPosition(const SoundBuffer* b) {
    if (!b) return 0;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    return static_cast<uint32_t>(b->pos >> 32) * b->frameBytes;
}

bool SoundBufferSetVolume(SoundBuffer* b, int32_t volume) {
    if (!b || volume < kVolumeMin || volume > kVolumeMax) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    b->volume = volume;
    UpdateGains(b);
    return true;
}

int32_t SoundBufferVolume(const SoundBuffer* b) {
    if (!b) return kVolumeMin;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    return b->volume;
}

bool SoundBufferSetPan(SoundBuffer* b, int32_t pan) {
    if (!b || pan < kPanLeft || pan > kPanRight) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    b->pan = pan;
    UpdateGains(b);
    return true;
}

int32_t SoundBufferPan(const SoundBuffer* b) {
    if (!b) return 0;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    return b->pan;
}

bool SoundBufferSetFrequency(SoundBuffer* b, uint32_t hz) {
    if (!b || (hz != 0 && (hz < kFrequencyMin || hz > kFrequencyMax))) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    b->frequency = hz;
    return true;
}

uint32_t SoundBufferFrequency(const SoundBuffer* b) {
    if (!b) return 0;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    return RateOf(b);
}

bool SoundBufferSetNotifications(SoundBuffer* b, const SoundNotification* list, int count) {
    if (!b || count < 0 || count > kMaxNotes || (count > 0 && !list)) return false;
    std::lock_guard<std::mutex> guard(TheMixer().mutex);
    if (b->playing) return false;
    for (int i = 0; i < count; ++i)
        if (!list[i].event || (list[i].offset != kNotifyAtStop && list[i].offset >= b->size)) return false;
    for (int i = 0; i < count; ++i) b->notes[i] = list[i];
    b->noteCount = count;
    return true;
}

void AudioMix(int16_t* out, uint32_t frames) {
    Fired fired;
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.mutex);
        MixLocked(m, out, frames, &fired);
    }
    SignalUnlocked(fired);
}

void AudioCaptureBegin() {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.mutex);
    m.capturing = true;
    m.captured.clear();
}

std::vector<int16_t> AudioCaptureTake() {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.mutex);
    std::vector<int16_t> out;
    out.swap(m.captured);
    return out;
}

}  // namespace host
