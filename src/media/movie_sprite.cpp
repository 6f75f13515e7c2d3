// Movies in sprites: the movie object over a player, its seven routines, the pump the movie node's slot runs on the
// render thread, and the conversion of a held frame into the sprite's image.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "media/movie.h"
#include "media/movie_player.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

// Player times are in 100 ns units and 10,000 of them make one millisecond. The player and
// MovieObjSeek take such units, while MovieSeekMs, the duration field and the returned positions
// are in milliseconds.
constexpr int64_t kTicksPerMs = 10000;
constexpr uint32_t kConversionPeriodMs = 32;
constexpr uint32_t kFirstFrameWaitMs = 1000;

// Carries the target image and the layout through the player's untyped context pointer. ConvertNow
// keeps it on its stack, so it is valid only until MoviePlayerTakeFrame returns.
struct Conversion {
    Surface* image;
    bool alpha;
};

void ConvertHeld(void* context, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    auto* c = static_cast<Conversion*>(context);
    ConvertFrameToSprite(pixels, stride, width, height, c->alpha, c->image);
}

// Converts the held frame when there is a new one; 1 when it did.
int ConvertNow(MovieObject* m, Surface* image) {
    if (!image || !m->player) return 0;
    Conversion c{image, m->alpha != 0};
    if (!MoviePlayerTakeFrame(m->player, &m->frameSerial, ConvertHeld, &c)) return 0;
    // Stamped only after a successful take, so when no new frame was there the next update tries
    // again at once instead of waiting out another period.
    m->lastConversion = host::NowMs();
    // Stays set until MovieFrameUpdate clears it and invalidates the node; this is how a
    // conversion reaches the screen.
    m->converted = 1;
    return 1;
}

void InstallRoutines(MovieObject* m) {
    m->play = MovieObjPlay;
    m->stop = MovieObjStop;
    m->pause = MovieObjPause;
    m->resume = MovieObjResume;
    m->seek = MovieObjSeek;
    m->positionMs = MovieObjPosition;
    m->release = MovieObjRelease;
}

// Ends the first-frame wait early. While runState is still 0, only quitting counts, so a movie
// opened that early still gets its full wait.
bool QuitOrNotRunning() { return EngineQuitting() || (g_engine.runState != 0 && !EngineRunning()); }

}  // namespace

