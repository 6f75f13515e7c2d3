// The movie reader over FFmpeg: a custom I/O context reads the file record, libavcodec decodes, libswscale scales to
// 32-bit rows and libswresample turns the sound into the mixer's format.
#include "media/movie_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "media/library_tree.h"
#include "resources/surface.h"

namespace hv {
namespace {

// FFmpeg is loaded when the first movie opens, not with the program: its libraries and theirs are well over a
// hundred, and binding them all at every start costs tens of milliseconds whether a movie plays or not.
#define HV_FFMPEG_ROUTINES(X)        \
    X(av_channel_layout_copy)        \
    X(av_channel_layout_default)     \
    X(av_channel_layout_uninit)      \
    X(av_find_best_stream)           \
    X(av_frame_alloc)                \
    X(av_frame_free)                 \
    X(av_frame_move_ref)             \
    X(av_frame_unref)                \
    X(av_free)                       \
    X(av_freep)                      \
    X(av_log_set_level)              \
    X(av_malloc)                     \
    X(av_packet_alloc)               \
    X(av_packet_clone)               \
    X(av_packet_free)                \
    X(av_packet_unref)               \
    X(av_read_frame)                 \
    X(av_rescale)                    \
    X(av_rescale_q)                  \
    X(av_seek_frame)                 \
    X(avcodec_alloc_context3)        \
    X(avcodec_find_decoder)          \
    X(avcodec_flush_buffers)         \
    X(avcodec_free_context)          \
    X(avcodec_open2)                 \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame)         \
    X(avcodec_send_packet)           \
    X(avformat_alloc_context)        \
    X(avformat_close_input)          \
    X(avformat_find_stream_info)     \
    X(avformat_flush)                \
    X(avformat_open_input)           \
    X(avio_alloc_context)            \
    X(avio_context_free)             \
    X(avio_seek)                     \
    X(swr_alloc_set_opts2)           \
    X(swr_convert)                   \
    X(swr_free)                      \
    X(swr_get_out_samples)           \
    X(swr_init)                      \
    X(sws_freeContext)               \
    X(sws_getCachedContext)          \
    X(sws_scale)

// Each entry of the list becomes a pointer named and typed after the FFmpeg routine. decltype does
// not evaluate its operand, so the program needs no link to FFmpeg, yet the compiler still checks
// every call against the headers. A routine added to the list gets both its pointer here and its
// lookup in LoadFfmpegOnce.
struct Ffmpeg {
#define HV_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    HV_FFMPEG_ROUTINES(HV_FFMPEG_POINTER)
#undef HV_FFMPEG_POINTER
};

Ffmpeg g_ff;  // filled once by LoadFfmpeg, read only after it

// The libraries of the major versions the engine was built against; the format library brings the codec and
// utility libraries it depends on.
const char* const kFfmpegLibraries[] = {"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
                                        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
                                        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)};

// Opens all three libraries before looking up a single routine. A library that does not open ends
// the attempt with g_ff still empty; a missing routine leaves its pointer null and makes the
// result false.
bool LoadFfmpegOnce() {
    void* libraries[3] = {};
    for (int i = 0; i < 3; ++i) {
        libraries[i] = dlopen(kFfmpegLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i]) {
            std::fprintf(stderr, "halvorn: movies cannot play: %s\n", dlerror());
            return false;
        }
    }
    // dlsym on a handle also searches the libraries that handle depends on, which is how the
    // avcodec and avutil routines are found without handles of their own.
    auto find = [&](const char* name) -> void* {
        for (void* library : libraries)
            if (void* symbol = dlsym(library, name)) return symbol;
        std::fprintf(stderr, "halvorn: movies cannot play: %s is missing from FFmpeg\n", name);
        return nullptr;
    };
    bool ok = true;
// The lookup stands before `&& ok`, so it runs even after an earlier failure: every missing
// routine is reported, and one failure keeps the result false.
#define HV_FFMPEG_FIND(name) ok = (g_ff.name = reinterpret_cast<decltype(&::name)>(find(#name))) != nullptr && ok;
    HV_FFMPEG_ROUTINES(HV_FFMPEG_FIND)
