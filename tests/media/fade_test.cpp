// Fades on the virtual clock: exact values at chosen times along the curve, freezing while paused, the value texts,
// and setters that meet a running fade.
#include "core/engine_state.h"
#include "core/variables.h"
#include "scene/easing.h"
#include "sound_fixtures.h"

namespace {

using namespace hv::test;

class FadeTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("long.wav", Wav16(Tone(44100, 2, 44100 * 3), 2, 44100));
        c = Create("BGM", "long");
        ASSERT_NE(c, nullptr);
        c->playCount.store(-1);
        ASSERT_EQ(hv::SoundChannelPlay(c), 1);
        host::SleepMs(10);
    }
    // The curve's offset after `index` steps of a change of `count` steps and amplitude `amplitude`.
    static int32_t Offset(hv::EaseBuilder build, uint32_t count, int32_t amplitude, uint32_t index) {
        hv::EasingTable* t = nullptr;
        EXPECT_EQ(build(&t, count, amplitude), 1);
        const int32_t v = t->At(index);
        hv::EaseTableFree(&t);
        return v;
    }
    // Sleeps until `ms` after `start`.
    static void At(uint32_t start, uint32_t ms) { host::SleepMs(start + ms - host::NowMs()); }
    hv::SoundChannel* c = nullptr;
};

// The fade applies a value, then adds the time since its last poll, then waits 50 ms: the value applied at poll n
// (n x 50 ms after the start) takes the step index of the time up to poll n - 1, 3.125 frames of 16 ms per poll.
uint32_t IndexAtPoll(uint32_t n) { return n == 0 ? 0 : (n - 1) * 50 * 65536 / 16 >> 16; }

TEST_F(FadeTest, VolumeFadeWalksItsCurveAndStopsTheChannelAtZero) {
    const uint32_t start = host::NowMs();
    ASSERT_EQ(hv::SoundChannelSetVolume("0", c, 1000, "NULL"), 1);
    ASSERT_NE(c->volumeFade.thread, nullptr);
    EXPECT_EQ(c->volumeFade.stepCount, 60);
    for (uint32_t n = 0; n <= 20; ++n) {
        At(start, 25 + 50 * n);
        const int32_t expected = 1000 - Offset(hv::EaseLinear, 60, 1000, IndexAtPoll(n));
        ASSERT_EQ(c->volume.load(), expected) << "after " << n << " polls";
        ASSERT_EQ(host::SoundBufferVolume(c->buffer), hv::SoundDeviceVolume(c));
    }
    // Poll 21 finds 62.5 frames passed: the target, and the channel stops.
    At(start, 1051);
    EXPECT_EQ(c->volume.load(), 0);
    EXPECT_EQ(c->volumeFade.done.load(), 1);
    EXPECT_EQ(c->state.load(), hv::kSoundEnded);
}

TEST_F(FadeTest, PanAndFrequencyFadesEndOnTheirTargets) {
    const uint32_t start = host::NowMs();
    ASSERT_EQ(hv::SoundChannelSetPan("100", c, 500, "NULL"), 1);
    At(start, 25 + 50 * 5);
    EXPECT_EQ(host::SoundBufferPan(c->buffer), Offset(hv::EaseLinear, 30, 1000, IndexAtPoll(5)));
    At(start, 551);
    EXPECT_EQ(host::SoundBufferPan(c->buffer), 1000);
    EXPECT_EQ(c->pan.load(), 1000);
    // A fade towards 0 Hz aims at 4 Hz, which the buffer refuses: it keeps the last rate it took.
    const uint32_t second = host::NowMs();
    ASSERT_EQ(hv::SoundChannelSetFrequency("0", c, 300, "NULL"), 1);
    EXPECT_EQ(c->frequencyFade.target, 4);
    At(second, 360);
    EXPECT_EQ(c->frequencyFade.done.load(), 1);
    const uint32_t hz = host::SoundBufferFrequency(c->buffer);
    EXPECT_GE(hz, host::kFrequencyMin);
    EXPECT_LT(hz, 44100u * 3 / 10);
    // The same set at once hands 0 to the buffer: the format's own rate.
    ASSERT_EQ(hv::SoundChannelSetFrequency("0", c, 0, ""), 1);
    EXPECT_EQ(host::SoundBufferFrequency(c->buffer), 44100u);
    // Device units straight through, as a restored fade needs them.
    ASSERT_EQ(hv::SoundChannelPanTo(c, -3000, 0, ""), 1);
    EXPECT_EQ(host::SoundBufferPan(c->buffer), -3000);
    ASSERT_EQ(hv::SoundChannelFrequencyTo(c, 22050, 0, ""), 1);
    EXPECT_EQ(host::SoundBufferFrequency(c->buffer), 22050u);
}

TEST_F(FadeTest, FadeFreezesWhileThePauseLastsAndGoesOnAfter) {
    const uint32_t start = host::NowMs();
    ASSERT_EQ(hv::SoundChannelSetVolume("200", c, 1000, "NULL"), 1);
    At(start, 210);
    ASSERT_EQ(hv::SoundChannelPause(c), 1);
    const int32_t frozen = c->volume.load();
    host::SleepMs(300);
    EXPECT_EQ(c->volume.load(), frozen);
    EXPECT_EQ(c->volumeFade.done.load(), 0);
    const uint32_t resumed = host::NowMs();
    ASSERT_EQ(hv::SoundChannelResume(c), 1);
    At(resumed, 1000);
    EXPECT_EQ(c->volume.load(), 200);
    EXPECT_EQ(c->state.load(), hv::kSoundPlaying);
}

