#include "scene/frame_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/host.h"
#include "render/sprite_geometry.h"

namespace hv {
namespace {

constexpr int kMaxBands = 12;

std::atomic<int> g_bandsSetting{0};

int ProcessorBands() {
    static const int bands = std::clamp(host::UsableProcessors(), 1, kMaxBands);
    return bands;
}

// Threads started once and kept waiting for the next frame; the pool is never destroyed, so its threads outlive
// every frame and end with the process.
class BandPool {
  public:
    // Bands 1..count-1 on the pool, band 0 here; fewer when threads could not be started.
    void Run(int count, BandRoutine draw, void* user) {
        count = std::min(count, Ensure(count - 1) + 1);
        if (count > 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            draw_ = draw;
            user_ = user;
            count_ = count;
            pending_ = count - 1;
            ++generation_;
        }
        if (count > 1) wake_.notify_all();
        draw(0, count, user);
        if (count > 1) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
        }
    }

  private:
    // Starts threads up to n; returns how many there are.
    int Ensure(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (started_ < n) {
            try {
                std::thread([this, band = started_ + 1] { Work(band); }).detach();
            } catch (...) {
                break;
            }
            ++started_;
        }
        return started_;
    }

    void Work(int band) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (band >= count_) continue;
            const BandRoutine draw = draw_;
            void* user = user_;
            const int count = count_;
            lock.unlock();
            draw(band, count, user);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    int pending_ = 0, count_ = 0, started_ = 0;
    BandRoutine draw_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace

void SetFrameBands(int bands) { g_bandsSetting.store(std::clamp(bands, 0, kMaxBands)); }

int FrameBands() {
    const int set = g_bandsSetting.load();
    return set > 0 ? set : ProcessorBands();
}

void RunBands(int count, BandRoutine draw, void* user) {
    if (count <= 1) {
        draw(0, 1, user);
        return;
    }
    static BandPool* const pool = new BandPool;
    pool->Run(count, draw, user);
}

namespace {

// Places of the list handed out a few at a time, so a thread that wakes late takes fewer.
struct TableWork {
    std::atomic<size_t> next{0};
    size_t count = 0;
};

constexpr size_t kTablesPerTake = 8;
constexpr size_t kTablesInBands = 64;

void BuildTables(int /*band*/, int /*count*/, void* user) {
    auto* work = static_cast<TableWork*>(user);
    for (;;) {
        const size_t first = work->next.fetch_add(kTablesPerTake, std::memory_order_relaxed);
        if (first >= work->count) return;
        const size_t limit = std::min(work->count, first + kTablesPerTake);
        for (size_t i = first; i < limit; ++i) BuildDeferredEdgeTable(i);
    }
}

}  // namespace

void BuildWaitingEdgeTables() {
    TableWork work;
    work.count = DeferredEdgeTableCount();
    if (work.count == 0) return;
    if (work.count >= kTablesInBands) {
        RunBands(FrameBands(), BuildTables, &work);
    } else {
        BuildTables(0, 1, &work);
    }
    ClearDeferredEdgeTables();
}

}  // namespace hv
