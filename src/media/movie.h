// Movies: movies drawn into sprites (the movie object a movie node owns) and movies played in the window.
//
// A sprite movie's player decodes on its own thread and holds the newest frame; the movie node's slot converts it into
// the sprite's current image on the render thread, at most every 32 ms, so the decoder never writes into a surface
// that may have been replaced. Positions are media time in 100 ns units throughout.
#pragma once

#include <cstdint>

namespace hv {

struct MoviePlayer;
struct SceneNode;
struct Sprite;
struct Surface;

enum MovieState : int32_t {
    kMovieStopped = 0,
    kMovieRunning = 1,
    kMoviePaused = 256,
    kMovieSuspended = 4096,  // paused because a system script runs
};

struct MovieObject {
    SceneNode* owner;  // first word: the node that owns the movie
    int32_t state;
    int32_t loop;   // non-zero: back to the loop start at the end
    int32_t alpha;  // non-zero: the lower half of each frame is the alpha mask
    uint32_t lastConversion;
    int64_t duration;   // ms
    int64_t loopStart;  // 100 ns
    int64_t position;   // 100 ns, read back after every seek and update
    MoviePlayer* player;
    Sprite* sprite;
    uint64_t frameSerial;  // of the frame converted last
    int32_t converted;     // set by a conversion; the node's slot clears it
    int (*play)(MovieObject* movie);
    int (*stop)(MovieObject* movie);
    int (*pause)(MovieObject* movie);
    int (*resume)(MovieObject* movie);
    int (*seek)(MovieObject* movie, int64_t time);
    int32_t (*positionMs)(MovieObject* movie);
    int (*release)(MovieObject** movie);
};

// "file:" names stand for the rest; any other name goes behind the data path prefix. The movie starts running and
// its sprite shows the first frame (waited for up to 1000 ms). Null when the file cannot be played.
MovieObject* OpenMovieSprite(const char* name, int32_t loop, int32_t alpha);
int MovieObjPlay(MovieObject* movie);
int MovieObjStop(MovieObject* movie);
int MovieObjPause(MovieObject* movie);
int MovieObjResume(MovieObject* movie);
int MovieObjSeek(MovieObject* movie, int64_t time);
int32_t MovieObjPosition(MovieObject* movie);  // ms, read from the clock without pausing
int MovieObjRelease(MovieObject** movie);      // the sprite stays with its owner
// The movie pump: converts the held frame into `image` when one is due and handles the end of the stream.
int MovieObjUpdate(MovieObject* movie, Surface* image);
// Rows of 32-bit pixels (blue, green, red, alpha), top-down with `stride` bytes per row, into the image; with alpha
// the upper half gives the colours and the lower half the mask.
void ConvertFrameToSprite(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, bool alpha,
                          Surface* image);

// The movie node's slot and the scene's other movie routines (reached through the scene's link record).
int MovieFrameUpdate(SceneNode* node);
int MovieSuspendForSystemScript(MovieObject* movie);   // running: paused with state 4096
int MovieResumeAfterSystemScript(MovieObject* movie);  // state 4096 runs on
int MovieSeekMs(MovieObject* movie, int32_t ms);       // 1; moves only when ms lies within the movie
int32_t MovieRemainingMs(MovieObject* movie);          // duration - position, at least 0
int32_t MovieDurationMs(const MovieObject* movie);

// The movie part of a node's save record (state, position, the movie slot's routine code); 1, or 0 when it cannot be
// written or the saved part is damaged.
struct RecordWriter;
struct RecordReader;
int MovieRecordWrite(const SceneNode* node, RecordWriter* writer);
int MovieRecordRead(SceneNode* node, RecordReader* reader);

// Window movies. PlayMovieInWindow blocks until the movie has played to its end or was stopped (1), or could not be
// played (0); the caller has switched the window to its movie procedure and holds the scene lock. One at a time.
int PlayMovieInWindow(const char* name, int32_t stoppable);
int WindowMovieStop();
int WindowMoviePause();
int WindowMovieRun();
int WindowMovieState();
// On the main thread, from the movie window procedure: a click, a close request.
void AskStopMovie();
void AskQuitDuringMovie();
// Claims the window movie for one MoviePlay before it switches the window (0: one plays already); released after.
int WindowMovieClaim();
void WindowMovieUnclaim();

}  // namespace hv
