// Channels played through the mixer into the headless output, on the virtual clock: exact samples, levels, loops,
// pause, stop, the kind factors, and sources that end early.
#include <cmath>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "sound_fixtures.h"

namespace {

using namespace hv::test;

// Plays sound channels end to end and compares the captured output with the source tone, mostly
// sample for sample. The fixture writes a 300 ms stereo WAV; a test creates a channel on it,
// starts the capture together with play, lets the virtual clock run through SleepMs or WaitEnded,
// then takes the capture. FramesAt and IndexAt turn clock readings into frame positions, and the
// tests double these to index the interleaved left and right samples. Exact end times follow from
// the stream's buffer halves, since a sound ends at a buffer turn and not at its last sample.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames300ms = 13230;

// Output frames mixed by the virtual time `ms` since the audio started.
uint64_t FramesAt(uint32_t ms) { return uint64_t(ms) * 441 / 10; }

class ChannelTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        tone = Tone(kRate, 2, kFrames300ms);
        WriteFile("se.wav", Wav16(tone, 2, kRate));
    }
    // Starts capturing and plays; the capture's frame 0 is the channel's first frame.
    void PlayCaptured(hv::SoundChannel* c) {
        // The capture must begin before the play, with the clock read between them, because
        // IndexAt measures from start and expects capture frame 0 to be the channel's first frame.
        host::AudioCaptureBegin();
        start = host::NowMs();
        ASSERT_EQ(hv::SoundChannelPlay(c), 1);
    }
    // Capture index of a virtual time.
    size_t IndexAt(uint32_t now) const { return size_t(FramesAt(now) - FramesAt(start)); }
    std::vector<int16_t> tone;
    // Clock reading at the play. IndexAt subtracts two rounded absolute positions and does not
    // convert the difference: from 5 ms to 10 ms it gives 441 - 220 = 221 frames, whereas
    // FramesAt(5) alone gives 220.
    uint32_t start = 0;
};

TEST_F(ChannelTest, ChannelNamesChooseTheKind) {
    struct Case {
        const char* name;
        uint32_t kind;  // 0: refused
    };
    // BGM accepts trailing characters but VOICE does not, and lower case is refused.
    const Case cases[] = {{"BGM", hv::kSoundKindBgm},
                          {"BGM2", hv::kSoundKindBgm},
                          {"BGM2x", hv::kSoundKindBgm},
                          {"SE", hv::kSoundKindSe},
                          {"VOICE", hv::kSoundKindVoice},
                          {"VOICEX", 0},
                          {"bgm", 0},
                          {"", 0},
                          {"SILENT", hv::kSoundKindSilent}};
    for (const Case& c : cases) {
        hv::SoundChannel* ch = Create(c.name, "se");
        // A refused name yields a null channel, which is mapped to 0 to match the table.
        EXPECT_EQ(ch ? ch->kind : 0u, c.kind) << c.name;
    }
    hv::SoundChannel* bgm = Create("BGM", "se");
    ASSERT_NE(bgm, nullptr);
    EXPECT_STREQ(bgm->path, "./se.wav");
    // 176 bytes per millisecond: a BGM half holds 500 ms of them, an effect's 100 ms.
    EXPECT_EQ(bgm->bytesPerMs, 176u);
    // The rate is cut to whole bytes: 44100 frames of 4 bytes are 176.4 per millisecond, stored as
    // 176. Half sizes are built from the cut value, so an effect's half is 17600 bytes or 4400
    // frames, slightly under 100 ms.
    EXPECT_EQ(bgm->halfSize, 176u * 500);
    EXPECT_EQ(Create("SE", "se")->halfSize, 176u * 100);
    EXPECT_EQ(Create("SE", "missing"), nullptr);
    EXPECT_EQ(Create("SE", nullptr), nullptr);
}

// The 52920 data bytes fill three halves of 17600 and leave 120 bytes for a fourth. That one ends
// at frame 17600, about 399.1 ms, which is why the end is seen at 400 ms and not at 300.
TEST_F(ChannelTest, WavPlaysSampleForSampleAndEndsAfterTheBufferTurn) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state.load(), hv::kSoundPrepared);
    EXPECT_EQ(c->duration, 300);
    EXPECT_EQ(hv::SoundChannelRemainingMs(c), 300);
    PlayCaptured(c);
    EXPECT_EQ(hv::SoundChannelIsPlaying(c), 1);
    // The data ends inside the second half; the thread lets that half play out and stops at the next turn.
    EXPECT_EQ(WaitEnded(c), 400u);
    EXPECT_EQ(hv::SoundChannelIsPlaying(c), 0);
    const std::vector<int16_t> out = host::AudioCaptureTake();
    // The margin of 2000 samples, or 1000 frames, makes sure that the silence check below has
    // something to look at.
    ASSERT_GE(out.size(), tone.size() + 2000);
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(out[i], tone[i]) << "sample " << i;
    for (size_t i = tone.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
}

