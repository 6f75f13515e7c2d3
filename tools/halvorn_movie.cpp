// halvorn_movie: draws the demo's opening movie from code and encodes it with FFmpeg's own MPEG-4 encoder into a
// Matroska file: five seconds at 30 frames a second, 800 x 600, a night sky that brightens into dawn while the stars
// fade and the sun rises over the hills, faded in from black and out to black.
//
// Usage: halvorn_movie OUT_FILE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both sides are even because YUV 4:2:0 stores chroma at half size each way, here 400 x 300.
constexpr int kWidth = 800, kHeight = 600, kFps = 30, kFrames = 150;

struct Rgb {
    double r, g, b;
};

// t is not clamped, so callers keep it within 0 to 1 to stay between the two colours.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Eases in and out and clamps outside 0 to 1, so callers can pass a raw time offset. For example,
// 0.25 gives 0.15625 and 0.5 gives 0.5.
double Smooth(double t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }

// The hill line stays between y 390 and 490; y grows downwards, so smaller values are higher
// hills.
int Ridge(int x) { return int(440 + 30 * std::sin(x / 90.0) + 20 * std::sin(x / 37.0)); }

// Frame n as packed RGB24.
void Draw(int n, std::vector<uint8_t>* rgb) {
    // Dividing by 149 makes the last frame land exactly on t = 1, where the fade reaches black.
    const double t = double(n) / (kFrames - 1);
    const double dawn = Smooth((t - 0.1) / 0.7);
    const Rgb nightTop{6, 8, 28}, nightBottom{48, 28, 80}, dawnTop{30, 60, 120}, dawnBottom{240, 160, 96};
    // The sun climbs from y 520 to 220. It starts hidden: the top of its disc is at 480, below the
    // ridge, which is at about 449 for x 560.
    const double sunY = 520 - 300 * Smooth((t - 0.2) / 0.7), sunX = 560;
    const double fade = std::min(Smooth(t / 0.12), Smooth((1 - t) / 0.12));
    // The fixed seed gives the same stars in each frame; a changing one would make them jump
    // about. The shift below drops the low bits, which repeat with short periods in this kind of
    // generator.
    uint32_t seed = 2026;
    std::vector<int> stars(160 * 2);
    for (int& v : stars) {
        seed = seed * 1103515245u + 12345u;
        v = int((seed >> 8) % 800);
    }
    for (int y = 0; y < kHeight; ++y) {
        const double v = std::min(1.0, y / 450.0);
        const Rgb sky = Mix(Mix(nightTop, nightBottom, v), Mix(dawnTop, dawnBottom, v), dawn);
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = sky;
            const double d = std::hypot(x - sunX, y - sunY);
            // The disc is solid up to 39 pixels from the centre and blends over the last one, so
            // 39.5 gives half. The glow then falls from a quarter at 40 to nothing at 90, scaled
            // by the dawn.
            if (d < 40) c = Mix(c, Rgb{255, 224, 128}, std::min(1.0, 40 - d));
            else if (d < 90) c = Mix(c, Rgb{255, 200, 120}, 0.25 * (1 - (d - 40) / 50) * dawn);
            // The hills replace the colour after the sun is mixed in, which is what hides the sun
            // behind them.
            if (y >= Ridge(x)) c = Mix(Rgb{10, 24, 16}, Rgb{46, 107, 58}, dawn);
            uint8_t* p = &(*rgb)[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(c.r * fade);
            p[1] = uint8_t(c.g * fade);
            p[2] = uint8_t(c.b * fade);
        }
    }
    // Stars, fading as the day comes.
    for (size_t i = 0; i + 1 < stars.size(); i += 2) {
        const int x = stars[i], y = stars[i + 1] % 400;
        // Stars reach down to y 399 while the ridge can rise to 390, so those on a hill are
        // skipped.
        if (y >= Ridge(x)) continue;
        uint8_t* p = &(*rgb)[(size_t(y) * kWidth + x) * 3];
        // The pixels are already faded, so the star strength needs the fade too, or white dots
        // would show in the black frames.
        const double s = (1 - dawn) * fade;
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] + (255 - p[k]) * s);
    }
}

int Fail(const char* what) {
    std::fprintf(stderr, "halvorn_movie: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: halvorn_movie OUT_FILE\n");
        return 2;
    }
    const char* out = argv[1];
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", out) < 0 || !format) return Fail("no muxer");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return Fail("no MPEG-4 encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    if (!stream || !encoder) return Fail("out of memory");
    encoder->width = kWidth;
    encoder->height = kHeight;
    // One tick is one frame, which lets the frame number serve as the timestamp.
    encoder->time_base = AVRational{1, kFps};
    encoder->framerate = AVRational{kFps, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = kFps;
    encoder->max_b_frames = 0;
    // Selects constant quality instead of a target bit rate, with a quantiser of 3 given in lambda
    // units.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 3;
    // This flag has to be set before the encoder opens, so that its headers go into the extradata
    // that is copied to the stream afterwards.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) return Fail("cannot open the encoder");
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    if (avio_open(&format->pb, out, AVIO_FLAG_WRITE) < 0) return Fail("cannot write the file");
    if (avformat_write_header(format, nullptr) < 0) return Fail("cannot write the header");

    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!sws || !frame || !packet) return Fail("out of memory");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame, 0) < 0) return Fail("out of memory");
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    // Sends one frame and writes whatever packets are ready, which may be none. A null frame
    // flushes the encoder.
    auto drain = [&](AVFrame* f) {
        if (avcodec_send_frame(encoder, f) < 0) return false;
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // Writing the header may change the stream's time base. With Matroska's usual
            // milliseconds, frame 3 moves from 3 to 100.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
        return true;
    };
    for (int n = 0; n < kFrames; ++n) {
        Draw(n, &rgb);
        // The encoder may still hold a reference to the buffer; this call copies it in that case,
        // so the next picture does not overwrite one in use.
        if (av_frame_make_writable(frame) < 0) return Fail("out of memory");
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {kWidth * 3};
        sws_scale(sws, src, srcStride, 0, kHeight, frame->data, frame->linesize);
        frame->pts = n;
        if (!drain(frame)) return Fail("cannot encode");
    }
    // Packets still held by the encoder must be written before the trailer closes the stream.
    if (!drain(nullptr)) return Fail("cannot encode");
    if (av_write_trailer(format) < 0) return Fail("cannot finish the file");
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return 0;
}
