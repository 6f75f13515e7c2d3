// Movie commands: a movie node drawn into the scene, and a movie played over the whole window.
#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "media/movie.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

// TRUE 1, FALSE 0, anything else (none included) -1.
int32_t FlagWord(const char* word) {
    if (word && MatchWordNoCase(word, "TRUE")) return 1;
    if (word && MatchWordNoCase(word, "FALSE")) return 0;
    return -1;
}

}  // namespace

void CmdCreateMovie(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    MovieObject* movie = OpenMovieSprite(Arg(args, 6), FlagWord(Arg(args, 4)), FlagWord(Arg(args, 5)));
    if (!movie) return;
    // The creator destroys the movie and its sprite itself when it refuses the node.
    SceneCreateMovie(args.statement.c_str(), context->layerId, block->scope, path, movie, movie->sprite,
                     ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3));
}

void CmdMoviePlay(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const char* file = Arg(args, 0);
    if (!file || !*file) return;
    // A second MoviePlay while one plays is refused before it touches the window's mode.
    if (!WindowMovieClaim()) return;
    if (IsMenuAllowed()) SetSkipMode(0);
    if (!g_cursor.shown.load()) SendWindowMessage(kMainWindow, kWmShowCursor, 0, 0);
    const int32_t stoppable = Arg(args, 1) && MatchWordNoCase(Arg(args, 1), "TRUE") ? 1 : 0;
    SetWindowMode(4);
    {
        ScopedLock lock(SceneLock);
        if (PlayMovieInWindow(file, stoppable)) ResetActionClocks();
        // The scene comes back whole over the movie's last frame.
        DirtyRectAddScreen();
    }
    SetWindowMode(3);
    WindowMovieUnclaim();
}

}  // namespace hv
