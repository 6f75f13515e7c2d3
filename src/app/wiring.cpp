/*
 * Connects the engine's separate subsystems by storing function pointers in shared tables, so that
 * code in one can call another through a link or a numbered step. WireSubsystems fills the tables
 * for start-up, stop, restart and shutdown, and the link blocks of core, scene, save, platform,
 * render, resources, script and text. Where a target's signature or order of work does not suit
 * its slot, a small adapter or a lambda stands between them. The adapters keep no state of their
 * own; they work on what they are given or on engine globals. The tables must be filled before
 * anything calls through them.
 */
#include "app/wiring.h"

#include <cstring>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/engine_state.h"
#include "core/heap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "media/movie.h"
#include "media/movie_reader.h"
#include "media/sound.h"
#include "media/sound_record.h"
#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/full_screen.h"
#include "platform/input.h"
#include "platform/input_file.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/archive.h"
#include "resources/file_record.h"
#include "resources/resources_links.h"
#include "resources/surface.h"
#include "save/save_folder.h"
#include "save/save_links.h"
#include "save/save_road.h"
#include "scene/buttons.h"
#include "scene/render_thread.h"
#include "scene/scene_links.h"
#include "script/context.h"
#include "script/script_links.h"
#include "script/script_thread.h"
#include "script/system_scripts.h"
#include "script/variables.h"
#include "text/backlog.h"
#include "text/font.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"
#include "text/text_links.h"
#include "text/text_node.h"
#include "text/text_record.h"
#include "text/typewriter.h"

