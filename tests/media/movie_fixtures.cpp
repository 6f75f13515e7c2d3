/*
 * Encodes generated pictures, and on request a 440 Hz stereo tone, into a movie file through
 * FFmpeg. WriteMovie asks the plan's pixel function, such as one made by FrameColours, for each
 * pixel, converts the picture if the codec needs it and sends it to the encoder, while Drain moves
 * finished packets into the container. The order is fixed: streams and opened encoders, then the
 * header, the frames, the flush of each encoder and the trailer. A failed step in that sequence
 * leads to one shared cleanup and a false result.
 */
#include "movie_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <vector>

namespace hv::test {

namespace {

// Runs after each frame sent, so packets do not pile up in the encoder. EAGAIN (it wants more
// input) and EOF (it is flushed) are both normal ends. The write takes over the packet's data and
// leaves pkt blank for the next round.
bool Drain(AVFormatContext* out, AVCodecContext* c, AVStream* s, AVPacket* pkt) {
    for (;;) {
        const int got = avcodec_receive_packet(c, pkt);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // One tick is one picture in the encoder's 1/fps time base, so this has to come before the
        // rescale.
        if (pkt->duration <= 0 && c->codec_type == AVMEDIA_TYPE_VIDEO) pkt->duration = 1;
        // Writing the header may have replaced the stream's time base. At 25 fps and a stream base
        // of 1/1000, timestamp 3 becomes 120.
        av_packet_rescale_ts(pkt, c->time_base, s->time_base);
        pkt->stream_index = s->index;
        if (av_interleaved_write_frame(out, pkt) < 0) return false;
    }
}

}  // namespace

// Gives each frame one flat colour, starting over after the last: with three colours, frame 4
// takes index 1. The list must not be empty, as its size is the divisor. It is copied because the
// initializer list's array does not outlive the call.
std::function<uint32_t(int, int, int)> FrameColours(std::initializer_list<uint32_t> colours) {
    std::vector<uint32_t> list(colours);
    return [list](int frame, int, int) { return list[size_t(frame) % list.size()]; };
}

bool WriteMovie(const std::string& path, const MovieSpec& plan) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, plan.container, path.c_str()) < 0 || !out) return false;
    bool ok = false;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* rgb = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    const bool raw = std::string(plan.codec) == "rawvideo";
    // Raw video and FFV1 keep the pixels exactly; the 4:2:0 format for other codecs stores colour
    // at half resolution, so colours read back only approximately.
    const AVPixelFormat target = raw                                 ? AV_PIX_FMT_BGR24
                                 : std::string(plan.codec) == "ffv1" ? AV_PIX_FMT_BGR0
                                                                     : AV_PIX_FMT_YUV420P;
    const AVCodec* vcodec = avcodec_find_encoder_by_name(plan.codec);
    // Runs once; a break jumps to the cleanup, which can run at any stage because the pointers
    // start out null and the free calls accept null.
    do {
        if (!vcodec) break;
        vs = avformat_new_stream(out, nullptr);
        video = avcodec_alloc_context3(vcodec);
        if (!vs || !video) break;
        video->width = plan.width;
        video->height = plan.height;
        video->time_base = AVRational{1, plan.fps};
        video->framerate = AVRational{plan.fps, 1};
        video->pix_fmt = target;
        video->gop_size = 12;
        video->bit_rate = 4000000;
        // Containers with this flag store the codec's setup data once in their header. The encoder
        // produces that data when opened, so the flag must be set before.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video, vcodec, nullptr) < 0) break;
        if (avcodec_parameters_from_context(vs->codecpar, video) < 0) break;
        vs->time_base = video->time_base;
        if (plan.audio) {
            const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
            as = avformat_new_stream(out, nullptr);
            audio = acodec ? avcodec_alloc_context3(acodec) : nullptr;
            if (!as || !audio) break;
            audio->sample_rate = 44100;
            audio->sample_fmt = AV_SAMPLE_FMT_S16;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&audio->ch_layout, &stereo);
            audio->time_base = AVRational{1, 44100};
            if (avcodec_open2(audio, acodec, nullptr) < 0) break;
            if (avcodec_parameters_from_context(as->codecpar, audio) < 0) break;
            as->time_base = audio->time_base;
        }
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) break;
        if (avformat_write_header(out, nullptr) < 0) break;
        // Packed formats are filled directly; others are converted from packed rows.
        const bool packed = target == AV_PIX_FMT_BGR24 || target == AV_PIX_FMT_BGR0;
        const int bytes = target == AV_PIX_FMT_BGR0 ? 4 : 3;
        rgb->format = packed ? target : AV_PIX_FMT_BGR24;
        rgb->width = plan.width;
        rgb->height = plan.height;
        if (av_frame_get_buffer(rgb, 0) < 0) break;
        if (!packed) {
            frame->format = target;
            frame->width = plan.width;
            frame->height = plan.height;
            if (av_frame_get_buffer(frame, 0) < 0) break;
            sws = sws_getContext(plan.width, plan.height, AV_PIX_FMT_BGR24, plan.width, plan.height, target,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws) break;
        }
        // Rounds down: 30 fps gives 1470 samples, 24 fps gives 1837, so one second of pictures
        // then carries 44088 samples.
        const int samplesPerFrame = 44100 / plan.fps;
        bool failed = false;
        int64_t samples = 0;
        for (int i = 0; i < plan.frames && !failed; ++i) {
            // The encoder may still hold the previous frame's buffer; this gets a private copy if
            // so, and must precede taking row pointers.
            if (av_frame_make_writable(rgb) < 0) failed = true;
            for (int y = 0; y < plan.height; ++y) {
                // Rows may be padded for alignment, so the step is linesize and not width times
                // bytes.
                uint8_t* row = rgb->data[0] + size_t(y) * size_t(rgb->linesize[0]);
                for (int x = 0; x < plan.width; ++x) {
                    const uint32_t c = plan.pixel ? plan.pixel(i, x, y) : 0;
                    const int at = packed ? x * bytes : x * 3;
                    // Colours are 0xRRGGBB and the bytes go in as blue, green, red: 0x112233 is
                    // stored as 33 22 11.
                    row[at] = uint8_t(c);
                    row[at + 1] = uint8_t(c >> 8);
                    row[at + 2] = uint8_t(c >> 16);
                    if (packed && bytes == 4) row[at + 3] = 0;
                }
            }
            AVFrame* send = rgb;
            if (!packed) {
                if (av_frame_make_writable(frame) < 0) failed = true;
                sws_scale(sws, rgb->data, rgb->linesize, 0, plan.height, frame->data, frame->linesize);
                send = frame;
            }
            send->pts = i;
            if (avcodec_send_frame(video, send) < 0 || !Drain(out, video, vs, pkt)) failed = true;
            if (audio) {
                // Drops the last buffer and resets the fields, so format, layout and sample count
                // are set again before a new buffer is requested.
                av_frame_unref(sound);
                sound->format = AV_SAMPLE_FMT_S16;
                sound->sample_rate = 44100;
                av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
                sound->nb_samples = samplesPerFrame;
                if (av_frame_get_buffer(sound, 0) < 0) failed = true;
                auto* pcm = reinterpret_cast<int16_t*>(sound->data[0]);
                for (int k = 0; k < samplesPerFrame; ++k) {
                    // The phase follows the running sample count, so the tone continues without a
                    // click from one frame to the next.
                    const auto v = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(samples + k) / 44100.0));
                    pcm[2 * k] = pcm[2 * k + 1] = v;
                }
                // In samples, to match the 1/44100 time base: at 30 fps the fourth frame starts at
                // 4410.
                sound->pts = samples;
                samples += samplesPerFrame;
                if (avcodec_send_frame(audio, sound) < 0 || !Drain(out, audio, as, pkt)) failed = true;
            }
        }
        // A break inside the loops would leave only the loop, so the flag carries the failure out
        // to here.
        if (failed) break;
        // A null frame starts the flush: pictures the encoder held back come out now, and Drain
        // ends on EOF.
        avcodec_send_frame(video, nullptr);
        if (!Drain(out, video, vs, pkt)) break;
        if (audio) {
            avcodec_send_frame(audio, nullptr);
            if (!Drain(out, audio, as, pkt)) break;
        }
        ok = av_write_trailer(out) == 0;
    } while (false);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&rgb);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // Still null if the file was never opened. It is closed here because freeing the format
    // context does not do so.
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace hv::test
