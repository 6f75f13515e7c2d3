// The movie player's decoding thread, its clock, the held frame and the sound stream.
#include "media/movie_player.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/threads.h"
#include "host/sound.h"
#include "host/video.h"
#include "media/movie_reader.h"
#include "resources/file_record.h"

namespace hv {

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr uint32_t kAudioRing = 44100 * 4;       // one second of the mixer's format
constexpr uint32_t kAudioAhead = 44100 * 4 / 4;  // a quarter of a second written ahead of the play cursor
constexpr int64_t kAudioFetch = 5000000;         // sound decoded half a second ahead of the clock
constexpr uint32_t kAudioRefillMs = 40;
constexpr uint32_t kIdleWaitMs = 1000;

}  // namespace

struct MoviePlayer {
    MovieReader* reader = nullptr;
    MoviePlayerOptions options;
    int32_t width = 0, height = 0;
    int64_t duration = 0;
    host::Thread* thread = nullptr;
    host::Event* wake = nullptr;  // auto reset: a request waits
    host::Event* frameEvent = nullptr;
    host::Event* endEvent = nullptr;

    // Under `lock`: the requests, the clock, the held frame, the end.
    mutable std::mutex lock;
    bool quit = false;
    bool running = false;
    bool seekPending = false;
    int64_t seekTarget = 0;
    uint32_t clockBase = 0;  // NowMs when the clock last started
    int64_t positionBase = 0;
    int64_t endTime = -1;  // the clock stops here once the stream has ended
    int endKind = kMovieEndNone;
    std::vector<uint8_t> held, spare;
    int32_t stride = 0;
    uint64_t serial = 0;
    uint64_t shown = 0, dropped = 0;

    // The thread's own.
    bool havePending = false, showNow = true, streamEnded = false, discardBefore = false;
    int64_t pendingStart = 0, pendingLength = 0, lastEnd = 0, discardTarget = 0;
    host::SoundBuffer* sound = nullptr;
    bool soundPlaying = false, soundFresh = true;
    uint32_t soundWrite = 0;
    int64_t soundNext = 0;  // media time of the next sample to write
    std::vector<int16_t> pcm;
    int64_t pcmStart = 0;
};

