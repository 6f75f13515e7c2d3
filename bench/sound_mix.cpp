// Sound: mixing one second of 16 playing buffers (a 44.1 kHz stereo music buffer and 15 effects at mixed rates and
// formats) into the 44.1 kHz stereo output; Ogg Vorbis decoding through a channel's decoder beside bare ov_read over
// the same file; and the time from a play request to the first mixed sample. Plain main; prints the times.
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/sound.h"
#include "media/sound.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Makes interleaved 16-bit sine samples, 330 Hz in the first channel and 400 Hz in the second, so
// that the two sides of a stereo tone differ. The peak of 9000 stays well inside the 16-bit range.
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out[size_t(i) * channels + ch] =
                int16_t(std::lrint(9000 * std::sin(2.0 * M_PI * (330.0 + 70.0 * ch) * i / rate)));
    return out;
}

// Encodes interleaved samples to a whole Ogg Vorbis file in memory. Samples go into the analysis
// state, come out as blocks, become packets, and the packets are gathered into pages that emit
// appends to the result.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, long(rate), 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    std::vector<uint8_t> out;
    auto emit = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    // Flushing forces the three header packets out now, even on a part-filled page, because Vorbis
    // audio must begin on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) emit(page);
    const size_t frames = samples.size() / channels;
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        // For the ten-second tone, 441,000 frames make 430 full chunks and one of 680; the turn
        // after that gets n = 0.
        const size_t n = std::min<size_t>(1024, frames - at);
        if (n == 0) {
            // Writing zero frames tells the encoder that the input has ended. It then marks its
            // last packet, the page holding that packet carries the end flag, and only that flag
            // stops the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The encoder wants one float array per channel, scaled to -1..1, so the interleaved
            // samples are split here.
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch) buf[ch][i] = samples[(at + i) * channels + ch] / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet pk;
            while (vorbis_bitrate_flushpacket(&vd, &pk)) {
                ogg_stream_packetin(&os, &pk);
                while (ogg_stream_pageout(&os, &page)) {
                    emit(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    // Torn down in reverse order of set-up: the block and the analysis state refer to vi, so vi is
    // cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

void WriteFile(const char* name, const void* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Writes a plain PCM file: a 44-byte header, built byte by byte in little-endian order, then the
// samples. One second of 22050 Hz mono gives 44,100 data bytes and a RIFF size of 44,136.
void WriteWav(const char* name, const std::vector<int16_t>& s, uint16_t channels, uint32_t rate) {
    std::vector<uint8_t> h(44);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    const uint32_t bytes = uint32_t(s.size() * 2);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put32(4, 36 + bytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    put32(28, rate * channels * 2);
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    std::memcpy(&h[36], "data", 4);
    put32(40, bytes);
    h.insert(h.end(), reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + bytes);
    WriteFile(name, h.data(), h.size());
}

// Makes a buffer of the given length and fills it with a byte pattern that serves 8-bit and 16-bit
// formats alike. Two seconds of 44100 Hz 16-bit stereo take 44100 * 4 * 2 = 352,800 bytes. The
// caller releases the buffer.
host::SoundBuffer* FilledBuffer(host::PcmFormat f, uint32_t seconds) {
    const uint32_t frameBytes = f.bits / 8u * f.channels;
    host::SoundBuffer* b = host::SoundBufferCreate(f, f.rate * frameBytes * seconds);
    void *p1, *p2;
    uint32_t n1, n2;
    host::SoundBufferLock(b, 0, 0, true, &p1, &n1, &p2, &n2);
    auto* bytes = static_cast<uint8_t*>(p1);
    // i * 37 alone repeats every 256 bytes; the shifted term moves the pattern on by one every
    // 512.
    for (uint32_t i = 0; i < n1; ++i) bytes[i] = uint8_t(i * 37 + (i >> 9));
    host::SoundBufferUnlock(b, p1, n1, p2, n2);
    return b;
}

void BenchMix() {
    std::vector<host::SoundBuffer*> buffers;
    buffers.push_back(FilledBuffer({44100, 2, 16}, 2));  // the music
    const host::PcmFormat effects[] = {{22050, 1, 16}, {11025, 1, 8},  {44100, 2, 16},
                                       {32000, 2, 16}, {48000, 1, 16}, {22050, 2, 8}};
    // The different periods spread format, volume and pan over the effects. Buffers 3, 7 and 11
    // also play at one and a half times their own rate, the first of them at 48000 instead of
    // 32000.
    for (int i = 0; i < 15; ++i) {
        host::SoundBuffer* b = FilledBuffer(effects[i % 6], 1);
        host::SoundBufferSetVolume(b, -300 * (i % 5));
        host::SoundBufferSetPan(b, (i % 3 - 1) * 2000);
        if (i % 4 == 3) host::SoundBufferSetFrequency(b, effects[i % 6].rate * 3 / 2);
        buffers.push_back(b);
    }
    for (host::SoundBuffer* b : buffers) host::SoundBufferPlay(b, true);
    // Room for 44100 frames of two samples; AudioMix is given the count in frames, not samples.
    std::vector<int16_t> out(44100 * 2);
    host::AudioMix(out.data(), 44100);  // warm-up
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto t = Clock::now();
        host::AudioMix(out.data(), 44100);
        best = std::min(best, MsSince(t));
    }
    std::printf("mix 16 buffers, 1 s of 44.1 kHz stereo: %.2f ms (goal <= 10 ms)\n", best);
    for (host::SoundBuffer* b : buffers) host::SoundBufferRelease(b);
}

// Decodes the open stream from its start, 4096 bytes an ov_read, as a player over libvorbisfile alone would.
size_t BareOggDecode(OggVorbis_File* vf) {
    // Every pass must start from the first sample, because the pass before left the stream at its
    // end.
    ov_pcm_seek(vf, 0);
    char buffer[4096];
    int section = 0;
    size_t total = 0;
    long got;
    while ((got = ov_read(vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) total += size_t(got);
    return total;
}

void BenchOgg() {
    const std::vector<uint8_t> ogg = EncodeOgg(Tone(44100, 2, 44100 * 10), 2, 44100);
    WriteFile("bench_bgm.ogg", ogg.data(), ogg.size());
    hv::SoundChannel* c = hv::SoundChannelCreate("BGM", "bench_bgm");
    if (!c) {
        std::printf("ogg: the channel could not be made\n");
        return;
    }
    OggVorbis_File vf;
    if (ov_fopen("bench_bgm.ogg", &vf) != 0) return;
    // Reads are as large as half the channel's buffer, while the bare decoder takes 4096 bytes at
    // a time.
    std::vector<uint8_t> half(c->halfSize);
    double bare = 1e9, channel = 1e9;
    size_t bareBytes = 0, channelBytes = 0;
    // Best of 20 each, the two taking turns at going first, on a machine that may be busy with other work.
    for (int round = 0; round < 20; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto t = Clock::now();
            // In even rounds the channel goes first, in odd rounds the bare decoder: round 0, turn
            // 0 gives 0 and round 1, turn 0 gives 1.
            if ((turn ^ round) & 1) {
                bareBytes = BareOggDecode(&vf);
                bare = std::min(bare, MsSince(t));
                continue;
            }
            // The rewind is inside the timed span, as ov_pcm_seek is for the bare decoder.
            hv::SoundDecoderSeek(c, c->dataStart);
            channelBytes = 0;
            for (;;) {
                const int32_t got = hv::SoundDecoderRead(c, half.data(), int32_t(half.size()));
                if (got <= 0) break;
                channelBytes += size_t(got);
            }
            channel = std::min(channel, MsSince(t));
        }
    }
    // Ten seconds of 16-bit stereo is 44100 * 10 * 4 = 1,764,000 bytes. The ratio compares like
    // with like only when both byte counts agree, which is why they are printed.
    std::printf(
        "ogg 10 s stereo: bare ov_read %.2f ms (%zu bytes), through the channel %.2f ms (%zu bytes), "
        "ratio %.3f (goal <= 1.05)\n",
        bare, bareBytes, channel, channelBytes, channel / bare);
    ov_clear(&vf);
    hv::SoundChannelDestroy(&c);
}

// From the play request until the mixer has mixed the sound's first sample (the stream thread has started the
// buffer); and from the creation request, which opens the file and fills the buffer first.
void BenchFirstSample(const char* channelName, const char* file) {
    // play keeps the best round, while total adds up all ten for the average.
    double play = 1e9, total = 0;
    for (int round = 0; round < 10; ++round) {
        const auto created = Clock::now();
        hv::SoundChannel* c = hv::SoundChannelCreate(channelName, file);
        if (!c) return;
        // Taken after creation, so that opening the file and filling the buffer count only in
        // total.
        const auto t = Clock::now();
        hv::SoundChannelPlay(c);
        while (!host::SoundBufferIsPlaying(c->buffer)) std::this_thread::yield();
        // 64 stereo frames keep the mixing cost small. The mix is asked for only once the buffer
        // is playing, so this call is the one that takes the sound's first sample.
        int16_t out[64 * 2];
        host::AudioMix(out, 64);
        play = std::min(play, MsSince(t));
        total += MsSince(created);
        hv::SoundChannelDestroy(&c);
    }
    std::printf("%s %s: play to first mixed sample %.3f ms, create and play %.2f ms on average (goal < 25 ms)\n",
                channelName, file, play, total / 10);
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "halvorn_bench_sound";
    std::filesystem::create_directories(dir);
    // The sound files are written and opened by relative name, so the current directory must be
    // the scratch folder before any benchmark runs.
    std::filesystem::current_path(dir);
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;  // nothing mixes behind the benchmark's back
    if (!host::Init(options)) return 1;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    hv::ThreadTablesInit();
    hv::g_engine.QuitEvent = host::EventCreate(true, false);
    hv::g_engine.RunStateEvent = host::EventCreate(true, false);
    hv::SetRunState(hv::kRunStateRunning);
    hv::g_settings.bgmOn = hv::g_settings.seOn = hv::g_settings.voiceOn = 1;
    hv::g_settings.bgmVolume = hv::g_settings.seVolume = hv::g_settings.voiceVolume = 1000;
    hv::g_settings.bgmFrequency = hv::g_settings.seFrequency = hv::g_settings.voiceFrequency = 1000;
    // Called once the switches, volumes and frequencies above are set, so that it works from them.
    hv::SoundUpdateKindFactors();

    BenchMix();
    // Must run before the BGM case of BenchFirstSample, which plays the bench_bgm.ogg written
    // here.
    BenchOgg();
    WriteWav("bench_se.wav", Tone(22050, 1, 22050), 1, 22050);
    BenchFirstSample("SE", "bench_se");
    BenchFirstSample("BGM", "bench_bgm");

    hv::EngineRequestQuit();
    host::Shutdown();
    // Steps out of the scratch folder before deleting it, since some platforms refuse to remove
    // the current directory.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}
