// Drawing one frame in bands of rows on several threads. Every pixel of a sprite's row depends only on that row, so
// the bands, each drawing every node over its own rows in the list's order, build the frame one thread builds.
#pragma once

namespace hv {

// How many bands a frame is drawn in: 0 (the default) by the processors the process may use, at most twelve; 1 draws
// on the calling thread alone. For tests and benchmarks.
void SetFrameBands(int bands);
int FrameBands();

// Runs draw(band, n, user) for bands 1..n-1 on the pool's threads and band 0 on the caller, and returns once all have
// returned; n is `count`, or fewer when the pool has fewer threads to give (it leaves out its thread on the caller's
// processor). The pool's threads never wait through the host, so the caller stays counted as running.
using BandRoutine = void (*)(int band, int count, void* user);
void RunBands(int count, BandRoutine draw, void* user);

// Builds the span tables whose projections wait (SpriteTransformProjectDeferred), side by side on the bands' threads
// when there are many, and empties their list. Scene lock held.
void BuildWaitingEdgeTables();

}  // namespace hv