#undef HV_FFMPEG_FIND
    // The libraries stay loaded for the life of the process.
    return ok;
}

// Callers on several threads wait here until the first one has finished, and then read the same
// result. A failure is remembered too: later movies fail at once without another attempt.
bool LoadFfmpeg() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = LoadFfmpegOnce(); });
    return loaded;
}

}  // namespace

// The whole state of one open movie. FFmpeg keeps its address as the callbacks' opaque pointer, so
// it must stay where it was allocated. Demuxer, queue and decoders carry no lock, so calls on one
// reader must not overlap.
struct MovieReader {
    FileRecord file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // -1 until a stream is chosen; audioIndex is set only once the sound's decoder and resampler
    // both work.
    int videoIndex = -1, audioIndex = -1;
    AVFrame* frame = nullptr;  // the current video frame
    AVFrame* next = nullptr;   // the one decoded ahead
    // nextError holds back a decoding error met while looking ahead, until the good frame before
    // it has been handed out.
    bool haveNext = false, nextError = false;
    // In 100 ns units, like all times kept here; the stream's own units are converted as soon as a
    // frame is decoded.
    int64_t nextStart = 0, nextLength = 0, lastLength = 0;
    AVFrame* audioFrame = nullptr;  // scratch
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    int32_t width = 0, height = 0, outWidth = 0, outHeight = 0;
    // 100 ns units; 0 when neither the container nor the video stream states a length.
    int64_t duration = 0;
    bool hasFrame = false;
    bool demuxEnded = false;
    bool videoDrained = false;
    std::deque<AVPacket*> videoPackets;  // read ahead while the sound was fetched
    // Interleaved stereo at 44100 Hz, two values a sample frame, decoded but not yet taken.
    std::vector<int16_t> pcm;
    // Media time of the first sample in `pcm`; it moves on when samples are taken, so this plus
    // the length of `pcm` is how far the sound has been decoded.
    int64_t audioStart = 0;
    bool audioStartKnown = false;
};

namespace {

constexpr int kIoBufferSize = 32768;

// FFmpeg expects AVERROR_EOF rather than 0 when nothing is left, so an empty read is translated. A
// short read is fine: FFmpeg asks again for the rest.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* r = static_cast<MovieReader*>(opaque);
    if (!r->file.read || size <= 0) return AVERROR_EOF;
    const size_t n = r->file.read(&r->file, buffer, 1, static_cast<size_t>(size));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

// Answers FFmpeg's seeks with the new position, or -1 on failure. AVSEEK_SIZE is a question about
// the file's length and must not move the read position.
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<MovieReader*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return r->file.size;
    whence &= ~AVSEEK_FORCE;
    int origin = whence == SEEK_SET ? kSeekStart : whence == SEEK_CUR ? kSeekCurrent : kSeekEnd;
    // The record's seek takes a long, so an offset that does not fit is refused before the cast
    // could change its value.
    if (offset < LONG_MIN || offset > LONG_MAX || !r->file.seek) return -1;
    if (r->file.seek(&r->file, static_cast<long>(offset), origin) != 0) return -1;
    return r->file.tell ? r->file.tell(&r->file) : -1;
}

// 100 ns units of a stream time.
int64_t To100ns(int64_t t, AVRational base) { return g_ff.av_rescale_q(t, base, AVRational{1, 10000000}); }

