// The bands' pool: every band of a run is run once, band 0 on the caller, and the run returns only when all have.
#include "scene/frame_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Tally {
    std::atomic<int> calls{0}, mask{0}, count{-1}, mismatched{0}, zeroElsewhere{0};
    std::thread::id caller;
};

void Count(int band, int count, void* user) {
    auto* t = static_cast<Tally*>(user);
    int expected = -1;
    if (!t->count.compare_exchange_strong(expected, count) && expected != count) ++t->mismatched;
    if (band == 0 && std::this_thread::get_id() != t->caller) ++t->zeroElsewhere;
    t->mask.fetch_or(1 << band);
    ++t->calls;
}

// Counts past the processors too: the pool starts threads beyond its one per processor when asked for more bands.
TEST(FrameBandsTest, EveryBandOfARunRunsOnceWithBandZeroOnTheCaller) {
    for (int count : {2, 3, 5, 12}) {
        for (int run = 0; run < 200; ++run) {
            Tally t;
            t.caller = std::this_thread::get_id();
            hv::RunBands(count, Count, &t);
            const int n = t.count.load();
            ASSERT_GE(n, 1) << count;
            ASSERT_LE(n, count);
            EXPECT_EQ(t.calls.load(), n) << count << " run " << run;
            EXPECT_EQ(t.mask.load(), (1 << n) - 1) << count << " run " << run;
            EXPECT_EQ(t.mismatched.load(), 0);
            EXPECT_EQ(t.zeroElsewhere.load(), 0);
        }
    }
}

}  // namespace