void ConvertFrameToSprite(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, bool alpha,
                          Surface* image) {
    if (!pixels || !image || !image->rows || width <= 0 || height <= 0) return;
    // With alpha the frame holds two pictures stacked, so only half its rows are output. Both
    // sizes are also cut to the image's buffer, so a larger frame is cropped, not scaled.
    const int32_t outHeight = std::min(alpha ? height / 2 : height, image->bufferHeight);
    const int32_t w = std::min(width, image->bufferWidth);
    if (!alpha) {
        for (int32_t y = 0; y < outHeight; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
            uint32_t* dst = image->rows[y];
            for (int32_t x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
        }
        return;
    }
    // Colours from the upper half, the mask from the lower; an odd height leaves out the top row.
    const int32_t h = height / 2;
    // For a height of 101, h is 50 and skip is 1: colours come from rows 1 to 50 and the mask from
    // rows 51 to 100.
    const int32_t skip = height - 2 * h;
    // The paired loop covers whole groups of 16 columns and the single-pixel loop takes the rest:
    // a width of 100 gives 96 and then 4.
    const int32_t groups = w / 16 * 16;
    for (int32_t y = 0; y < outHeight; ++y) {
        const uint8_t* colour = pixels + size_t(y + skip) * size_t(stride);
        const uint8_t* mask = pixels + size_t(h + y + skip) * size_t(stride);
        uint32_t* dst = image->rows[y];
        int32_t x = 0;
        for (; x < groups; x += 2) {
            const uint8_t* m0 = mask + size_t(x) * 4;
            const uint8_t* m1 = m0 + 4;
            uint32_t c0, c1;
            std::memcpy(&c0, colour + size_t(x) * 4, 4);
            std::memcpy(&c1, colour + size_t(x) * 4 + 4, 4);
            if ((m0[0] | m0[1] | m0[2] | m1[0]) == 0) {
                dst[x] = dst[x + 1] = 0;
                continue;
            }
            // The mask byte becomes the top byte, the alpha; the colour bytes are kept as they
            // are, not multiplied by it.
            dst[x] = (c0 & 0xFFFFFFu) | uint32_t(m0[1]) << 24;
            dst[x + 1] = (c1 & 0xFFFFFFu) | uint32_t(m1[2]) << 24;
        }
        for (; x < w; ++x) {
            uint32_t c;
            std::memcpy(&c, colour + size_t(x) * 4, 4);
            dst[x] = (c & 0xFFFFFFu) | uint32_t(mask[size_t(x) * 4 + 1]) << 24;
        }
    }
}

MovieObject* OpenMovieSprite(const char* name, int32_t loop, int32_t alpha) {
    if (!name || !*name) return nullptr;
    // A name starting with "file:" is used as the path after those five characters; other names
    // get the data path prefix in front.
    const std::string path =
        std::strncmp(name, "file:", 5) == 0 ? std::string(name + 5) : std::string(g_settings.dataPathPrefix) + name;
    MoviePlayer* player = MoviePlayerOpen(path.c_str(), MoviePlayerOptions{});
    if (!player) return nullptr;
    const int32_t width = MoviePlayerWidth(player);
    // A 640 x 960 frame with alpha gives a 640 x 480 sprite. A height that halves to 0 creates no
    // sprite, and opening fails below.
    const int32_t height = alpha ? MoviePlayerHeight(player) >> 1 : MoviePlayerHeight(player);
    Sprite* sprite = height > 0 ? SpriteNewSurface(width, height, 0, 255) : nullptr;
    auto* m = sprite ? new (std::nothrow) MovieObject{} : nullptr;
    // Covers both a missing sprite and a failed allocation. Nothing owns the player or the sprite
    // yet, so both are given back here.
    if (!m) {
        if (sprite) sprite->destroy(&sprite);
        MoviePlayerClose(player);
        return nullptr;
    }
    sprite->image->kind = alpha ? kSurfaceKindMovieFrameAlpha : kSurfaceKindMovieFrame;
    // Only the movie's own columns are drawn; the row padding stays transparent black.
    sprite->image->imageWidth = width;
    m->player = player;
    m->sprite = sprite;
    m->loop = loop;
    m->alpha = alpha;
    m->duration = MoviePlayerDuration(player) / kTicksPerMs;
    InstallRoutines(m);
    m->state = kMovieRunning;
    MoviePlayerRun(player);
    // The sprite shows the first frame from the start.
    host::Waitable frame = host::Waitable::Of(MoviePlayerFrameEvent(player));
    host::WaitOptions options;
    options.predicate = QuitOrNotRunning;
    // Result 0 means the frame event fired. After a timeout or an early end the movie is returned
    // all the same, and later updates bring its first picture.
    if (host::WaitAny(&frame, 1, kFirstFrameWaitMs, options) == 0) MovieObjUpdate(m, sprite->image);
    return m;
}

int MovieObjUpdate(MovieObject* m, Surface* image) {
    if (!m || !m->player) return 0;
    m->position = MoviePlayerPosition(m->player);
    const uint32_t now = host::NowMs();
    // Limits conversions to about 31 a second, whatever the rate of calls. Position 0 skips the
    // limit, so the opening picture is not held back.
    if (m->position == 0 || now - m->lastConversion >= kConversionPeriodMs) ConvertNow(m, image);
    const int end = MoviePlayerEndKind(m->player);
    // Only a running movie reacts to its end. With loop set, a complete end jumps to loopStart and
    // the state stays running; other ends stop it even when looping. Unlike MovieObjStop, this
    // stop does not rewind.
    if (end != kMovieEndNone && m->state == kMovieRunning) {
        if (end == kMovieEndComplete && m->loop) {
            MoviePlayerSeek(m->player, m->loopStart);
            m->position = MoviePlayerPosition(m->player);
        } else {
            MoviePlayerPause(m->player);
            m->state = kMovieStopped;
        }
    }
    return 1;
}

int MovieObjPlay(MovieObject* m) {
    if (!m || !m->player) return 0;
    MovieObjStop(m);
    // Needed although MovieObjStop also rewinds: that returns early for a movie already stopped,
    // which may still stand at its end.
    MoviePlayerSeek(m->player, 0);
    MoviePlayerRun(m->player);
    m->position = 0;
    m->state = kMovieRunning;
    return 1;
}

int MovieObjStop(MovieObject* m) {
    if (!m || !m->player) return 0;
    if (m->state == kMovieStopped) return 1;
    MoviePlayerPause(m->player);
    MoviePlayerSeek(m->player, 0);
    m->position = 0;
    m->state = kMovieStopped;
    return 1;
}

// Refuses unless the movie is running. MovieSuspendForSystemScript relies on this, so a movie that
// was already paused is not marked suspended and later resumed by mistake.
int MovieObjPause(MovieObject* m) {
    if (!m || !m->player || m->state != kMovieRunning) return 0;
    MoviePlayerPause(m->player);
    m->state = kMoviePaused;
    return 1;
}

int MovieObjResume(MovieObject* m) {
    if (!m || !m->player || (m->state != kMoviePaused && m->state != kMovieSuspended)) return 0;
    MoviePlayerRun(m->player);
    m->state = kMovieRunning;
    return 1;
}

int MovieObjSeek(MovieObject* m, int64_t time) {
    if (!m || !m->player) return 0;
    MoviePlayerSeek(m->player, time);
    // Read back from the player instead of copying the requested time, so the field shows where
    // the player says it is. The state is unchanged.
    m->position = MoviePlayerPosition(m->player);
    return 1;
}

// Stores the full position and returns it in whole milliseconds, rounded down: 12,345,678 units
// give 1234.
int32_t MovieObjPosition(MovieObject* m) {
    if (!m || !m->player) return 0;
    m->position = MoviePlayerPosition(m->player);
    return static_cast<int32_t>(m->position / kTicksPerMs);
}

// Closes the player before freeing the object and clears the caller's pointer, so a second call
// returns 0. The sprite is not destroyed here.
int MovieObjRelease(MovieObject** slot) {
    if (!slot || !*slot) return 0;
    MovieObject* m = *slot;
    MoviePlayerClose(m->player);
    delete m;
    *slot = nullptr;
    return 1;
}

int MovieFrameUpdate(SceneNode* node) {
    MovieObject* m = node->movie;
    if (!m) {
        node->movieSlot = NodeStateIdle;
        return 0;
    }
    // Without a sprite nothing is converted, but position and end handling still go on.
    MovieObjUpdate(m, node->sprite ? node->sprite->image : nullptr);
    // Going idle comes before the converted check, so a stopped movie leaves the slot even without
    // a new picture, and a last converted one is still shown.
    if (m->state == kMovieStopped) node->movieSlot = NodeStateIdle;
    if (!m->converted) return 0;
    m->converted = 0;
    InvalidateNode(node);
    return 1;
}

int MovieSuspendForSystemScript(MovieObject* m) {
    if (!MovieObjPause(m)) return 0;
    m->state = kMovieSuspended;
    return 1;
}

// Acts only on the suspended state, so a movie paused by other means stays paused.
int MovieResumeAfterSystemScript(MovieObject* m) {
    if (!m || m->state != kMovieSuspended) return 0;
    return MovieObjResume(m);
}

int MovieSeekMs(MovieObject* m, int32_t ms) {
    if (!m) return 0;
    // A time outside the movie is ignored, yet the call still returns 1: with a duration of 5000,
    // 4999 seeks and 5000 does not. A duration of 0 ignores every seek.
    if (ms >= 0 && m->duration > ms) MovieObjSeek(m, int64_t(ms) * kTicksPerMs);
    return 1;
}

int32_t MovieRemainingMs(MovieObject* m) {
    if (!m) return 0;
    // Held at 0 when the position passes the duration, as with 5010 of 5000, or when the duration
    // is 0.
    return static_cast<int32_t>(std::max<int64_t>(0, m->duration - MovieObjPosition(m)));
}

int32_t MovieDurationMs(const MovieObject* m) { return m ? static_cast<int32_t>(m->duration) : 0; }

}  // namespace hv