namespace {

int64_t PositionLocked(const MoviePlayer* p) {
    int64_t t = p->positionBase;
    if (p->running) t += int64_t(host::NowMs() - p->clockBase) * kTicksPerMs;
    if (p->endTime >= 0 && t > p->endTime) t = p->endTime;
    return t;
}

void StopSound(MoviePlayer* p) {
    if (p->sound && p->soundPlaying) host::SoundBufferStop(p->sound);
    p->soundPlaying = false;
}

// Writes `bytes` at the write offset from the pending sound, silence where it has none.
void WriteSound(MoviePlayer* p, uint32_t bytes, bool ended) {
    void* part[2] = {nullptr, nullptr};
    uint32_t size[2] = {0, 0};
    if (!host::SoundBufferLock(p->sound, p->soundWrite, bytes, false, &part[0], &size[0], &part[1], &size[1])) return;
    for (int i = 0; i < 2; ++i) {
        auto* out = static_cast<int16_t*>(part[i]);
        uint32_t frames = size[i] / 4;
        while (frames > 0) {
            // Sound before the next sample's time is dropped; a gap before the pending sound is silence.
            if (!p->pcm.empty() && p->pcmStart < p->soundNext) {
                const int64_t late = (p->soundNext - p->pcmStart) * 44100 / 10000000;
                const size_t drop = std::min<size_t>(size_t(std::max<int64_t>(late, 1)) * 2, p->pcm.size());
                p->pcm.erase(p->pcm.begin(), p->pcm.begin() + std::ptrdiff_t(drop));
                p->pcmStart += int64_t(drop / 2) * 10000000 / 44100;
                continue;
            }
            uint32_t n = frames;
            const bool data = !p->pcm.empty() && p->pcmStart - p->soundNext < 10000000 / 44100;
            if (data) {
                n = std::min<uint32_t>(n, uint32_t(p->pcm.size() / 2));
                std::memcpy(out, p->pcm.data(), size_t(n) * 4);
                p->pcm.erase(p->pcm.begin(), p->pcm.begin() + std::ptrdiff_t(n) * 2);
                p->pcmStart += int64_t(n) * 10000000 / 44100;
            } else {
                if (!ended && p->pcm.empty()) break;  // wait for more sound rather than fill the ring with silence
                if (!p->pcm.empty())
                    n = std::min<uint32_t>(n, uint32_t((p->pcmStart - p->soundNext) * 44100 / 10000000));
                n = std::max<uint32_t>(n, 1);
                std::memset(out, 0, size_t(n) * 4);
            }
            out += size_t(n) * 2;
            frames -= n;
            p->soundNext += int64_t(n) * 10000000 / 44100;
            p->soundWrite = (p->soundWrite + n * 4) % kAudioRing;
        }
        if (frames > 0) {
            // What was not filled stays silent and is not counted as written.
            std::memset(out, 0, size_t(frames) * 4);
            if (i == 0 && part[1]) std::memset(part[1], 0, size[1]);
            break;
        }
    }
    host::SoundBufferUnlock(p->sound, part[0], size[0], part[1], size[1]);
}

// Keeps the sound a quarter of a second ahead of its play cursor while the clock runs.
void FeedSound(MoviePlayer* p, bool running, int64_t position) {
    if (!p->sound) return;
    if (!running) {
        StopSound(p);
        return;
    }
    if (p->soundFresh) {
        // Starts (again) at the clock: the ring is cleared and the sound before `position` dropped.
        host::SoundBufferStop(p->sound);
        host::SoundBufferSetPosition(p->sound, 0);
        void* a = nullptr;
        void* b = nullptr;
        uint32_t na = 0, nb = 0;
        if (host::SoundBufferLock(p->sound, 0, 0, true, &a, &na, &b, &nb)) {
            std::memset(a, 0, na);
            host::SoundBufferUnlock(p->sound, a, na, b, nb);
        }
        p->soundWrite = 0;
        p->soundNext = position;
        p->soundFresh = false;
        p->soundPlaying = false;
    }
    MovieReaderFetchAudio(p->reader, position + kAudioFetch);
    if (p->pcm.empty()) p->pcmStart = MovieReaderAudioStart(p->reader);
    MovieReaderTakeAudio(p->reader, &p->pcm);
    const uint32_t cursor = host::SoundBufferPosition(p->sound);
    uint32_t ahead = (p->soundWrite + kAudioRing - cursor) % kAudioRing;
    if (p->soundPlaying && ahead > kAudioRing * 3 / 4) {
        // The cursor overtook what was written: carry on from the cursor.
        p->soundWrite = cursor;
        ahead = 0;
    }
    if (ahead < kAudioAhead) WriteSound(p, (kAudioAhead - ahead) & ~3u, p->streamEnded);
    if (!p->soundPlaying) p->soundPlaying = host::SoundBufferPlay(p->sound, true);
}

void Present(MoviePlayer* p, const uint8_t* pixels) {
    host::FrameHandOff f;
    f.pixels = reinterpret_cast<const uint32_t*>(pixels);
    f.pitch = p->stride;
    f.width = p->width;
    f.height = p->height;
    f.dirty = host::HostRect{0, 0, p->width, p->height};
    host::HandOffFrame(f);
}

// Scales the pending frame into the spare buffer and makes it the held frame.
void HoldPending(MoviePlayer* p) {
    if (!MovieReaderScale(p->reader, p->spare.data(), p->stride)) return;
    if (p->options.present) Present(p, p->spare.data());
    {
        std::lock_guard<std::mutex> g(p->lock);
        p->held.swap(p->spare);
        ++p->serial;
        ++p->shown;
    }
    host::EventSet(p->frameEvent);
}

void SignalEnd(MoviePlayer* p, int kind) {
    {
        std::lock_guard<std::mutex> g(p->lock);
        if (p->endKind != kMovieEndNone || p->seekPending) return;
        p->endTime = kind == kMovieEndComplete ? p->lastEnd : PositionLocked(p);
        p->endKind = kind;
    }
    host::EventSet(p->endEvent);
}

unsigned PlayerThread(void* argument) {
    auto* p = static_cast<MoviePlayer*>(argument);
    for (;;) {
        bool running, ended;
        int64_t position;
        uint32_t wait = kIdleWaitMs;
        int64_t seekTo = -1;
        {
            std::lock_guard<std::mutex> g(p->lock);
            if (p->quit) break;
            if (p->seekPending) {
                p->seekPending = false;
                seekTo = p->seekTarget;
            }
            running = p->running;
            ended = p->endKind != kMovieEndNone;  // a seek clears it from the caller's thread
            position = PositionLocked(p);
        }
        if (seekTo >= 0) {
            // The clock moved with the request; the reader follows here, outside the lock.
            if (!MovieReaderSeek(p->reader, seekTo)) MovieReaderSeek(p->reader, 0);
            p->havePending = false;
            p->streamEnded = false;
            p->showNow = true;
            p->discardBefore = true;
            p->discardTarget = seekTo;
            p->soundFresh = true;
            p->pcm.clear();
            continue;
        }
        FeedSound(p, running && !p->streamEnded, position);
        if (!p->havePending && !p->streamEnded) {
            const int got = MovieReaderNext(p->reader, &p->pendingStart, &p->pendingLength);
            if (got == 1) {
                // After a seek the frames before the target are decoded only to reach it.
                if (p->discardBefore && p->pendingStart + std::max<int64_t>(p->pendingLength, 1) <= p->discardTarget)
                    continue;
                p->discardBefore = false;
                p->havePending = true;
                p->lastEnd = std::max(p->lastEnd, p->pendingStart + p->pendingLength);
            } else if (got == 0) {
                p->streamEnded = true;
                if (p->lastEnd <= 0) p->lastEnd = p->duration;
            } else {
                p->streamEnded = true;
                SignalEnd(p, kMovieEndError);
            }
            continue;
        }
        if (p->havePending) {
            if (p->showNow || (running && position >= p->pendingStart)) {
                if (!p->showNow && p->pendingLength > 0 && position >= p->pendingStart + p->pendingLength) {
                    // Late: the next frame is already due.
                    std::lock_guard<std::mutex> g(p->lock);
                    ++p->dropped;
                } else {
                    HoldPending(p);
                }
                p->havePending = false;
                p->showNow = false;
                continue;
            }
            if (running) wait = uint32_t((p->pendingStart - position + kTicksPerMs - 1) / kTicksPerMs);
        } else if (!ended) {
            if (running && position >= p->lastEnd) {
                StopSound(p);
                SignalEnd(p, kMovieEndComplete);
                continue;
            }
            if (running) wait = uint32_t((p->lastEnd - position + kTicksPerMs - 1) / kTicksPerMs);
        }
        if (p->sound && running) wait = std::min(wait, kAudioRefillMs);
        host::WaitOne(p->wake, std::max<uint32_t>(wait, 1));
    }
    StopSound(p);
    return 0;
}

void Request(MoviePlayer* p) { host::EventSet(p->wake); }

}  // namespace

