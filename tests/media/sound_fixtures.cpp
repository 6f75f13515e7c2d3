/*
 * Builds WAV and Ogg Vorbis files in memory from generated tones, and gives each sound test a
 * fresh directory and a reset engine. The headless engine starts once, before the first test;
 * SoundTest then sets up and takes down the sound system around each one. Samples go from Tone
 * through Wav16 or Ogg to bytes, and WriteFile stores them under a relative name, which lands in
 * the test's directory because SetUp makes that the current one. DecodeOgg goes the other way,
 * from bytes back to samples.
 */
#include "sound_fixtures.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/wiring.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "support/headless_engine.h"

namespace hv::test {
namespace {

class HostEnvironment : public ::testing::Environment {
  public:
    // googletest calls this when the tests run, not at load, so a program that only uses the
    // writers never starts the engine. The subsystems are wired before the engine starts.
    void SetUp() override {
        hv::WireSubsystems();
        ASSERT_TRUE(hv::test::StartHeadlessEngine());
    }
};

// The variable exists only to make the call before main; googletest owns the environment and
// deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// Low byte first whatever the host's order: 44,100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
void Put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v));
    s->push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Samples are interleaved. Each further channel is 110 Hz higher, 440 then 550, so swapped or
// mixed channels can be told apart. The amplitude must fit 16 bits.
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames, int amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out[static_cast<size_t>(i) * channels + ch] =
                static_cast<int16_t>(std::lrint(amplitude * std::sin(2.0 * M_PI * (440.0 + 110.0 * ch) * i / rate)));
    return out;
}

// The id must have at least four characters. The size field leaves out the pad byte: a body of 5
// bytes gives a size of 5 and 14 bytes in all.
std::string Chunk(const char* id, const std::string& body) {
    std::string s(id, 4);
    Put32(&s, static_cast<uint32_t>(body.size()));
    s += body;
    if (body.size() & 1) s.push_back(0);
    return s;
}

std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm, const WavOptions& o) {
    std::string fmt;
    Put16(&fmt, o.tag);
    Put16(&fmt, o.channels);
    Put32(&fmt, o.rate);
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44,100 Hz a byte rate of 176,400.
    const uint16_t block = static_cast<uint16_t>(o.channels * o.bits / 8);
    Put32(&fmt, o.rate * block);
    Put16(&fmt, block);
    Put16(&fmt, o.bits);
    // The fields above take 16 bytes; a larger fmtSize adds zeros and a smaller one cuts fields
    // off, which makes odd headers possible.
    fmt.resize(o.fmtSize, 0);
    std::string body = "WAVE" + o.before + Chunk("fmt ", fmt) + o.between;
    // Written by hand and not with Chunk, so that the size field can differ from the real length.
    // A negative dataSizeField means the real one.
    body += "data";
    Put32(&body, o.dataSizeField >= 0 ? static_cast<uint32_t>(o.dataSizeField) : static_cast<uint32_t>(pcm.size()));
    body.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    std::string file = o.riff;
    Put32(&file, static_cast<uint32_t>(body.size()));
    file += body;
    return std::vector<uint8_t>(file.begin(), file.end());
}

std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    std::vector<uint8_t> pcm(samples.size() * 2);
    // Copies the samples in host order, which matches WAV on a little-endian machine.
    std::memcpy(pcm.data(), samples.data(), pcm.size());
    WavOptions o;
    o.channels = channels;
    o.rate = rate;
    return Wav(pcm, o);
}

std::vector<uint8_t> Ogg(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number is fixed, so it does not vary the bytes between runs.
    ogg_stream_init(&os, 1234);
    std::vector<uint8_t> out;
    auto emit = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) emit(page);
    const size_t frames = samples.size() / channels;
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - at);
        // Writing zero frames tells the encoder that the input has ended. 2,500 frames go in as
        // 1024, 1024, 452 and 0; only that last call leads to the end-of-stream page that stops
        // the outer loop. Empty input takes the same way out.
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch) buffer[ch][i] = samples[(at + i) * channels + ch] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        // One write may yield no block or several, so each stage is drained before more input goes
        // in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    emit(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    // Cleared in reverse order of setup; the info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& bytes) {
    const std::string name = "decode_check.ogg";
    WriteFile(name, bytes);
    std::vector<int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(name.c_str(), &vf) != 0) return out;
    char buffer[4096];
    int section = 0;
    long got;
    // Asks for little-endian, signed 16-bit samples. Zero is the end and a negative value an
    // error; both stop the loop and keep what was decoded so far.
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
        const size_t old = out.size();
        out.resize(old + static_cast<size_t>(got) / 2);
        std::memcpy(out.data() + old, buffer, static_cast<size_t>(got));
    }
    ov_clear(&vf);
    std::remove(name.c_str());
    return out;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    // A failed open ends only this function; the caller runs on with the failure recorded.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<int16_t> Bytes16(const std::vector<uint8_t>& bytes) {
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

void SoundTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("halvorn_media_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // Tests reuse file names in different directories, so remembered paths must not carry over.
    host::ClearPathCache();
    hv::SetRunState(hv::kRunStateRunning);
    // With everything on and these neutral values, the settings do not alter what a test sets on a
    // channel.
    hv::g_settings.bgmOn = hv::g_settings.seOn = hv::g_settings.voiceOn = 1;
    hv::g_settings.bgmVolume = hv::g_settings.seVolume = hv::g_settings.voiceVolume = 1000;
    hv::g_settings.bgmFrequency = hv::g_settings.seFrequency = hv::g_settings.voiceFrequency = 1000;
    hv::g_settings.bgmPan = hv::g_settings.sePan = hv::g_settings.voicePan = 0;
    ASSERT_EQ(hv::SoundInit(), 1);
}

void SoundTest::TearDown() {
    // Channels go before the sound system they belong to.
    for (hv::SoundChannel*& c : channels) hv::SoundChannelDestroy(&c);
    hv::SoundShutdown();
    host::AudioCaptureTake();
    hv::SetRunState(hv::kRunStateRunning);
    // The directory is taken from the current path, so a test must not change it: whatever is
    // current here gets deleted. The process steps out first.
    const std::filesystem::path dir = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
}

// Returns the milliseconds waited: 0 for a channel already ended, and about limitMs on a timeout,
// so a caller must tell the two outcomes apart by the time or the state.
uint32_t SoundTest::WaitEnded(hv::SoundChannel* c, uint32_t limitMs) {
    const uint32_t start = host::NowMs();
    if (c->state.load() != hv::kSoundEnded) host::WaitOne(c->endedEvent, limitMs);
    return host::NowMs() - start;
}

// Listed channels are destroyed in TearDown, so one whose ownership passes to a node must not be
// made here.
hv::SoundChannel* SoundTest::Create(const char* channelName, const char* fileName) {
    hv::SoundChannel* c = hv::SoundChannelCreate(channelName, fileName);
    if (c) channels.push_back(c);
    return c;
}

}  // namespace hv::test
