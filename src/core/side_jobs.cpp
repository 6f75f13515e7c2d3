/*
 * Shares the job indices among the caller and its helper threads through one atomic counter, so no
 * index is handed out twice, and one failure flag stops all of them from taking more.
 */
#include "core/side_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace hv {

bool RunSideBySide(size_t count, unsigned threads, const std::function<bool(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const size_t i = next.fetch_add(1);
            if (i >= count) break;
            if (!job(i)) failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> helpers;
    const size_t wanted = std::min<size_t>(std::max(threads, 1u), count);
    // Counting from 1 leaves a place for the caller: 4 threads and 3 jobs start two helpers.
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // the threads already running share the jobs
        }
    }
    work();
    for (std::thread& h : helpers) h.join();
    return !failed.load();
}

}  // namespace hv
