// Sound buffers: the ring, lock and unlock, notifications, refused values, and the mix on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/sound.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;

// Mixing by hand, with no clock pulling (the real clock's headless pacer would race the test).
class MixerByHand : public HostSync {
  protected:
    // No test in this class sleeps, so virtual time stands still and the explicit AudioMix calls
    // alone move a play cursor.
    bool UseVirtualClock() const override { return true; }
    void TearDown() override {
        // Buffers go before events, because a buffer's notifications may still point at those
        // events; both go before the base fixture tears down.
        for (SoundBuffer* b : made) SoundBufferRelease(b);
        for (Event* e : events) EventDestroy(e);
        HostSync::TearDown();
    }
    // Buffers made here are released in TearDown, so a test must not release one itself. A refused
    // creation returns null and is not recorded.
    SoundBuffer* Make(PcmFormat f, uint32_t bytes) {
        SoundBuffer* b = SoundBufferCreate(f, bytes);
        if (b) made.push_back(b);
        return b;
    }
    Event* NewEvent() {
        // Auto-reset and initially unset: a successful wait consumes the signal.
        events.push_back(EventCreate(false));
        return events.back();
    }
    // A poll with time-out 0 that also clears the event, so each true answer needs a new firing.
    // Several firings between two polls count as one.
    static bool Taken(Event* e) { return WaitOne(e, 0) == 0; }
    std::vector<SoundBuffer*> made;
    std::vector<Event*> events;
};

// For 16-bit buffers only, as it writes int16_t samples. A failed ASSERT here leaves just this
// helper, and the calling test goes on.
void FillConstant(SoundBuffer* b, int16_t value) {
    void *p1, *p2;
    uint32_t n1, n2;
    // The true flag, with offset and size 0, locks the whole ring. That region starts at 0 and
    // does not wrap, so the first part covers it and the second needs no filling.
    ASSERT_TRUE(SoundBufferLock(b, 0, 0, true, &p1, &n1, &p2, &n2));
    auto* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < n1 / 2; ++i) s[i] = value;
    ASSERT_TRUE(SoundBufferUnlock(b, p1, n1, p2, n2));
}

TEST_F(MixerByHand, RefusedFormatsAndValuesKeepTheOldOne) {
    // Three channels and 24-bit samples are refused. The third size fails because a stereo 16-bit
    // frame takes 4 bytes and 601 leaves a remainder of 1.
    EXPECT_EQ(SoundBufferCreate(PcmFormat{44100, 3, 16}, 600), nullptr);
    EXPECT_EQ(SoundBufferCreate(PcmFormat{44100, 2, 24}, 600), nullptr);
    EXPECT_EQ(SoundBufferCreate(PcmFormat{44100, 2, 16}, 601), nullptr);  // not whole frames
    SoundBuffer* b = Make(PcmFormat{22050, 2, 16}, 4000);
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* what;
        bool (*set)(SoundBuffer*, int32_t);
        int32_t (*get)(SoundBuffer*);
        // The good value is set first, then the bad one must be refused and the getter must still
        // report the good one. Several good values, such as -10000 and 200000, sit exactly on a
        // limit. A frequency of -5 becomes 4294967291 when cast to uint32_t, so it fails as too
        // high.
        int32_t good, bad;
    };
    const Case cases[] = {
        {"volume above 0", [](SoundBuffer* x, int32_t v) { return SoundBufferSetVolume(x, v); },
         [](SoundBuffer* x) { return SoundBufferVolume(x); }, -1000, 1},
        {"volume below -10000", [](SoundBuffer* x, int32_t v) { return SoundBufferSetVolume(x, v); },
         [](SoundBuffer* x) { return SoundBufferVolume(x); }, -10000, -10001},
        {"pan right of 10000", [](SoundBuffer* x, int32_t v) { return SoundBufferSetPan(x, v); },
         [](SoundBuffer* x) { return SoundBufferPan(x); }, 10000, 10001},
        {"pan left of -10000", [](SoundBuffer* x, int32_t v) { return SoundBufferSetPan(x, v); },
         [](SoundBuffer* x) { return SoundBufferPan(x); }, -500, -10001},
        {"frequency 4 Hz", [](SoundBuffer* x, int32_t v) { return SoundBufferSetFrequency(x, uint32_t(v)); },
         [](SoundBuffer* x) { return int32_t(SoundBufferFrequency(x)); }, 30000, 4},
        {"frequency negative", [](SoundBuffer* x, int32_t v) { return SoundBufferSetFrequency(x, uint32_t(v)); },
         [](SoundBuffer* x) { return int32_t(SoundBufferFrequency(x)); }, 100, -5},
        {"frequency above 200000", [](SoundBuffer* x, int32_t v) { return SoundBufferSetFrequency(x, uint32_t(v)); },
         [](SoundBuffer* x) { return int32_t(SoundBufferFrequency(x)); }, 200000, 200001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.set(b, c.good));
        EXPECT_FALSE(c.set(b, c.bad));
        EXPECT_EQ(c.get(b), c.good);
    }
    // Zero is accepted although 4 is refused: it stands for the rate given at creation and
    // replaces the 200000 left by the last case.
    EXPECT_TRUE(SoundBufferSetFrequency(b, 0));  // the format's own rate
    EXPECT_EQ(SoundBufferFrequency(b), 22050u);
}