TEST_F(ChannelTest, VolumePanAndFrequencyGiveKnownLevels) {
    struct Case {
        const char* what;
        const char* volume;
        const char* pan;
        const char* frequency;
        double left, right;  // gains
        bool halfSpeed;
    };
    // The gains are decibel steps: 0.316228 is 10^(-10/20), or -10 dB, and 0.1 is -20 dB. Halving
    // the volume costs 10 dB. A positive pan lowers the left side and a negative one the right, by
    // 10 dB per 100.
    const Case cases[] = {
        {"volume 500", "500", "0", "1000", 0.316228, 0.316228, false},
        {"volume 250", "250", "0", "1000", 0.1, 0.1, false},
        {"pan 100", "1000", "100", "1000", 0.316228, 1.0, false},
        {"pan -200", "1000", "-200", "1000", 1.0, 0.1, false},
        {"frequency 500", "1000", "0", "500", 1.0, 1.0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        hv::SoundChannel* c = Create("SE", "se");
        ASSERT_NE(c, nullptr);
        hv::SoundChannelSetVolume(k.volume, c, 0, "");
        hv::SoundChannelSetPan(k.pan, c, 0, "");
        hv::SoundChannelSetFrequency(k.frequency, c, 0, "");
        PlayCaptured(c);
        // 80 ms give 3528 frames, enough for the 3000 compared below.
        host::SleepMs(80);
        hv::SoundChannelStop(c);
        const std::vector<int16_t> out = host::AudioCaptureTake();
        for (size_t f = 0; f < 3000; ++f) {
            double l = tone[2 * f], r = tone[2 * f + 1];
            if (k.halfSpeed) {
                // At half speed each source frame spans two output frames: even ones repeat it,
                // odd ones are the mean of it and the next. Output frame 3 has i = 1 and expects
                // the mean of source frames 1 and 2.
                const size_t i = f / 2;
                l = f % 2 ? (tone[2 * i] + tone[2 * i + 2]) / 2.0 : tone[2 * i];
                r = f % 2 ? (tone[2 * i + 1] + tone[2 * i + 3]) / 2.0 : tone[2 * i + 1];
            }
            ASSERT_NEAR(out[2 * f], l * k.left, 1.0) << "frame " << f;
            ASSERT_NEAR(out[2 * f + 1], r * k.right, 1.0) << "frame " << f;
        }
    }
}

TEST_F(ChannelTest, PlayCountLoopsAndEnds) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(hv::SoundParseLoopCount("2", c), 1);
    PlayCaptured(c);
    // The rewind comes at the buffer turn after the data ended (400 ms); the second play ends a turn later.
    EXPECT_EQ(WaitEnded(c), 800u);
    const std::vector<int16_t> out = host::AudioCaptureTake();
    // Sample index of the rewind; with start at 0 it is 17640 frames, or 35280 samples.
    const size_t second = IndexAt(start + 400) * 2;
    ASSERT_GE(out.size(), second + tone.size());
    for (size_t i = 0; i < tone.size(); ++i) {
        ASSERT_EQ(out[i], tone[i]) << "first play, sample " << i;
        ASSERT_EQ(out[second + i], tone[i]) << "second play, sample " << i;
    }
}

TEST_F(ChannelTest, LoopTextsAndVariables) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    hv::VarSetNumber(hv::VarGetOrCreate("#loops"), 4.7);
    hv::VarSetString(hv::VarGetOrCreate("$loops"), "5");
    struct Case {
        const char* text;
        int32_t count;
    };
    // The rows share one channel, so their order matters: "#none" names a variable that was not
    // set and leaves the 5 stored by "$loops". The number 4.7 is cut to 4, not rounded.
    const Case cases[] = {{"TRUE", -1},  {"true", -1}, {"FALSE", 0}, {"3", 3}, {"#loops", 4},
                          {"$loops", 5}, {"#none", 5}, {"TRUEX", 0}, {"", 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(hv::SoundParseLoopCount(k.text, c), 1) << k.text;
        EXPECT_EQ(c->playCount.load(), k.count) << k.text;
    }
    EXPECT_EQ(hv::SoundParseLoopCount("1", nullptr), 0);
}

