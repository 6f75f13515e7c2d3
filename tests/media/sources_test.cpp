// The WAV and Ogg readers: which files open, with what format and data, and how damaged ones end.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sound_fixtures.h"

namespace {

using namespace hv::test;

std::vector<uint8_t> Pcm(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST_F(SoundTest, WavFilesOpenOrAreRefusedByTheirChunks) {
    struct Case {
        const char* what;
        WavOptions options;
        size_t pcmBytes;
        bool opens;
        uint32_t dataSize;
        uint32_t dataStart;
    };
    WavOptions plain;
    WavOptions fmt18;
    fmt18.fmtSize = 18;
    WavOptions extensible;
    extensible.tag = 0xFFFE;
    extensible.fmtSize = 40;
    WavOptions floats;
    floats.tag = 3;
    WavOptions listFirst;  // a text chunk holding "data" and "fmt " is walked over by its size
    listFirst.before = Chunk("LIST", std::string("INFOICMT") + std::string("\x0c\0\0\0", 4) + "data fmt xyz");
    WavOptions oddJunk;
    oddJunk.between = Chunk("JUNK", "abc");
    WavOptions riffx;
    riffx.riff = "RIFX";
    WavOptions overstated;
    overstated.dataSizeField = 1000000;
    WavOptions mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    mono8.rate = 11025;
    WavOptions bits24;
    bits24.bits = 24;
    WavOptions threeChannels;
    threeChannels.channels = 3;
    const Case cases[] = {
        {"plain", plain, 8000, true, 8000, 44},
        {"fmt chunk of 18 bytes", fmt18, 8000, true, 8000, 46},
        {"extensible format", extensible, 8000, false, 0, 0},
        {"float samples", floats, 8000, false, 0, 0},
        {"LIST chunk holding \"data\" first", listFirst, 8000, true, 8000, 44 + 8 + 24},
        {"odd JUNK chunk between", oddJunk, 8000, true, 8000, 44 + 12},
        {"RIFX", riffx, 8000, false, 0, 0},
        {"data size beyond the file", overstated, 8002, true, 8000, 44},
        {"8-bit mono", mono8, 1103, true, 1103, 44},
        {"24-bit", bits24, 8004, false, 0, 0},
        {"three channels", threeChannels, 8004, false, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(n++) + ".wav";
        WriteFile(name, Wav(Pcm(c.pcmBytes), c.options));
        hv::SoundChannel* ch = Create("SE", name.c_str());
        ASSERT_EQ(ch != nullptr, c.opens);
        if (!ch) continue;
        EXPECT_EQ(ch->dataSize.load(), c.dataSize);
        EXPECT_EQ(ch->dataStart, c.dataStart);
        EXPECT_EQ(ch->format.channels, c.options.channels);
        EXPECT_EQ(ch->format.samplesPerSec, c.options.rate);
    }
    // No data chunk at all, and a file cut inside the chunk walk.
    std::vector<uint8_t> noData = Wav(Pcm(100));
    noData.resize(12 + 24);
    WriteFile("nodata.wav", noData);
    EXPECT_EQ(Create("SE", "nodata.wav"), nullptr);
    WriteFile("tiny.wav", {'R', 'I', 'F', 'F'});
    EXPECT_EQ(Create("SE", "tiny.wav"), nullptr);
    // A name that climbs out of the game folder finds nothing, even where the file exists; the same file inside opens.
    const std::vector<uint8_t> tone = Wav16(Tone(11025, 1, 100), 1, 11025);
    WriteFile("../outside.wav", tone);
    EXPECT_EQ(Create("SE", "../outside"), nullptr);
    std::remove("../outside.wav");
    WriteFile("inside.wav", tone);
    EXPECT_NE(Create("SE", "inside"), nullptr);
}

TEST_F(SoundTest, OggStreamOpensWithItsFormatAndLength) {
    const std::vector<int16_t> tone = Tone(22050, 1, 22050 / 2);
    WriteFile("voice.ogg", Ogg(tone, 1, 22050));
    hv::SoundChannel* c = Create("VOICE", "voice");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->path, "./voice.ogg");
    EXPECT_EQ(c->format.samplesPerSec, 22050u);
    EXPECT_EQ(c->format.channels, 1);
    EXPECT_EQ(c->format.bitsPerSample, 16);
    EXPECT_EQ(c->dataSize.load(), tone.size() * 2);
    EXPECT_EQ(c->duration, 500);
    EXPECT_NE(c->decoderState, nullptr);
    // An empty read returns nothing without touching the decoder.
    char sink[4];
    EXPECT_EQ(c->read(c, sink, 0), 0);
    // A truncated stream still opens when libvorbisfile can time what is left, and garbage does not.
    std::vector<uint8_t> bytes = Ogg(tone, 1, 22050);
    WriteFile("garbage.ogg", std::vector<uint8_t>(bytes.begin() + 100, bytes.end()));
    EXPECT_EQ(Create("SE", "garbage.ogg"), nullptr);
}

}  // namespace