TEST_F(MixerByHand, LockAtTheWrapGivesTwoPartsAndUnlockCommitsTheWholeRegion) {
    SoundBuffer* b = Make(PcmFormat{44100, 1, 16}, 1000);
    FillConstant(b, 7);
    void *p1, *p2;
    uint32_t n1, n2;
    // Offsets and sizes are in bytes. From 800 there are 200 bytes up to the end at 1000, and the
    // other 200 continue at offset 0.
    ASSERT_TRUE(SoundBufferLock(b, 800, 400, false, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    EXPECT_EQ(static_cast<int16_t*>(p2)[0], 7);  // the ring's content is handed out
    void *q1, *q2;
    uint32_t m1, m2;
    EXPECT_FALSE(SoundBufferLock(b, 0, 10, false, &q1, &m1, &q2, &m2));  // one lock at a time
    std::memset(p1, 0, n1);
    std::memset(p2, 0, n2);
    // Byte 800 is frame 400 of this mono 16-bit ring, where the mix below must show 1000.
    static_cast<int16_t*>(p1)[0] = 1000;
    // Only two bytes reported written; the zeros beyond take effect as well.
    ASSERT_TRUE(SoundBufferUnlock(b, p1, 2, p2, 0));
    ASSERT_TRUE(SoundBufferPlay(b, true));
    // Output is interleaved stereo, so out[2 * f] is the left sample of frame f. 500 frames are
    // exactly one round of the 1000-byte ring.
    std::vector<int16_t> out(500 * 2);
    AudioMix(out.data(), 500);
    EXPECT_EQ(out[0], 0);  // frames 0 .. 99: the second part, after the wrap
    EXPECT_EQ(out[2 * 99], 0);
    EXPECT_EQ(out[2 * 100], 7);
    EXPECT_EQ(out[2 * 399], 7);
    EXPECT_EQ(out[2 * 400], 1000);
    EXPECT_EQ(out[2 * 401], 0);
    EXPECT_EQ(out[2 * 499], 0);
    std::vector<int16_t> more(200 * 2);
    AudioMix(more.data(), 200);
    EXPECT_EQ(more[0], 0);  // round again
    EXPECT_EQ(more[2 * 100], 7);
}

TEST_F(MixerByHand, NotificationsFireAtEachCrossingAndOnPlayFromTheStart) {
    SoundBuffer* b = Make(PcmFormat{44100, 2, 16}, 4 * 1000);
    Event* at0 = NewEvent();
    Event* atHalf = NewEvent();
    Event* atStop = NewEvent();
    // Offsets are bytes: 2000 is frame 500 at 4 bytes a frame. kNotifyAtStop takes the place of an
    // offset.
    const SoundNotification notes[] = {{0, at0}, {2000, atHalf}, {kNotifyAtStop, atStop}};
    ASSERT_TRUE(SoundBufferSetNotifications(b, notes, 3));
    ASSERT_TRUE(SoundBufferPlay(b, true));
    EXPECT_FALSE(SoundBufferSetNotifications(b, notes, 3));  // only while stopped
    struct Step {
        uint32_t frames;
        bool zero, half;
        uint32_t position;
    };
    // Played from 0: offset 0 at once. Then half at frame 500, the wrap at 1000.
    EXPECT_TRUE(Taken(at0));
    // The steps stop one frame short of each crossing, then take it: 499 frames end at byte 1996,
    // one more reaches 2000. The last step covers 10000 bytes, two and a half rounds, so both
    // offsets are crossed repeatedly but each event is taken once.
    const Step steps[] = {
        {499, false, false, 1996}, {1, false, true, 2000},   {499, false, false, 3996},
        {1, true, false, 0},       {2500, true, true, 2000},
    };
    for (const Step& s : steps) {
        std::vector<int16_t> out(s.frames * 2);
        AudioMix(out.data(), s.frames);
        EXPECT_EQ(Taken(at0), s.zero) << s.frames;
        EXPECT_EQ(Taken(atHalf), s.half) << s.frames;
        EXPECT_EQ(SoundBufferPosition(b), s.position);
    }
    // A rewind to 0 while playing fires offset 0 at once; stop fires the stop notification and keeps the cursor.
    ASSERT_TRUE(SoundBufferSetPosition(b, 0));
    EXPECT_TRUE(Taken(at0));
    std::vector<int16_t> out(10 * 2);
    AudioMix(out.data(), 10);
    ASSERT_TRUE(SoundBufferStop(b));
    EXPECT_TRUE(Taken(atStop));
    // Stopping must not fire offset 0, which was already consumed after the rewind.
    EXPECT_FALSE(Taken(at0));
    EXPECT_EQ(SoundBufferPosition(b), 40u);
    ASSERT_TRUE(SoundBufferPlay(b, true));  // resumes at 40: nothing fires
    EXPECT_FALSE(Taken(at0));
    EXPECT_FALSE(Taken(atHalf));
}

TEST_F(MixerByHand, VolumePanAndFrequencyShapeTheMix) {
    struct Case {
        int32_t volume, pan;
        uint32_t hz;
        // Volume and pan are hundredths of a decibel, so the gain is 10^(v / 2000): -1000 gives
        // 0.316228 and -2000 gives 0.1. Positive pan attenuates the left side, negative pan the
        // right. The two add up: volume -1000 with pan -1000 leaves the right side at -2000, or
        // 0.1. At -10000 the side is expected silent.
        double left, right;  // gain on each side
        // The output runs at 44100 Hz, so a buffer at 88200 consumes 200 of its 4-byte frames for
        // 100 output frames, which is 800 bytes; at 22050 it consumes 50, or 200 bytes.
        uint32_t position;   // bytes after 100 output frames
    };
    const Case cases[] = {
        {0, 0, 0, 1.0, 1.0, 400},
        {-1000, 0, 0, 0.316228, 0.316228, 400},
        {-10000, 0, 0, 0.0, 0.0, 400},
        {0, 1000, 0, 0.316228, 1.0, 400},
        {0, -2000, 0, 1.0, 0.1, 400},
        {0, 10000, 0, 0.0, 1.0, 400},
        {-1000, -1000, 0, 0.316228, 0.1, 400},
        {0, 0, 88200, 1.0, 1.0, 800},
        {0, 0, 22050, 1.0, 1.0, 200},
    };
    for (const Case& c : cases) {
        // A new buffer for each case starts with its cursor at 0, and its 4410 frames are too long
        // to wrap within the 100 mixed.
        SoundBuffer* b = Make(PcmFormat{44100, 2, 16}, 4 * 4410);
        FillConstant(b, 10000);
        SoundBufferSetVolume(b, c.volume);
        SoundBufferSetPan(b, c.pan);
        SoundBufferSetFrequency(b, c.hz);
        SoundBufferPlay(b, true);
        std::vector<int16_t> out(100 * 2);
        AudioMix(out.data(), 100);
        // Left playing, this buffer would still be heard in the next case's mix.
        SoundBufferStop(b);
        EXPECT_NEAR(out[2 * 50], 10000 * c.left, 1.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[2 * 50 + 1], 10000 * c.right, 1.0) << c.volume << " " << c.pan;
        EXPECT_EQ(SoundBufferPosition(b), c.position);
    }
}

TEST_F(MixerByHand, EightBitMonoAndTheEndOfABufferThatDoesNotLoop) {
    SoundBuffer* b = Make(PcmFormat{44100, 1, 8}, 100);
    Event* atStop = NewEvent();
    const SoundNotification note{kNotifyAtStop, atStop};
    ASSERT_TRUE(SoundBufferSetNotifications(b, &note, 1));
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(SoundBufferLock(b, 0, 0, true, &p1, &n1, &p2, &n2));
    std::memset(p1, 0xC0, n1);  // 64 above the unsigned midpoint
    ASSERT_TRUE(SoundBufferUnlock(b, p1, n1, p2, n2));
    ASSERT_TRUE(SoundBufferPlay(b, false));
    // One byte is one frame here, so the buffer ends after 100 frames and the last 50 must be
    // silence. Mono data goes to both output sides.
    std::vector<int16_t> out(150 * 2);
    AudioMix(out.data(), 150);
    EXPECT_EQ(out[0], 64 * 256);
    EXPECT_EQ(out[1], 64 * 256);
    EXPECT_EQ(out[2 * 99], 64 * 256);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_FALSE(SoundBufferIsPlaying(b));
    // Reaching the end without looping counts as a stop and fires the stop notification, with no
    // call to SoundBufferStop.
    EXPECT_TRUE(Taken(atStop));
}

// On the virtual clock the headless back-end mixes as time passes, and a waiter on a notification wakes at the
// millisecond its crossing falls in.
TEST_F(HostSync, VirtualClockWakesANotificationWaiterAtItsCrossing) {
    SoundBuffer* b = SoundBufferCreate(PcmFormat{22050, 1, 16}, 2 * 4410);  // 200 ms
    ASSERT_NE(b, nullptr);
    FillConstant(b, 123);
    Event* at0 = EventCreate(false);
    Event* atHalf = EventCreate(false);
    // Byte 4410 is frame 2205, which at 22050 Hz is 100 ms into the buffer.
    const SoundNotification notes[] = {{0, at0}, {4410, atHalf}};
    ASSERT_TRUE(SoundBufferSetNotifications(b, notes, 2));
    // Capture starts before Play so that the first mixed frame is in it.
    AudioCaptureBegin();
    const uint32_t start = NowMs();
    ASSERT_TRUE(SoundBufferPlay(b, true));
    Waitable w[] = {Waitable::Of(at0), Waitable::Of(atHalf)};
    // Play from the start has already set at0, so this wait returns without time passing. The next
    // ones return at the half and at the wrap.
    EXPECT_EQ(WaitAny(w, 2, kInfinite), 0);
    EXPECT_EQ(NowMs() - start, 0u);
    EXPECT_EQ(WaitAny(w, 2, kInfinite), 1);
    EXPECT_EQ(NowMs() - start, 100u);
    EXPECT_EQ(WaitAny(w, 2, kInfinite), 0);
    EXPECT_EQ(NowMs() - start, 200u);
    SleepMs(7);
    SoundBufferStop(b);
    const std::vector<int16_t> mixed = AudioCaptureTake();
    // 200 ms of waiting plus 7 of sleep: 44100 * 207 / 1000 truncates to 9128 frames, with two
    // samples each.
    EXPECT_EQ(mixed.size(), 2u * (44100 * 207 / 1000));
    EXPECT_EQ(mixed[0], 123);
    EXPECT_EQ(mixed.back(), 123);
    // This test runs on the plain HostSync fixture, which does not track buffers or events, so it
    // releases its own, the buffer first.
    SoundBufferRelease(b);
    EventDestroy(at0);
    EventDestroy(atHalf);
}

}  // namespace

namespace {

// A notification nobody waits for is no deadline: a sleeper beside a playing buffer wakes on time.
TEST_F(HostSync, NotificationsNobodyWaitsForDoNotHoldTheClock) {
    host::SoundBuffer* b = host::SoundBufferCreate(host::PcmFormat{44100, 1, 16}, 2 * 441);  // 10 ms
    ASSERT_NE(b, nullptr);
    host::Event* e = host::EventCreate(false);
    const host::SoundNotification note{0, e};
    ASSERT_TRUE(host::SoundBufferSetNotifications(b, &note, 1));
    ASSERT_TRUE(host::SoundBufferPlay(b, true));
    const uint32_t start = host::NowMs();
    // The 10 ms buffer passes offset 0 about ten times during this sleep. No thread waits on the
    // event, so those crossings must not stop the clock from reaching 100 exactly.
    host::SleepMs(100);
    EXPECT_EQ(host::NowMs() - start, 100u);
    host::SoundBufferStop(b);
    host::SoundBufferRelease(b);
    host::EventDestroy(e);
}

}  // namespace