namespace hv {
namespace {

// Fixes the argument at 0 so that EnsureSaveFolders fits a link that takes none.
int CreateSaveFoldersOfRoot() { return EnsureSaveFolders(0); }

// The settings file and the script-file checks go through a file record, so they may stand in an archive.
int LoadWholeFile(const char* path, std::string* out) {
    // The bytes are copied into the string before the record is released, so the result does not
    // depend on the record's buffer. On failure the return is 0 and the string keeps its former
    // content. Once FileOpen has succeeded, both outcomes pass through FileRelease.
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    int ok = record.openAndSize(&record) && record.loadWhole(&record);
    if (ok) out->assign(reinterpret_cast<const char*>(record.data), record.size);
    FileRelease(&record);
    return ok;
}

// Goes one step further than FileOpen, as openAndSize must succeed too, but loads no content. The
// record is released whichever way that goes.
int CanOpenFile(const char* path) {
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    int ok = record.openAndSize(&record);
    FileRelease(&record);
    return ok;
}

// The sprite keeps the area pointer rather than a copy, so the block must outlive every sprite
// made with it, and a later change to the block shows in all of them. An image that gives no
// sprite returns null.
Sprite* MakeIconSprite(const char* imageName, int32_t* area) {
    Sprite* sprite = SpriteFromFile(imageName);
    if (!sprite) return nullptr;
    // Both rectangle links of every icon of a list point at the list's area block.
    sprite->bounds = area;
    // The same integers are read here as a SpriteClip, so the area block must keep that type's
    // layout.
    sprite->clip = reinterpret_cast<SpriteClip*>(area);
    return sprite;
}

// Accepts null, and a sprite without a destroy routine is left alone. The routine gets the address
// of this function's own parameter, so the caller's pointer is not cleared and must not be used
// afterwards.
void DestroyIconSprite(Sprite* sprite) {
    if (sprite && sprite->destroy) sprite->destroy(&sprite);
}

// Screen captures reach the frame target of the present back-end and the scene.
const uint8_t* CaptureTargetGet(int* pitch) {
    // On success the frame stays open while the caller reads the pixels, and the caller ends it
    // through frameTargetRelease. Without pixels the frame is ended here, null is returned and
    // pitch is left unwritten. The pitch is in bytes at four per pixel: a width of 800 gives 3200.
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
    // The result handed back is that of the thread stop; InputEventsTerm does not affect it.
    int stopped = StopScriptThreads();
    InputEventsTerm();
    return stopped;
}

// The movie libraries load beside the window's opening, for a caller that did not start them earlier.
int PreloadMoviesAndOpenWindows() {
    // StartLibraryPreload makes the same call, so this may be the second one in a run. Only the
    // result of WindowsInit decides whether the step succeeded.
    MovieLibraryPreload();
    return WindowsInit();
}

// A mouse move where the mouse stands, posted, so that the cursor watcher shows the cursor.
void PostCursorMouseMove() {
    int32_t x = 0, y = 0;
    // The position is packed as a mouse message carries it, x in the low 16 bits and y above: x
    // 400 and y 300 give 300 * 65536 + 400 = 19661200.
    GetCursorPos800x600(&x, &y, kMainWindow);
    PostWindowMessage(kMainWindow, kWmMouseMove, 0, static_cast<intptr_t>(x | (y << 16)));
}

// $SYSTEM_last_text given a text: emptied, then every character appended again through the appender and its limit.
void RebuildLastText(const char* text) {
    // Steps by whole Shift-JIS characters, so a two-byte one reaches the appender as a single
    // code: "A" followed by 81 41 makes two appends, moving on by one byte and then by two. The
    // text must be non-null and end with a NUL.
    AppendLastText(0);
    for (const char* p = text; *p; p += SjisCharBytes(p)) AppendLastText(SjisCodeAt(p));
}

// The game's script starts with the window procedures of a running game (mode 3).
int StartGameScript() {
    // The window mode changes only once the script has started; a failed start returns 0 and
    // leaves the mode as it was.
    if (!StartMainScript()) return 0;
    SetWindowMode(3);
    return 1;
}

}  // namespace

void StartLibraryPreload() { MovieLibraryPreload(); }
void JoinLibraryPreload() { MovieLibraryPreloadJoin(); }

// Only stores pointers and hands over the glyph source, so it starts no subsystem, and running it
// again stores the same values. The step tables are indexed by constants, so the order of the
// assignments here does not set the order in which steps run.
void WireSubsystems() {
    // Start-up chain.
    g_initSteps[kInitGreyTables].run = GreyTablesInit;
    g_initSteps[kInitControlBar].run = LoadControlBar;
    g_initSteps[kInitWindowProcedures].run = InitWindowProcs;
    g_initSteps[kInitWindows].run = PreloadMoviesAndOpenWindows;
    g_initSteps[kInitDisplay].run = DisplayInit;
    g_initSteps[kInitMultiplyTables].run = RenderTablesInit;
    g_initSteps[kInitGlyphCache].run = GlyphCacheInit;
    g_initSteps[kInitBacklog].run = BacklogInit;
    g_shutdownSteps[kShutdownBacklog].run = BacklogFree;
    g_restartSteps[kRestartTextSettings].run = LoadTextSettings;

    // Stops of a restart and of shutdown; the restart's scene step.
    g_stopSteps[kStopRenderThread].run = StopRenderThread;
    g_stopSteps[kStopScriptThreads].run = StopScriptThreadsAndInput;
    g_stopSteps[kStopSoundDevice].run = SoundShutdown;
    g_restartSteps[kRestartSoundDevice].run = SoundInit;
    g_restartSteps[kRestartSceneAndRenderThread].run = StartRenderThread;
    // Display, windows, control bar and backlog are undone in the shutdown table, not among the
    // stops, so a restart does not take them down through these steps.
    g_shutdownSteps[kShutdownDisplay].run = DisplayShutdown;
    g_shutdownSteps[kShutdownWindows].run = WindowsShutdown;
    g_shutdownSteps[kShutdownControlBar].run = FreeControlBar;
    g_sceneLinks.soundChannelDestroy = SoundChannelDestroy;
    g_sceneLinks.soundPlay = SoundChannelPlay;
    g_sceneLinks.soundPause = SoundChannelPause;
    g_sceneLinks.soundResume = SoundChannelResume;
    g_sceneLinks.soundStop = SoundChannelStop;
    g_sceneLinks.soundSetCompulsorySuspend = SoundChannelSetCompulsorySuspend;
    // Reads the flag at the moment of the call with an atomic load.
    g_sceneLinks.soundCompulsorySuspendFlag = [](const SoundChannel* c) { return c->compulsorySuspend.load(); };
    g_sceneLinks.soundSetVolume = SoundChannelSetVolume;
    g_sceneLinks.soundSetPan = SoundChannelSetPan;
    g_sceneLinks.soundSetFrequency = SoundChannelSetFrequency;
    g_sceneLinks.soundParseLoopCount = SoundParseLoopCount;
    g_sceneLinks.soundSeekMs = SoundChannelSeekMs;
    g_sceneLinks.soundSuspendForSystemScript = SoundChannelSuspendForSystemScript;
    g_sceneLinks.soundResumeAfterSystemScript = SoundChannelResumeAfterSystemScript;
    g_sceneLinks.movieObjRelease = MovieObjRelease;
    g_sceneLinks.movieFrameUpdate = MovieFrameUpdate;
    g_sceneLinks.moviePlay = MovieObjPlay;
    g_sceneLinks.moviePause = MovieObjPause;
    g_sceneLinks.movieResume = MovieObjResume;
    g_sceneLinks.movieStop = MovieObjStop;
    g_sceneLinks.movieSeekMs = MovieSeekMs;
    g_sceneLinks.movieSuspendForSystemScript = MovieSuspendForSystemScript;
    g_sceneLinks.movieResumeAfterSystemScript = MovieResumeAfterSystemScript;
    g_sceneLinks.movieRemainingMs = MovieRemainingMs;
    g_sceneLinks.movieDurationMs = MovieDurationMs;
    // Movies, text windows and sounds each get a write, a read and an after-load link; a new kind
    // of saved content needs all three.
    g_saveLinks.movieWrite = MovieRecordWrite;
    g_saveLinks.movieRead = MovieRecordRead;
    // A node without a movie has nothing to resume and counts as success.
    g_saveLinks.movieAfterLoad = [](SceneNode* node) {
        return node->movie ? MovieResumeAfterSystemScript(node->movie) : 1;
    };
    // Copies the serialised block into a vector and frees the block, so the caller owns plain
    // memory. When BacklogSerialize gives no block, the image is empty.
    g_saveLinks.backlogSerialize = [] {
        size_t size = 0;
        uint8_t* block = BacklogSerialize(&size);
        std::vector<uint8_t> image;
        if (block) image.assign(block, block + size);
        HeapFreeSafe(block);
        return image;
    };
    g_saveLinks.backlogCheck = BacklogCheckBlock;
    g_saveLinks.backlogRestore = BacklogRestore;
    g_platformLinks.askQuitDuringMovie = AskQuitDuringMovie;
    g_platformLinks.askStopMovie = AskStopMovie;

    g_coreLinks.archiveScanAll = ArchiveScanAll;
    g_coreLinks.createSaveFolders = CreateSaveFoldersOfRoot;
    g_coreLinks.makeIconSprite = MakeIconSprite;
    g_coreLinks.destroySprite = DestroyIconSprite;
    g_coreLinks.dispatchMainMessage = DispatchMainMessage;
    g_coreLinks.startGameScript = StartGameScript;
    g_coreLinks.loadWholeFile = LoadWholeFile;
    g_coreLinks.canOpenFile = CanOpenFile;
    g_coreLinks.varsInitLoadCommon = VarsInitLoadCommon;
    g_coreLinks.soundUpdateKindFactors = SoundUpdateKindFactors;
    g_coreLinks.applyWindowFull = ApplyWindowFullSetting;
    g_coreLinks.applyAspectFixed = ApplyAspectFixedSetting;
    g_coreLinks.postMouseMove = PostCursorMouseMove;
    g_coreLinks.setRenderThreadPriority = SetRenderThreadPriority;
    g_coreLinks.saveGlobalVariables = VarsSaveCommon;
    g_coreLinks.setTextInterval = [](int ms) { return SetTextInterval(ms); };
    g_coreLinks.rebuildLastText = RebuildLastText;
    // The link takes no argument, so the shared g_cursor is bound here.
    g_coreLinks.cursorStateInit = [] { InitCursorState(&g_cursor); };
    g_coreLinks.cursorStateClose = CursorStateClose;
    g_scriptLinks.resetArrowCursor = CursorResetArrow;

    g_renderLinks.begin = DisplayRenderBegin;
    g_renderLinks.end = FrameEndDraw;

    g_resourcesLinks.drawDisplayedNodes = [] { DrawAllOnce(); };
    // Read on each call, so the caller sees the present run state and not the one at wiring time.
    g_resourcesLinks.runState = [] { return static_cast<int>(g_engine.runState); };
    g_resourcesLinks.frameTargetGet = CaptureTargetGet;
    // Ends the frame that CaptureTargetGet left open. It belongs only after a non-null result,
    // since a null one has already ended its frame.
    g_resourcesLinks.frameTargetRelease = FrameEndDraw;
    // The game screen behind a system screen (the VIDEO image, save thumbnails): the frame last presented.
    g_resourcesLinks.gameScreenCapture = DisplayGameScreenCapture;
    g_platformLinks.snapshotGameScreen = DisplaySnapshotFromPresented;

    g_sceneLinks.findContextById = FindContextById;
    g_sceneLinks.blockRunsWithoutDrawSync = BlockRunsWithoutDrawSync;
    g_sceneLinks.blockMousePosition = BlockMousePosition;
    g_sceneLinks.blockEvent = BlockEvent;
    g_sceneLinks.processBlockResume = ProcessBlockResume;
    g_sceneLinks.processBlockStop = ProcessBlockStop;
    g_sceneLinks.processBlockThreadEnded = ProcessBlockThreadEnded;
    g_sceneLinks.blockState = [](const ScriptBlock* block) { return BlockGetState(block); };
    g_sceneLinks.setBlockState = BlockSetState;
    g_sceneLinks.blockPastReadMark = BlockPastReadMark;
    g_sceneLinks.blockInWhileLoop = BlockInWhileLoop;

    // The runner hands every statement that is no control flow to the commands.
    g_scriptLinks.commandDispatch = ScriptCommandDispatch;

    g_sceneLinks.textLayoutDestroy = TextLayoutDestroy;
    g_sceneLinks.glyphCacheRemove = GlyphCacheRemove;
    g_sceneLinks.nodeTextUpdate = NodeTextUpdate;
    g_sceneLinks.textWindowRestartClock = TextWindowRestartClock;
    g_platformLinks.markFinishedTexts = MarkFinishedTexts;

    // The backlog: its view node, the window procedures that open and close it, the script's queries.
    g_sceneLinks.backlogNodeDraw = BacklogNodeDraw;
    g_sceneLinks.backlogDetachView = BacklogDetachView;
    g_sceneLinks.backlogBindScrollbar = BacklogBindScrollbar;
    g_platformLinks.backlogTryOpen = BacklogTryOpen;
    g_platformLinks.backlogIsOpen = BacklogIsOpen;
    g_platformLinks.backlogIsDirty = BacklogIsDirty;
    g_scriptLinks.backlogClear = BacklogClear;
    g_scriptLinks.backlogLineCount = BacklogLineCount;
    g_scriptLinks.backlogScrollPosition = BacklogScrollPosition;

    // Voices of text windows are sound channels.
    g_textLinks.voiceCreate = SoundChannelCreate;
    g_textLinks.voicePlay = SoundChannelPlay;
    g_textLinks.voiceStop = SoundChannelStop;
    // Only kSoundPlaying counts; a channel in any other state gives 0. The channel must not be
    // null.
    g_textLinks.voicePlaying = [](const SoundChannel* channel) { return channel->state == kSoundPlaying ? 1 : 0; };
    g_textLinks.voiceDestroy = SoundChannelDestroy;
    g_textLinks.voiceRecordWrite = VoiceChannelRecordWrite;
    g_textLinks.voiceRecordRead = VoiceChannelRecordRead;
    g_textLinks.voiceState = SoundChannelStateOf;
    g_textLinks.voiceAfterLoad = VoiceChannelAfterLoad;

    g_saveLinks.textStyleWrite = TextStyleRecordWrite;
    g_saveLinks.textWindowWrite = TextWindowRecordWrite;
    g_saveLinks.textWindowRead = TextWindowRecordRead;
    g_saveLinks.textWindowAfterLoad = TextWindowAfterLoad;
    g_saveLinks.soundWrite = SoundNodeRecordWrite;
    g_saveLinks.soundRead = SoundNodeRecordRead;
    g_saveLinks.soundAfterLoad = SoundNodeAfterLoad;
    // Hands out the channel's own path without copying it, so the pointer should not be kept
    // beyond the channel's life.
    g_textLinks.voicePath = [](const SoundChannel* channel) -> const char* { return channel->path; };

    g_platformLinks.runSystemScript = RunSystemScript;
    g_platformLinks.renderThreadRunning = IsRenderThreadRunning;
    g_platformLinks.renderThreadEnded = RenderThreadEndedEvent;
    g_platformLinks.clickHeldWord = SceneClickHeldWord;
    g_platformLinks.sendFocusInput = SendFocusInput;
    g_platformLinks.gameWaitsForInput = ScriptWaitsForInput;
    g_platformLinks.slotExists = SlotExists;
    g_coreLinks.loadSlotWithFade = LoadSlotWithFade;

    // Glyph sprites reach the glyph cache and the rasteriser.
    SetGlyphImageSource(TextGlyphSource());
}

}  // namespace hv