MoviePlayer* MoviePlayerOpen(const char* path, const MoviePlayerOptions& options) {
    if (!path || !*path) return nullptr;
    FileRecord file{};
    if (!FileOpenResource(path, &file)) return nullptr;
    MovieReaderOptions ro;
    ro.outWidth = options.outWidth;
    ro.outHeight = options.outHeight;
    ro.withAudio = options.withAudio;
    MovieReader* reader = MovieReaderOpen(&file, ro);
    if (!reader) return nullptr;
    auto* p = new (std::nothrow) MoviePlayer{};
    if (!p) {
        MovieReaderClose(reader);
        return nullptr;
    }
    p->reader = reader;
    p->options = options;
    p->width = MovieReaderOutWidth(reader);
    p->height = MovieReaderOutHeight(reader);
    p->duration = MovieReaderDuration(reader);
    p->stride = p->width * 4;
    p->held.assign(size_t(p->stride) * size_t(p->height), 0);
    p->spare.assign(p->held.size(), 0);
    p->wake = host::EventCreate(false, false);
    p->frameEvent = host::EventCreate(true, false);
    p->endEvent = host::EventCreate(true, false);
    if (MovieReaderHasAudio(reader)) p->sound = host::SoundBufferCreate(host::PcmFormat{44100, 2, 16}, kAudioRing);
    if (p->wake && p->frameEvent && p->endEvent) p->thread = ThreadStart(PlayerThread, 1, p);
    if (!p->thread) {
        MoviePlayerClose(p);
        return nullptr;
    }
    return p;
}