// Returns an opened decoder that the caller must free, or null with nothing left allocated.
AVCodecContext* OpenDecoder(AVStream* stream) {
    const AVCodec* codec = g_ff.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = g_ff.avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    // Must be set before avcodec_open2, which sets up the decoder's threads. Decoding then stays
    // on the calling thread.
    c->thread_count = 1;
    if (g_ff.avcodec_parameters_to_context(c, stream->codecpar) < 0 || g_ff.avcodec_open2(c, codec, nullptr) < 0) {
        g_ff.avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// av_packet_free nulls only the loop's copy of the pointer, so the queue still holds dangling
// pointers until it is cleared.
void DropQueuedPackets(MovieReader* r) {
    for (AVPacket* p : r->videoPackets) g_ff.av_packet_free(&p);
    r->videoPackets.clear();
}

// Through the record's own release, which a record over memory replaces.
void ReleaseFile(FileRecord* file) {
    if (file->release) {
        file->release(file);
    } else {
        FileRelease(file);
    }
}

// The parameters are 64-bit so that the product of two 32-bit sizes cannot overflow before it is
// compared.
bool SizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kSurfaceMaxDimension && h <= kSurfaceMaxDimension && w * h <= kSurfaceMaxPixels;
}

// Appends one decoded frame to `pcm`. The size FFmpeg gives beforehand is an upper bound, so the
// vector grows to it and is cut back to what was written: with 200 values held, a bound of 1100
// and 1024 samples converted, it goes from 200 to 2400 to 2248 values. A failed conversion
// restores the old length.
void Resample(MovieReader* r, const AVFrame* f) {
    if (!r->resampler) return;
    const int out = g_ff.swr_get_out_samples(r->resampler, f->nb_samples);
    if (out <= 0) return;
    const size_t at = r->pcm.size();
    r->pcm.resize(at + size_t(out) * 2);
    uint8_t* dst = reinterpret_cast<uint8_t*>(r->pcm.data() + at);
    const int got =
        g_ff.swr_convert(r->resampler, &dst, out, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    r->pcm.resize(at + size_t(got > 0 ? got : 0) * 2);
}

// Sends one packet and collects every frame it yields. A null packet starts draining, which brings
// out the frames the decoder still holds. A packet the decoder refuses is skipped, and the movie
// goes on.
void DecodeAudio(MovieReader* r, const AVPacket* packet) {
    if (g_ff.avcodec_send_packet(r->audio, packet) < 0) return;
    while (g_ff.avcodec_receive_frame(r->audio, r->audioFrame) == 0) {
        // Only the first frame after opening or a seek sets the start; from there the time follows
        // from the number of samples.
        if (!r->audioStartKnown) {
            const int64_t pts = r->audioFrame->best_effort_timestamp;
            AVStream* s = r->format->streams[r->audioIndex];
            r->audioStart = pts == AV_NOPTS_VALUE ? 0 : std::max<int64_t>(0, To100ns(pts, s->time_base));
            r->audioStartKnown = true;
        }
        Resample(r, r->audioFrame);
        g_ff.av_frame_unref(r->audioFrame);
    }
}

// Sound is optional: on any failure `audio` is null again and the reader works as for a silent
// movie.
bool OpenAudio(MovieReader* r) {
    const int index = g_ff.av_find_best_stream(r->format, AVMEDIA_TYPE_AUDIO, -1, r->videoIndex, nullptr, 0);
    if (index < 0) return false;
    r->audio = OpenDecoder(r->format->streams[index]);
    if (!r->audio) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in{};
    // A stream that does not state its channels is taken as stereo.
    if (r->audio->ch_layout.nb_channels > 0) {
        g_ff.av_channel_layout_copy(&in, &r->audio->ch_layout);
    } else {
        g_ff.av_channel_layout_default(&in, 2);
    }
    const bool ok = g_ff.swr_alloc_set_opts2(&r->resampler, &stereo, AV_SAMPLE_FMT_S16, 44100, &in,
                                             r->audio->sample_fmt, r->audio->sample_rate, 0, nullptr) == 0 &&
                    r->audio->sample_rate > 0 && g_ff.swr_init(r->resampler) == 0;
    // The copied layout may own memory, so it is released whether or not the resampler was set up.
    g_ff.av_channel_layout_uninit(&in);
    if (!ok) {
        g_ff.swr_free(&r->resampler);
        g_ff.avcodec_free_context(&r->audio);
        return false;
    }
    r->audioIndex = index;
    return true;
}

std::thread* g_preload = nullptr;  // main thread only

}  // namespace

// Starts loading FFmpeg in the background, once per process. If the thread object cannot be
// allocated nothing is lost but time: the first MovieReaderOpen then loads the libraries itself.
void MovieLibraryPreload() {
    static bool started = false;
    if (started) return;
    started = true;
    // Library by library, so that the threads starting meanwhile (the window, the audio device) never wait long for
    // the loader; the handles stay open, as the libraries stay loaded anyway.
    g_preload = new (std::nothrow) std::thread([] {
        // The results are ignored on purpose: a library that did not load here is tried again, and
        // reported, by LoadFfmpeg.
        for (const char* name : kFfmpegLibraries) LoadLibraryTree(name);
        // A movie opened meanwhile meets this call in LoadFfmpeg's call_once, so the pointers are
        // filled by one thread only.
        LoadFfmpeg();
    });
}

// Blocks until the background load is done. Destroying a std::thread that is still joinable ends
// the process, so the join must come before the delete. Further calls do nothing.
void MovieLibraryPreloadJoin() {
    if (!g_preload) return;
    g_preload->join();
    delete g_preload;
    g_preload = nullptr;
}

// Takes over the file record whatever the outcome: it is released on failure and belongs to the
// reader on success, so the caller must not release it again.
MovieReader* MovieReaderOpen(FileRecord* file, const MovieReaderOptions& options) {
    if (!LoadFfmpeg()) {
        ReleaseFile(file);
        return nullptr;
    }
    g_ff.av_log_set_level(AV_LOG_QUIET);
    auto* r = new (std::nothrow) MovieReader{};
    if (!r) {
        ReleaseFile(file);
        return nullptr;
    }
    r->file = *file;
    // Clearing the caller's record leaves the reader's copy as the only owner of the open file.
    std::memset(file, 0, sizeof *file);
    // From here on every failure goes through MovieReaderClose, which copes with a half-built
    // reader because the members not reached yet are still null.
    auto fail = [&] {
        MovieReaderClose(r);
        return nullptr;
    };
    if (!r->file.openAndSize || !r->file.openAndSize(&r->file)) return fail();
    auto* buffer = static_cast<uint8_t*>(g_ff.av_malloc(kIoBufferSize));
    if (!buffer) return fail();
    r->io = g_ff.avio_alloc_context(buffer, kIoBufferSize, 0, r, ReadPacket, nullptr, SeekFile);
    if (!r->io) {
        // Until the I/O context exists nothing else owns the buffer, so MovieReaderClose would not
        // free it.
        g_ff.av_free(buffer);
        return fail();
    }
    r->format = g_ff.avformat_alloc_context();
    if (!r->format) return fail();
    r->format->pb = r->io;
    // Tells FFmpeg that the I/O context is the caller's: closing the format leaves it alone, and
    // MovieReaderClose frees it.
    r->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (g_ff.avformat_open_input(&r->format, nullptr, nullptr, nullptr) < 0) return fail();  // frees the context
    if (g_ff.avformat_find_stream_info(r->format, nullptr) < 0) return fail();
    r->videoIndex = g_ff.av_find_best_stream(r->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (r->videoIndex < 0) return fail();
    AVStream* vs = r->format->streams[r->videoIndex];
    // Checked before a decoder is opened for the size, and again afterwards, since opening the
    // decoder may change it.
    if (!SizeAllowed(vs->codecpar->width, vs->codecpar->height)) return fail();
    r->video = OpenDecoder(vs);
    if (!r->video || !SizeAllowed(r->video->width, r->video->height)) return fail();
    r->width = r->video->width;
    r->height = r->video->height;
    r->outWidth = options.outWidth > 0 ? options.outWidth : r->width;
    r->outHeight = options.outHeight > 0 ? options.outHeight : r->height;
    if (!SizeAllowed(r->outWidth, r->outHeight)) return fail();
    // The container counts in microseconds, so 2500000 becomes 25000000, or 2.5 s. The longer of
    // this and the video stream's own length is kept.
    if (r->format->duration != AV_NOPTS_VALUE && r->format->duration > 0) r->duration = r->format->duration * 10;
    if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0)
        r->duration = std::max(r->duration, To100ns(vs->duration, vs->time_base));
    r->frame = g_ff.av_frame_alloc();
    r->next = g_ff.av_frame_alloc();
    r->audioFrame = g_ff.av_frame_alloc();
    r->packet = g_ff.av_packet_alloc();
    if (!r->frame || !r->next || !r->audioFrame || !r->packet) return fail();
    if (options.withAudio) OpenAudio(r);
    return r;
}

// Also takes a reader that MovieReaderOpen left half built. The order matters: the format goes
// before the I/O context it reads through, and the file goes last because the I/O callbacks use
// it.
void MovieReaderClose(MovieReader* r) {
    if (!r) return;
    DropQueuedPackets(r);
    g_ff.sws_freeContext(r->scaler);
    g_ff.swr_free(&r->resampler);
    g_ff.av_frame_free(&r->frame);
    g_ff.av_frame_free(&r->next);
    g_ff.av_frame_free(&r->audioFrame);
    g_ff.av_packet_free(&r->packet);
    g_ff.avcodec_free_context(&r->video);
    g_ff.avcodec_free_context(&r->audio);
    if (r->format) g_ff.avformat_close_input(&r->format);
    if (r->io) {
        // Freed through the context, not through the pointer first allocated, because FFmpeg may
        // have replaced the buffer while probing.
        g_ff.av_freep(&r->io->buffer);
        g_ff.avio_context_free(&r->io);
    }
    ReleaseFile(&r->file);
    delete r;
}

int32_t MovieReaderWidth(const MovieReader* r) { return r->width; }
int32_t MovieReaderHeight(const MovieReader* r) { return r->height; }
int32_t MovieReaderOutWidth(const MovieReader* r) { return r->outWidth; }
int32_t MovieReaderOutHeight(const MovieReader* r) { return r->outHeight; }
int64_t MovieReaderDuration(const MovieReader* r) { return r->duration; }
bool MovieReaderHasAudio(const MovieReader* r) { return r->audio != nullptr; }

namespace {

// Decodes one video frame into `into`: 1, 0 at the end, -1 on a broken stream.
int DecodeOne(MovieReader* r, AVFrame* into, int64_t* start, int64_t* length) {
    AVStream* vs = r->format->streams[r->videoIndex];
    // Asks the decoder for a frame first and feeds it only when it answers EAGAIN, as one packet
    // may yield no frame or several.
    for (;;) {
        const int got = g_ff.avcodec_receive_frame(r->video, into);
        if (got == 0) {
            // A frame whose size changed mid-stream is not what the caller sized its rows for.
            if (into->width != r->width || into->height != r->height) {
                g_ff.av_frame_unref(into);
                return -1;
            }
            // Times count from the stream's start: in units of 1/90000 s, a timestamp of 93000
            // with a start of 90000 gives 3000 units, or 333333. A frame without a timestamp gets
            // 0.
            const int64_t pts = into->best_effort_timestamp;
            int64_t s = pts == AV_NOPTS_VALUE
                            ? 0
                            : To100ns(pts - (vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0), vs->time_base);
            // A frame shorter than a millisecond is a decoder's placeholder: the frame rate says more.
            int64_t d = into->pkt_duration > 0 ? To100ns(into->pkt_duration, vs->time_base) : 0;
            if (d < 10000) d = 0;
            // The average rate is tried first, and the other one only if that gave no length.
            // 30000/1001 gives 10000000 * 1001 / 30000 = 333667; 90000/1 is passed over. With
            // neither usable the length stays 0.
            for (AVRational rate : {vs->avg_frame_rate, vs->r_frame_rate}) {
                // A rate beyond a thousand frames a second is a time base, not a frame rate.
                if (d <= 0 && rate.num > 0 && rate.den > 0 && rate.num <= 1000LL * rate.den)
                    d = g_ff.av_rescale(10000000, rate.den, rate.num);
            }
            *start = s < 0 ? 0 : s;
            *length = d;
            return 1;
        }
        if (got == AVERROR_EOF) {
            r->videoDrained = true;
            return 0;
        }
        if (got != AVERROR(EAGAIN)) return -1;
        // Packets set aside by MovieReaderFetchAudio come before anything still in the file, so
        // they must be sent first to keep decoding order.
        if (!r->videoPackets.empty()) {
            AVPacket* queued = r->videoPackets.front();
            r->videoPackets.pop_front();
            const int sent = g_ff.avcodec_send_packet(r->video, queued);
            g_ff.av_packet_free(&queued);
            // A damaged packet is passed over and decoding goes on with the next one; other errors
            // break the stream.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return -1;
            continue;
        }
        if (r->demuxEnded) {
            // The null packet puts the decoder into draining: the following rounds return the
            // frames it held back, then AVERROR_EOF.
            if (g_ff.avcodec_send_packet(r->video, nullptr) < 0) return 0;
            continue;
        }
        const int read = g_ff.av_read_frame(r->format, r->packet);
        // Any failed read counts as the end of the file, so a truncated movie still plays the
        // frames it has.
        if (read < 0) {
            r->demuxEnded = true;
            if (r->audio) DecodeAudio(r, nullptr);
            continue;
        }
        if (r->packet->stream_index == r->videoIndex) {
            const int sent = g_ff.avcodec_send_packet(r->video, r->packet);
            g_ff.av_packet_unref(r->packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return -1;
        } else {
            // Sound met on the way to the next video frame is decoded at once and waits in `pcm`.
            if (r->audio && r->packet->stream_index == r->audioIndex) DecodeAudio(r, r->packet);
            g_ff.av_packet_unref(r->packet);
        }
    }
}

}  // namespace

// One frame is decoded ahead, so a frame's length is the distance to the next one wherever the file has it.
int MovieReaderNext(MovieReader* r, int64_t* start, int64_t* length) {
    // Nothing is decoded ahead on the first call after opening or a seek, nor once the stream has
    // ended.
    if (!r->haveNext) {
        if (r->nextError) return -1;
        const int got = DecodeOne(r, r->next, &r->nextStart, &r->nextLength);
        if (got != 1) {
            r->hasFrame = false;
            return got;
        }
        r->haveNext = true;
    }
    // av_frame_move_ref overwrites its target without releasing it, so the old frame must be let
    // go first. The move leaves `next` empty for the decode below.
    g_ff.av_frame_unref(r->frame);
    g_ff.av_frame_move_ref(r->frame, r->next);
    r->haveNext = false;
    r->hasFrame = true;
    // Saved now, because the decode ahead overwrites nextStart and nextLength.
    const int64_t s = r->nextStart;
    int64_t d = r->nextLength;
    const int got = DecodeOne(r, r->next, &r->nextStart, &r->nextLength);
    if (got == 1) {
        r->haveNext = true;
        // Starts of 400000 and 800000 give a length of 400000, whatever the file claimed. If the
        // next start is not later, the decoder's own length stands.
        if (r->nextStart > s) d = r->nextStart - s;
    } else {
        // The last frame lasts as long as the one before it, where there was one.
        r->nextError = got < 0;
        if (r->lastLength > 0) d = r->lastLength;
    }
    r->lastLength = d;
    if (start) *start = s;
    if (length) *length = d;
    return 1;
}

// Reads on in the file until the decoded sound reaches `until`. With audioStart at 0, 44100 values
// are 22050 sample frames and reach 5000000, half a second. Sound already taken counts too, as
// taking it moves audioStart on.
void MovieReaderFetchAudio(MovieReader* r, int64_t until) {
    if (!r->audio) return;
    // Bounds the video packets held when the sound is sparse or far away in the file. At the limit
    // the fetch stops short and can go on once DecodeOne has used some of them.
    constexpr size_t kMaxQueued = 256;
    while (!r->demuxEnded && r->videoPackets.size() < kMaxQueued &&
           (!r->audioStartKnown || r->audioStart + int64_t(r->pcm.size() / 2) * 10000000 / 44100 < until)) {
        if (g_ff.av_read_frame(r->format, r->packet) < 0) {
            r->demuxEnded = true;
            DecodeAudio(r, nullptr);
            break;
        }
        if (r->packet->stream_index == r->videoIndex) {
            // The clone has its own reference to the data, so `packet` can be reused for the next
            // read.
            AVPacket* kept = g_ff.av_packet_clone(r->packet);
            if (kept) r->videoPackets.push_back(kept);
        } else if (r->packet->stream_index == r->audioIndex) {
            DecodeAudio(r, r->packet);
        }
        g_ff.av_packet_unref(r->packet);
    }
}

// Scales the frame MovieReaderNext returned last, not the one decoded ahead. Returns 1 only when
// every output row was written, and 0 after a seek until the next frame is read.
int MovieReaderScale(MovieReader* r, uint8_t* destination, int32_t stride) {
    if (!r->hasFrame || !destination || stride < r->outWidth * 4) return 0;
    // The context is reused while sizes and pixel format stay the same and replaced when they
    // change, so the returned pointer must be stored back.
    r->scaler =
        g_ff.sws_getCachedContext(r->scaler, r->width, r->height, static_cast<AVPixelFormat>(r->frame->format),
                                  r->outWidth, r->outHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!r->scaler) return 0;
    uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return g_ff.sws_scale(r->scaler, r->frame->data, r->frame->linesize, 0, r->height, planes, strides) == r->outHeight;
}

// Lands on a key frame at or before `time`, so the next frames may start earlier and the caller
// has to skip them, as the player thread does. Returns 0 when the position cannot be reached.
int MovieReaderSeek(MovieReader* r, int64_t time) {
    if (time < 0) time = 0;
    AVStream* vs = r->format->streams[r->videoIndex];
    int64_t target = g_ff.av_rescale_q(time, AVRational{1, 10000000}, vs->time_base);
    if (vs->start_time != AV_NOPTS_VALUE) target += vs->start_time;
    if (g_ff.av_seek_frame(r->format, r->videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // Formats without an index still rewind to the start by byte.
        if (time != 0 || g_ff.avio_seek(r->format->pb, 0, SEEK_SET) < 0) return 0;
        g_ff.avformat_flush(r->format);
    }
    // Drops frames from the old position and ends draining; without it a decoder that had reached
    // its end would take no more packets.
    g_ff.avcodec_flush_buffers(r->video);
    DropQueuedPackets(r);
    r->demuxEnded = false;
    r->videoDrained = false;
    r->hasFrame = false;
    r->haveNext = r->nextError = false;
    g_ff.av_frame_unref(r->frame);
    g_ff.av_frame_unref(r->next);
    if (r->audio) {
        g_ff.avcodec_flush_buffers(r->audio);
        // Initialising it again discards the samples it still buffers from the old position.
        g_ff.swr_init(r->resampler);
        r->pcm.clear();
        // Provisional: the first sound frame decoded after the seek replaces it with its own time.
        r->audioStart = time;
        r->audioStartKnown = false;
    }
    return 1;
}

// Moves all decoded sound to the end of `out`, or drops it when `out` is null. audioStart advances
// by what was taken: 88200 values are 44100 sample frames, or 10000000.
void MovieReaderTakeAudio(MovieReader* r, std::vector<int16_t>* out) {
    if (out) out->insert(out->end(), r->pcm.begin(), r->pcm.end());
    if (!r->pcm.empty()) r->audioStart += int64_t(r->pcm.size() / 2) * 10000000 / 44100;
    r->pcm.clear();
}

// To learn the time of the samples about to be taken, call this before MovieReaderTakeAudio, which
// moves the start past them.
int64_t MovieReaderAudioStart(const MovieReader* r) { return r->audioStart; }

}  // namespace hv