TEST_F(ChannelTest, PauseHoldsThePositionAndResumeContinues) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    PlayCaptured(c);
    host::SleepMs(50);
    ASSERT_EQ(hv::SoundChannelPause(c), 1);
    EXPECT_EQ(hv::SoundChannelPause(c), 0);
    const uint32_t paused = host::NowMs() - 1;  // the pause sleeps 1 ms
    host::SleepMs(200);
    EXPECT_EQ(c->state.load(), hv::kSoundPaused);
    const uint32_t resumed = host::NowMs();
    ASSERT_EQ(hv::SoundChannelResume(c), 1);
    WaitEnded(c);
    const std::vector<int16_t> out = host::AudioCaptureTake();
    // Sample indexes where the silence begins and ends. Source sample p must come out at r, so
    // nothing is lost or repeated across the pause.
    const size_t p = IndexAt(paused) * 2, r = IndexAt(resumed) * 2;
    for (size_t i = 0; i < p; ++i) ASSERT_EQ(out[i], tone[i]) << i;
    for (size_t i = p; i < r; ++i) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = p; i < tone.size(); ++i) ASSERT_EQ(out[r + i - p], tone[i]) << i;
}

TEST_F(ChannelTest, StopSilencesAndPlayStartsAgainFromTheBeginning) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    PlayCaptured(c);
    host::SleepMs(120);
    ASSERT_EQ(hv::SoundChannelStop(c), 1);
    EXPECT_EQ(hv::SoundChannelIsPlaying(c), 0);
    EXPECT_EQ(hv::SoundChannelStop(c), 0);
    // The clock has not moved since the stop, so this is the exact cut in the capture.
    const size_t stopped = IndexAt(host::NowMs()) * 2;
    host::SleepMs(30);
    // Played again at once several times: each play waits for the stream thread before it, and the last one wins.
    uint32_t replay = 0;
    for (int i = 0; i < 3; ++i) {
        hv::SoundChannelStop(c);
        replay = host::NowMs();
        ASSERT_EQ(hv::SoundChannelPlay(c), 1);
    }
    EXPECT_EQ(WaitEnded(c), 400u);
    const std::vector<int16_t> out = host::AudioCaptureTake();
    const size_t again = IndexAt(replay) * 2;
    for (size_t i = 0; i < stopped; ++i) ASSERT_EQ(out[i], tone[i]) << i;
    // The silence has to reach up to the last play, so the two plays cut short in the loop may not
    // leave a sample behind.
    for (size_t i = stopped; i < again; ++i) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(out[again + i], tone[i]) << i;
}

TEST_F(ChannelTest, ChannelCreatedButNeverPlayedStops) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    // Stopping a prepared channel counts as a real stop and returns 1, unlike stopping one that
    // has already ended.
    EXPECT_EQ(hv::SoundChannelStop(c), 1);
    EXPECT_EQ(c->state.load(), hv::kSoundEnded);
    EXPECT_TRUE(host::ThreadJoin(c->streamThread, 1000));
    EXPECT_EQ(hv::SoundChannelRemainingMs(c), 0);
}

TEST_F(ChannelTest, KindFactorsFollowTheSettingsOnTheNextRefill) {
    hv::g_settings.bgmOn = 0;
    hv::SoundUpdateKindFactors();
    // Two seconds of data, so that the stream still has something to refill after the first 500 ms
    // half.
    WriteFile("long.wav", Wav16(Tone(kRate, 2, 2 * kRate), 2, kRate));
    hv::SoundChannel* c = Create("BGM", "long");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(host::SoundBufferVolume(c->buffer), -10000);
    hv::SoundChannelPlay(c);
    host::SleepMs(10);
    hv::g_settings.bgmOn = 1;
    hv::g_settings.bgmVolume = 1500;  // counts as 1000
    hv::SoundUpdateKindFactors();
    // Updating the factors does not touch a playing buffer; the new level arrives with the next
    // refill.
    EXPECT_EQ(host::SoundBufferVolume(c->buffer), -10000);
    host::SleepMs(600);  // past the first half's turn
    EXPECT_EQ(host::SoundBufferVolume(c->buffer), 0);
    hv::g_settings.seVolume = 500;
    hv::SoundUpdateKindFactors();
    hv::SoundChannel* se = Create("SE", "se");
    EXPECT_EQ(hv::SoundDeviceVolume(se), -1000);
    hv::SoundChannelSetVolume("500", se, 0, "");
    // Channel volume and kind factor multiply: 0.5 times 0.5 is 0.25, which is -2000 in hundredths
    // of a decibel, twice the -1000 of a single halving.
    EXPECT_EQ(hv::SoundDeviceVolume(se), -2000);
}

