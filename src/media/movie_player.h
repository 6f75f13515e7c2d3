// The movie player: a reader driven by a decoding thread of its own against the movie clock (the host's clock, so
// the headless virtual clock times every frame exactly). The thread decodes ahead, waits for each frame's time,
// scales it into a spare buffer and swaps it in as the held frame under a short lock, so whoever takes the held frame
// (the render thread) never waits for decoding or scaling. Late frames are dropped. With sound, the sound plays
// through a mixer buffer of its own at full level.
//
// Control (run, pause, stop, seek) may come from any thread; the thread carries it out. The clock stands still while
// the player is paused or stopped, and at the end of the stream.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace hv {

struct MoviePlayer;

struct MoviePlayerOptions {
    int32_t outWidth = 0;  // 0: the movie's own size
    int32_t outHeight = 0;
    bool withAudio = false;
    bool present = false;  // hand every frame to the window's mailbox as it falls due (window movies)
};

enum MovieEnd : int { kMovieEndNone = 0, kMovieEndComplete = 1, kMovieEndError = 2 };

// Opens `path` through FileOpenResource. The player starts paused at 0 and shows its first frame as soon as it is
// decoded (the frame event is set then). Null when the file is missing, refused or not a movie.
MoviePlayer* MoviePlayerOpen(const char* path, const MoviePlayerOptions& options);
void MoviePlayerClose(MoviePlayer* player);

int32_t MoviePlayerWidth(const MoviePlayer* player);  // of the held frames
int32_t MoviePlayerHeight(const MoviePlayer* player);
int64_t MoviePlayerDuration(const MoviePlayer* player);  // 100 ns

void MoviePlayerRun(MoviePlayer* player);
void MoviePlayerPause(MoviePlayer* player);  // the clock stops where it is
// Moves the clock to `time` (100 ns) and shows the frame that falls there; the run state is kept.
void MoviePlayerSeek(MoviePlayer* player, int64_t time);
int64_t MoviePlayerPosition(const MoviePlayer* player);  // the clock, never beyond the end

// Manual reset; set whenever a new frame is held.
host::Event* MoviePlayerFrameEvent(MoviePlayer* player);
// Set when the stream has ended (played to its end, or broken); cleared by a seek.
host::Event* MoviePlayerEndEvent(MoviePlayer* player);
int MoviePlayerEndKind(const MoviePlayer* player);

// When a frame newer than *serial is held: calls `use` with its rows under the player's lock, stores its serial and
// returns 1; else 0.
using MovieFrameUse = void (*)(void* context, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height);
int MoviePlayerTakeFrame(MoviePlayer* player, uint64_t* serial, MovieFrameUse use, void* context);

// Counts: frames held, frames decoded but dropped as late.
uint64_t MoviePlayerFramesShown(const MoviePlayer* player);
uint64_t MoviePlayerFramesDropped(const MoviePlayer* player);

}  // namespace hv
