#include "save/save_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace hv {

int RunSaveJobs(const std::vector<SaveJob>& jobs, unsigned threads) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) break;
            if (!jobs[i] || !jobs[i]()) failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> helpers;
    const size_t wanted = std::min<size_t>(std::max(threads, 1u), jobs.size());
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // the threads already running share the jobs
        }
    }
    work();
    for (std::thread& h : helpers) h.join();
    return failed.load() ? 0 : 1;
}

}  // namespace hv
