/*
 * Adapts a save's job list to RunSideBySide's indexed calls.
 */
#include "save/save_jobs.h"

#include "core/side_jobs.h"

namespace hv {

int RunSaveJobs(const std::vector<SaveJob>& jobs, unsigned threads) {
    // An empty job counts as failed instead of throwing.
    return RunSideBySide(jobs.size(), threads, [&jobs](size_t i) { return jobs[i] && jobs[i](); }) ? 1 : 0;
}

}  // namespace hv
