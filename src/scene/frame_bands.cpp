#include "scene/frame_bands.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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
// every frame and end with the process. Each thread waits on a word of its own, woken only for the runs it takes part
// in. One caller runs the pool at a time (the thread holding the scene lock).
//
// With more than one processor to run on, there is one thread for each of them (up to kMaxBands), kept on its own
// processor, and a run leaves out the one on the caller's processor. Woken all at once, threads left free to move were
// often placed on a processor where another of the run's threads was already drawing, and waited there for
// milliseconds while a processor stood idle.
class BandPool {
  public:
    // Bands 1..count-1 on the pool, band 0 here; fewer when threads could not be started.
    void Run(int count, BandRoutine draw, void* user) {
        const int started = Ensure(count - 1);
        const int here = host::CurrentProcessor();
        Worker* taking[kMaxBands];
        int taken = 0;
        for (int i = 0; i < started && taken < count - 1; ++i) {
            if (workers_[i].processor >= 0 && workers_[i].processor == here) continue;
            taking[taken++] = &workers_[i];
        }
        count = taken + 1;
        pending_.store(taken, std::memory_order_relaxed);
        for (int k = 0; k < taken; ++k) {
            Worker& w = *taking[k];
            w.band = k + 1;
            w.count = count;
            w.draw = draw;
            w.user = user;
            w.turn.fetch_add(1, std::memory_order_release);
            w.turn.notify_one();
        }
        draw(0, count, user);
        for (int left = pending_.load(std::memory_order_acquire); left != 0;
             left = pending_.load(std::memory_order_acquire))
            pending_.wait(left, std::memory_order_acquire);
    }

  private:
    struct alignas(64) Worker {
        std::atomic<uint32_t> turn{0};  // advanced once for every run the thread takes part in
        int processor = -1;             // the one it is kept on, or -1
        int band = 0, count = 0;
        BandRoutine draw = nullptr;
        void* user = nullptr;
    };

    // Starts threads up to n (or one per processor); returns how many there are.
    int Ensure(int n) {
        if (processors_ < 0) {
            processors_ = host::UsableProcessorIds(processorIds_, kMaxBands);
            if (processors_ < 2) processors_ = 0;  // nothing to keep apart
        }
        const int want = std::min(std::max(n, processors_), kMaxBands);
        while (started_ < want) {
            Worker* w = &workers_[started_];
            w->processor = started_ < processors_ ? processorIds_[started_] : -1;
            try {
                std::thread([this, w] { Work(w); }).detach();
            } catch (...) {
                break;
            }
            ++started_;
        }
        return started_;
    }

    void Work(Worker* w) {
        // A thread the system would not keep in place still draws; the run only leaves it out needlessly.
        if (w->processor >= 0) host::PinCurrentThread(w->processor);
        uint32_t seen = 0;
        for (;;) {
            w->turn.wait(seen, std::memory_order_acquire);
            const uint32_t turn = w->turn.load(std::memory_order_acquire);
            if (turn == seen) continue;
            seen = turn;
            w->draw(w->band, w->count, w->user);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
        }
    }

    Worker workers_[kMaxBands];
    std::atomic<int> pending_{0};
    int started_ = 0, processors_ = -1;
    int processorIds_[kMaxBands] = {};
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
