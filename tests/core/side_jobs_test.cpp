// Jobs side by side: every job runs once, a failure skips those not yet begun, and more threads than jobs is fine.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/side_jobs.h"

namespace hv {
namespace {

TEST(SideJobs, EveryJobRunsOnceOnAnyNumberOfThreads) {
    for (unsigned threads : {0u, 1u, 3u, 64u}) {
        std::vector<std::atomic<int>> runs(100);
        EXPECT_TRUE(RunSideBySide(runs.size(), threads, [&](size_t i) {
            ++runs[i];
            return true;
        }));
        for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, job " << i;
    }
    EXPECT_TRUE(RunSideBySide(0, 4, [](size_t) { return false; }));
}

TEST(SideJobs, AFailureIsReportedAndSkipsTheJobsNotBegun) {
    std::atomic<size_t> begun{0};
    // On one thread the order is the list's: nothing after the failing job begins.
    EXPECT_FALSE(RunSideBySide(50, 1, [&](size_t i) {
        ++begun;
        return i != 9;
    }));
    EXPECT_EQ(begun.load(), 10u);
    EXPECT_FALSE(RunSideBySide(50, 4, [](size_t i) { return i != 49; }));
}

}  // namespace
}  // namespace hv
