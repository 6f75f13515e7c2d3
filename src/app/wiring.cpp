#include "app/wiring.h"

#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_file.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/archive.h"
#include "resources/file_record.h"
#include "resources/surface.h"
#include "scene/render_thread.h"
#include "script/runner.h"
#include "script/script_thread.h"

namespace hv {
namespace {

void SetStep(EngineStep* table, const char* name, int (*run)()) {
    if (EngineStep* step = FindEngineStep(table, name)) step->run = run;
}

// The settings file and the script-file checks go through a file record, so they may stand in an archive.
int LoadWholeFile(const char* path, std::string* out) {
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    int ok = record.openAndSize(&record) && record.loadWhole(&record);
    if (ok) out->assign(reinterpret_cast<const char*>(record.data), record.size);
    FileRelease(&record);
    return ok;
}

int CanOpenFile(const char* path) {
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    int ok = record.openAndSize(&record);
    FileRelease(&record);
    return ok;
}

Sprite* MakeIconSprite(const char* imageName, int32_t* area) {
    Sprite* sprite = SpriteFromFile(imageName);
    if (!sprite) return nullptr;
    // Both rectangle links of every icon of a list point at the list's area block.
    sprite->bounds = area;
    sprite->clip = reinterpret_cast<SpriteClip*>(area);
    return sprite;
}

void DestroyIconSprite(Sprite* sprite) {
    if (sprite && sprite->destroy) sprite->destroy(&sprite);
}

// Screen captures reach the frame target of the present back-end and the scene.
const uint8_t* CaptureTargetGet(int* pitch) {
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    FrameBeginDraw(&width, &height, &pixels, &dirty);
    if (!pixels) {
        FrameEndDraw();
        return nullptr;
    }
    *pitch = width * 4;
    return reinterpret_cast<const uint8_t*>(pixels);
}

// The script threads stop before the input events they may wait on are destroyed.
int StopScriptThreadsAndInput() {
    int stopped = StopScriptThreads();
    InputEventsTerm();
    return stopped;
}

// The game's script starts with the window procedures of a running game (mode 3).
int StartGameScript() {
    if (!StartMainScript()) return 0;
    SetWindowMode(3);
    return 1;
}

}  // namespace

void WireSubsystems() {
    // Start-up chain.
    SetStep(g_initSteps, "grey tables", GreyTablesInit);
    SetStep(g_initSteps, "window procedures", InitWindowProcs);
    SetStep(g_initSteps, "windows", WindowsInit);
    SetStep(g_initSteps, "display", DisplayInit);
    SetStep(g_initSteps, "multiply tables", RenderTablesInit);

    // Stops of a restart and of shutdown; the restart's scene step.
    SetStep(g_stopSteps, "script threads", StopScriptThreadsAndInput);
    SetStep(g_shutdownSteps, "display", DisplayShutdown);
    SetStep(g_shutdownSteps, "windows", WindowsShutdown);
    SceneInstallEngineHooks();  // "render thread", "scene and render thread", the input code's render-thread hooks

    g_engineHooks.archiveScanAll = ArchiveScanAll;
    g_engineHooks.makeIconSprite = MakeIconSprite;
    g_engineHooks.destroySprite = DestroyIconSprite;
    g_engineHooks.dispatchMainMessage = DispatchMainMessage;
    g_engineHooks.startGameScript = StartGameScript;
    g_engineHooks.cursorStateInit = [] { InitCursorState(&g_cursor); };
    g_engineHooks.cursorStateClose = CursorStateClose;
    g_resetArrowCursor = CursorResetArrow;

    SurfaceScreenHooks screen;
    screen.drawDisplayedNodes = [] { DrawAllOnce(); };
    screen.runState = [] { return static_cast<int>(g_engine.runState); };
    screen.frameTargetGet = CaptureTargetGet;
    screen.frameTargetRelease = FrameEndDraw;
    SurfaceSetScreenHooks(screen);

    g_gameWaitsForInput = ScriptWaitsForInput;

    g_settingsHooks.loadWholeFile = LoadWholeFile;
    g_settingsHooks.canOpenFile = CanOpenFile;
}

}  // namespace hv
