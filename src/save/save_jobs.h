// Independent jobs of one save (packing and writing files), run side by side (core/side_jobs.h): a save takes no
// virtual time, however long its files take to write.
#pragma once

#include <functional>
#include <vector>

namespace hv {

using SaveJob = std::function<bool()>;

// Runs every job, in list order as threads come free, on up to `threads` threads (the caller's included; fewer when
// no more can be started). After a job fails, those not yet begun are skipped. 1 when every job returned true.
int RunSaveJobs(const std::vector<SaveJob>& jobs, unsigned threads);

}  // namespace hv
