// Independent jobs run side by side on a few plain threads, the caller among them. The jobs must not wait through
// the host; the caller waits for the others with a plain join and so stays counted as running: the jobs take no
// virtual time, however long they take.
#pragma once

#include <cstddef>
#include <functional>

namespace hv {

// Runs job(0) .. job(count - 1), in that order as threads come free, on up to `threads` threads (the caller's
// included; fewer when no more can be started, never more than the jobs). After a job returns false, those not yet
// begun are skipped. True when every job returned true.
bool RunSideBySide(size_t count, unsigned threads, const std::function<bool(size_t)>& job);

}  // namespace hv