TEST_F(ChannelTest, SourcesThatDeliverLessThanPromisedEndTheSound) {
    WriteFile("bgm.ogg", Ogg(Tone(kRate, 2, kRate), 2, kRate));
    for (const char* name : {"se", "bgm"}) {
        SCOPED_TRACE(name);
        hv::SoundChannel* c = Create("SE", name);
        ASSERT_NE(c, nullptr);
        const uint32_t promised = c->dataSize.load();
        // Claims ten times the real data, so the stream runs into the end of the source early. It
        // must then end the sound and put the true size back. The two names cover a WAV and an Ogg
        // source.
        c->dataSize.store(promised * 10);
        hv::SoundChannelPlay(c);
        EXPECT_LT(WaitEnded(c, 5000), 5000u);
        EXPECT_EQ(c->dataSize.load(), promised);
    }
}

TEST_F(ChannelTest, OggPlaysWhatLibvorbisfileDecodes) {
    const std::vector<int16_t> source = Tone(kRate, 2, kRate * 3 / 2);
    const std::vector<uint8_t> bytes = Ogg(source, 2, kRate);
    WriteFile("bgm.ogg", bytes);
    // Vorbis is lossy, so the output is compared with a separate decoding of the same bytes and
    // not with the source tone.
    const std::vector<int16_t> reference = DecodeOgg(bytes);
    ASSERT_EQ(reference.size(), source.size());
    hv::SoundChannel* c = Create("BGM", "bgm");
    ASSERT_NE(c, nullptr);
    PlayCaptured(c);
    WaitEnded(c);
    const std::vector<int16_t> out = host::AudioCaptureTake();
    // The last 150 frames fall within the final 50 ms, which the stream cuts.
    const size_t played = 66000 * 2;
    ASSERT_GE(out.size(), played);
    for (size_t i = 0; i < played; ++i) ASSERT_EQ(out[i], reference[i]) << "sample " << i;
}

TEST_F(ChannelTest, ChannelPausedDuringARestoreStaysPaused) {
    hv::SoundChannel* c = Create("SE", "se");
    ASSERT_NE(c, nullptr);
    hv::SetRunState(hv::kRunStateRestoring);
    ASSERT_EQ(hv::SoundChannelPlay(c), 1);
    ASSERT_EQ(hv::SoundChannelPause(c), 1);
    host::SleepMs(40);
    hv::SetRunState(hv::kRunStateRunning);
    // Long enough for a stream that ignored the pause to start once the restore is over.
    host::SleepMs(100);
    EXPECT_EQ(c->state.load(), hv::kSoundPaused);
    EXPECT_FALSE(host::SoundBufferIsPlaying(c->buffer));
    ASSERT_EQ(hv::SoundChannelResume(c), 1);
    // The full 400 ms after the resume show that none of the sound was used up while restoring or
    // paused.
    EXPECT_EQ(WaitEnded(c), 400u);
}

TEST_F(ChannelTest, DestroyWhilePlayingOrPausedJoinsTheThread) {
    for (int paused = 0; paused < 2; ++paused) {
        hv::SoundChannel* c = hv::SoundChannelCreate("SE", "se");
        ASSERT_NE(c, nullptr);
        hv::SoundChannelPlay(c);
        host::SleepMs(30);
        if (paused) hv::SoundChannelPause(c);
        // Destroy takes the pointer's address and clears it; given a null channel, as below, it
        // returns 0.
        EXPECT_EQ(hv::SoundChannelDestroy(&c), 1);
        EXPECT_EQ(c, nullptr);
    }
    hv::SoundChannel* none = nullptr;
    EXPECT_EQ(hv::SoundChannelDestroy(&none), 0);
}

}  // namespace