TEST_F(FadeTest, SetterOnAPausedChannelStopsItsRunningFade) {
    ASSERT_EQ(hv::SoundChannelSetVolume("200", c, 2000, ""), 1);
    host::SleepMs(100);
    ASSERT_EQ(hv::SoundChannelPause(c), 1);
    host::SleepMs(100);
    // The fade thread waits on the pause; the setter must not wait for the resume.
    ASSERT_EQ(hv::SoundChannelSetVolume("500", c, 0, ""), 1);
    EXPECT_EQ(c->volume.load(), 500);
    EXPECT_EQ(c->volumeFade.thread, nullptr);
    EXPECT_EQ(c->state.load(), hv::kSoundPaused);
}

TEST_F(FadeTest, FinishedFadeIsFreedOnceByTheStreamThreadOrTheNextSetter) {
    ASSERT_EQ(hv::SoundChannelSetVolume("500", c, 100, ""), 1);
    host::SleepMs(200);
    EXPECT_EQ(c->volumeFade.done.load(), 1);
    host::SleepMs(600);  // a refill passes
    EXPECT_EQ(c->volumeFade.done.load(), 0);
    EXPECT_EQ(c->volumeFade.table, nullptr);
    ASSERT_EQ(hv::SoundChannelSetVolume("800", c, 100, ""), 1);
    host::SleepMs(150);
    ASSERT_EQ(hv::SoundChannelSetVolume("900", c, 0, ""), 1);
    EXPECT_EQ(c->volumeFade.table, nullptr);
    EXPECT_EQ(c->volume.load(), 900);
}

TEST_F(FadeTest, ValueTexts) {
    hv::VarSetNumber(hv::VarGetOrCreate("#half"), 1.5);
    struct Case {
        const char* what;
        int (*set)(const char*, hv::SoundChannel*, int32_t, const char*);
        const char* text;
        int32_t (*read)(hv::SoundChannel*);
        int32_t expected;
    };
    auto volume = [](hv::SoundChannel* ch) { return ch->volume.load(); };
    auto pan = [](hv::SoundChannel* ch) { return host::SoundBufferPan(ch->buffer); };
    auto hz = [](hv::SoundChannel* ch) { return int32_t(host::SoundBufferFrequency(ch->buffer)); };
    const Case cases[] = {
        {"volume 1500 is clamped", hv::SoundChannelSetVolume, "1500", volume, 1000},
        {"volume 500", hv::SoundChannelSetVolume, "500", volume, 500},
        {"volume relative", hv::SoundChannelSetVolume, "@-100", volume, 400},
        {"volume relative to a missing variable", hv::SoundChannelSetVolume, "@#missing", volume, 400},
        {"pan 100", hv::SoundChannelSetPan, "100", pan, 1000},
        {"pan relative to a variable of 1.5", hv::SoundChannelSetPan, "@#half", pan, 1015},
        {"pan relative 1.5 reads 1", hv::SoundChannelSetPan, "@1.5", pan, 1025},
        {"pan clamped", hv::SoundChannelSetPan, "-5000", pan, -10000},
        {"frequency 500 per mille", hv::SoundChannelSetFrequency, "500", hz, 22050},
        {"frequency relative", hv::SoundChannelSetFrequency, "@100", hz, 22050 + 4410},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.set(k.text, c, 0, ""), 1) << k.what;
        EXPECT_EQ(k.read(c), k.expected) << k.what;
    }
    // No change with a time starts no fade; a relative fall below 0 is 0 and stops the channel.
    ASSERT_EQ(hv::SoundChannelSetVolume("@0", c, 500, ""), 1);
    EXPECT_EQ(c->volumeFade.thread, nullptr);
    EXPECT_EQ(hv::SoundChannelSetVolume("@-2000", c, 0, ""), 1);
    EXPECT_EQ(c->volume.load(), 0);
    EXPECT_EQ(c->state.load(), hv::kSoundEnded);
    EXPECT_EQ(hv::SoundChannelSetVolume("1", nullptr, 0, ""), 0);
}

}  // namespace

namespace {

// Destroying a channel whose fades still run ends them first: nothing is left touching the freed channel.
TEST_F(SoundTest, DestroyStopsTheRunningFades) {
    WriteFile("long.wav", Wav16(Tone(44100, 2, 44100 * 3), 2, 44100));
    hv::SoundChannel* c = hv::SoundChannelCreate("BGM", "long");
    ASSERT_NE(c, nullptr);
    hv::SoundChannelPlay(c);
    ASSERT_EQ(hv::SoundChannelSetVolume("0", c, 2000, ""), 1);
    ASSERT_EQ(hv::SoundChannelSetPan("50", c, 2000, ""), 1);
    ASSERT_EQ(hv::SoundChannelSetFrequency("500", c, 2000, ""), 1);
    host::SleepMs(120);
    hv::SoundChannelPause(c);
    host::SleepMs(30);
    EXPECT_EQ(hv::SoundChannelDestroy(&c), 1);
    EXPECT_EQ(c, nullptr);
    host::SleepMs(200);
}

}  // namespace
