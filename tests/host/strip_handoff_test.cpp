// The control bar's strip on its way to a back-end that draws it: a hand-off or a withdrawal wakes the main thread
// once, the back-end sees the latest strip with its place, and a change of the strip alone is shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host.h"
#include "host/video.h"
#include "sync_fixture.h"

namespace {

using namespace host;

struct SeenStrip {
    static inline int uploads = 0, shows = 0;
    static inline bool withPixels = false;
    static inline std::vector<uint8_t> first;  // the first row
    static inline int width = 0, height = 0, x = 0, y = 0;
    static void Upload(const detail::StripView& v) {
        ++uploads;
        withPixels = v.pixels != nullptr;
        first.assign(v.pixels, v.pixels + (v.pixels ? v.width * 3 : 0));
        width = v.width;
        height = v.height;
        x = v.x;
        y = v.y;
    }
    static void Show() { ++shows; }
};

class StripHandOff : public host_test::HostSync {
  protected:
    void SetUp() override {
        HostSync::SetUp();
        saved_ = MutableVideo();
        SeenStrip::uploads = SeenStrip::shows = 0;
    }
    void TearDown() override {
        MutableVideo() = saved_;
        HostSync::TearDown();
    }
    void UseDrawingBackEnd() {
        MutableVideo().uploadStrip = SeenStrip::Upload;
        MutableVideo().show = SeenStrip::Show;
    }
    // The kMsgFrame messages waiting in the main queue (the queue is emptied).
    static int FrameMessages() {
        int n = 0;
        MainMessage m;
        while (TakeMainMessage(&m, 0))
            if (m.kind == kMsgFrame) ++n;
        return n;
    }
    VideoBackEnd saved_;
};

std::vector<uint8_t> Strip(uint8_t value) { return std::vector<uint8_t>(4 * 2 * 3, value); }

TEST_F(StripHandOff, TheLatestStripReachesTheBackEndWithItsPlaceAndIsShownWithoutAFrame) {
    UseDrawingBackEnd();
    const std::vector<uint8_t> a = Strip(7), b = Strip(9);
    HandOffStrip(a.data(), 12, 4, 2, 170, 570);
    HandOffStrip(b.data(), 12, 4, 2, 171, 571);
    EXPECT_EQ(FrameMessages(), 1);  // one wake-up for both
    PresentPendingFrame();
    EXPECT_EQ(SeenStrip::uploads, 1);
    EXPECT_TRUE(SeenStrip::withPixels);
    EXPECT_EQ(SeenStrip::first, std::vector<uint8_t>(12, 9));
    EXPECT_EQ(SeenStrip::width, 4);
    EXPECT_EQ(SeenStrip::height, 2);
    EXPECT_EQ(SeenStrip::x, 171);
    EXPECT_EQ(SeenStrip::y, 571);
    EXPECT_GE(SeenStrip::shows, 1);
    const int shows = SeenStrip::shows;
    EXPECT_FALSE(PresentPendingFrame());  // nothing changed since
    EXPECT_EQ(SeenStrip::uploads, 1);
    EXPECT_EQ(SeenStrip::shows, shows);

    // Withdrawn: the back-end is told once, and the strip is gone for readers too.
    WithdrawStrip();
    WithdrawStrip();
    EXPECT_EQ(FrameMessages(), 1);
    PresentPendingFrame();
    EXPECT_EQ(SeenStrip::uploads, 2);
    EXPECT_FALSE(SeenStrip::withPixels);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    EXPECT_FALSE(LastPresentedStrip(&px, &w, &h));
}

TEST_F(StripHandOff, ABackEndWithoutAStripIsNotWokenAndReadersStillSeeIt) {
    const std::vector<uint8_t> a = Strip(5);
    HandOffStrip(a.data(), 12, 4, 2, 170, 570);
    EXPECT_EQ(FrameMessages(), 0);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(LastPresentedStrip(&px, &w, &h));
    EXPECT_EQ(px, a);
    EXPECT_FALSE(PresentPendingFrame());
}

}  // namespace