void MoviePlayerClose(MoviePlayer* p) {
    if (!p) return;
    if (p->thread) {
        {
            std::lock_guard<std::mutex> g(p->lock);
            p->quit = true;
        }
        Request(p);
        // The thread only decodes between its waits; it ends at its next look at the requests.
        if (host::ThreadJoin(p->thread, host::kInfinite)) ThreadForget(PlayerThread, p->thread);
    }
    if (p->sound) host::SoundBufferRelease(p->sound);
    MovieReaderClose(p->reader);
    host::EventDestroy(p->wake);
    host::EventDestroy(p->frameEvent);
    host::EventDestroy(p->endEvent);
    delete p;
}

int32_t MoviePlayerWidth(const MoviePlayer* p) { return p->width; }
int32_t MoviePlayerHeight(const MoviePlayer* p) { return p->height; }
int64_t MoviePlayerDuration(const MoviePlayer* p) { return p->duration; }

void MoviePlayerRun(MoviePlayer* p) {
    {
        std::lock_guard<std::mutex> g(p->lock);
        if (p->running) return;
        p->clockBase = host::NowMs();
        p->running = true;
    }
    Request(p);
}

void MoviePlayerPause(MoviePlayer* p) {
    {
        std::lock_guard<std::mutex> g(p->lock);
        if (!p->running) return;
        p->positionBase = PositionLocked(p);
        p->running = false;
    }
    Request(p);
}

void MoviePlayerSeek(MoviePlayer* p, int64_t time) {
    {
        std::lock_guard<std::mutex> g(p->lock);
        p->seekPending = true;
        p->seekTarget = std::max<int64_t>(0, time);
        // The clock reads the target at once, before the thread has moved.
        p->positionBase = p->seekTarget;
        p->clockBase = host::NowMs();
        p->endTime = -1;
        p->endKind = kMovieEndNone;
    }
    host::EventReset(p->endEvent);
    Request(p);
}

int64_t MoviePlayerPosition(const MoviePlayer* p) {
    std::lock_guard<std::mutex> g(p->lock);
    return PositionLocked(p);
}

host::Event* MoviePlayerFrameEvent(MoviePlayer* p) { return p->frameEvent; }
host::Event* MoviePlayerEndEvent(MoviePlayer* p) { return p->endEvent; }

int MoviePlayerEndKind(const MoviePlayer* p) {
    std::lock_guard<std::mutex> g(p->lock);
    return p->endKind;
}

int MoviePlayerTakeFrame(MoviePlayer* p, uint64_t* serial, MovieFrameUse use, void* context) {
    std::lock_guard<std::mutex> g(p->lock);
    if (p->serial == 0 || p->serial == *serial) return 0;
    use(context, p->held.data(), p->stride, p->width, p->height);
    *serial = p->serial;
    return 1;
}

uint64_t MoviePlayerFramesShown(const MoviePlayer* p) {
    std::lock_guard<std::mutex> g(p->lock);
    return p->shown;
}

uint64_t MoviePlayerFramesDropped(const MoviePlayer* p) {
    std::lock_guard<std::mutex> g(p->lock);
    return p->dropped;
}

}  // namespace hv
