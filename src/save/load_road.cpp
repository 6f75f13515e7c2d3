// The load road (run state 513 on the main thread) and the request that starts it.
#include <atomic>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/system_variables.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "render/sprite_geometry.h"
#include "resources/file_record.h"
#include "save/save_folder.h"
#include "save/save_links.h"
#include "save/save_road.h"
#include "save/scene_snapshot.h"
#include "scene/render_thread.h"
#include "script/context.h"
#include "script/script_state.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace hv {

namespace {

// Shared between the requester and the thread that loads, hence atomic. It goes back to 0 when
// LoadSlotWithFade ends or refuses the slot.
std::atomic<int32_t> g_slotToLoad{0};
std::atomic<int32_t> g_runStateBeforeLoad{kRunStateRunning};

constexpr char kLoadingPicture[] = "cg/sys/load/loading.png";
constexpr int32_t kPictureX = 550, kPictureY = 440;
constexpr uint32_t kFrameSleepMs = 16, kBeforeSceneMs = 1000;

// The slot's unpacked script, frames, backlog and variables files.
struct SlotImages {
    std::vector<uint8_t> file[kSlotFileCount];
};

// Copies the content into the vector so that the record can be released at once. An empty file
// counts as a failure.
bool LoadWhole(int32_t slot, SlotFile which, std::vector<uint8_t>* out) {
    char path[kSavePathSize];
    if (!SlotFilePath(slot, which, path)) return false;
    FileRecord record;
    if (!FileOpen(path, &record)) return false;
    const bool ok = record.loadWhole(&record) && record.data && record.size > 0;
    if (ok) out->assign(record.data, record.data + record.size);
    FileRelease(&record);
    return ok;
}

// Without a linked checker only the four magic bytes are compared, so damage further on is not
// noticed here.
int BacklogCheck(const std::vector<uint8_t>& block) {
    if (g_saveLinks.backlogCheck) return g_saveLinks.backlogCheck(block.data(), block.size());
    return block.size() >= 4 && std::memcmp(block.data(), "HVSB", 4) == 0;
}

// Everything is read and checked before anything stops: a slot that cannot be read or is damaged is refused while
// the game still runs.
bool ReadAndCheck(int32_t slot, SlotImages* images) {
    if (!SlotExists(slot)) return false;
    for (SlotFile f : {kSlotScript, kSlotFrames, kSlotBacklog, kSlotVariables})
        if (!LoadWhole(slot, f, &images->file[f])) return false;
    const auto& file = images->file;
    return VarsLocalsImageCheck(file[kSlotVariables].data(), file[kSlotVariables].size()) &&
           BacklogCheck(file[kSlotBacklog]) &&
           ScriptStateImageCheck(file[kSlotScript].data(), file[kSlotScript].size()) &&
           SceneSnapshotCheck(file[kSlotFrames].data(), file[kSlotFrames].size());
}

// Called once the old scene and scripts have been stopped: there is no game left to go back to, so
// the engine is asked to quit after the message.
void RecoveryFailed() {
    char text[512];
    LoadResString(text, sizeof text, kStrSaveRecoveryError);
    host::ShowMessageBox(text, g_windows.title[0] ? g_windows.title : kDefaultTitle, host::kMbIconError);
    EngineRequestQuit();
}

// The images must have passed ReadAndCheck, since the running game is torn down first. The run
// state changes before the threads are stopped, and the render thread is started again before the
// data goes in.
int RestoreImages(int32_t slot, const SlotImages& images) {
    SetRunState(kRunStateRestoring);
    StopRenderThread();
    StopScriptThreads();
    StartRenderThread();
    char text[512];
    LoadResString(text, sizeof text,
                  slot == kPreviousChoiceSlot ? kStrRebuildingPreviousChoice : kStrNowLoading);  // loaded, not shown
    const auto& file = images.file;
    // The order is variables, backlog, script, scene, and the first failure skips the rest. A
    // missing backlog hook counts as success.
    const bool ok = VarsLoadLocals(file[kSlotVariables].data(), file[kSlotVariables].size()) &&
                    (!g_saveLinks.backlogRestore ||
                     g_saveLinks.backlogRestore(file[kSlotBacklog].data(), file[kSlotBacklog].size())) &&
                    RestoreScriptState(file[kSlotScript].data(), file[kSlotScript].size()) &&
                    LoadSceneSnapshot(file[kSlotFrames].data(), file[kSlotFrames].size());
    if (ok) return 1;
    RecoveryFailed();
    return 0;
}

// The loading picture over a cleared frame at one opacity, presented and paced like a frame.
void ShowPicture(Sprite* picture, uint8_t opacity) {
    {
        // Clearing, drawing and presenting share one hold of the scene lock. The pacing and the
        // sleep come after it is given up, so other threads can use the scene meanwhile.
        ScopedLock lock(SceneLock);
        if (g_display.backEnd.clear) g_display.backEnd.clear();
        if (picture) {
            picture->opacity = opacity;
            DirtyRectAddSprite(picture);
            SpriteDraw(picture, nullptr);
        }
        FramePresentNoPace();
    }
    FramePace();
    host::SleepMs(kFrameSleepMs);
}

Sprite* MakePicture() {
    Sprite* picture = SpriteFromFile(kLoadingPicture);
    if (!picture) return nullptr;
    // Static because the sprite keeps a pointer to it after this function returns. The width is
    // counted as four per pixel, the height in rows.
    static SpriteClip screen{0, 0, kScreenWidth * 4, kScreenHeight};
    picture->x = kPictureX;
    picture->y = kPictureY;
    picture->clip = &screen;
    if (picture->geometry)
        SpriteTransformProject(nullptr, picture->geometry, kScreenWidth, kScreenHeight, picture->x, picture->y);
    return picture;
}

// Used only before anything was stopped, so putting the old run state back is enough for the game
// to go on.
void Refuse() {
    g_slotToLoad = 0;
    SetRunState(g_runStateBeforeLoad.load());
}

}  // namespace

int32_t SlotToLoad() { return g_slotToLoad.load(); }

// The slot and the old run state are stored before the new state is set, so that whoever sees the
// request finds both ready. A result of 1 means the load was requested, not that it succeeded.
int RequestSlotLoad(int32_t slot) {
    if (!g_engine.savingEnabled.load() || !SlotNumberValid(slot) || !SlotExists(slot)) return 0;
    g_slotToLoad = slot;
    g_runStateBeforeLoad = g_engine.runState.load();
    SetRunState(kRunStateLoadRequested);
    host::PostMain(host::kMsgWake);
    return 1;
}

// The restore without picture or fades. It leaves the requested slot set and does not resume the
// script thread or set the running state; those steps are done only in LoadSlotWithFade.
int RestoreSlot() {
    const int32_t slot = g_slotToLoad.load();
    SlotImages images;
    if (!SlotNumberValid(slot) || !ReadAndCheck(slot, &images)) return 0;
    return RestoreImages(slot, images);
}

// Checks the slot, fades the picture in, swaps the game state behind it, fades out and then lets
// the restored script run. The fade-out and the clean-up also happen when the restore fails; only
// the steps that need a restored game are skipped.
int LoadSlotWithFade() {
    const int32_t slot = g_slotToLoad.load();
    SlotImages images;
    if (!SlotNumberValid(slot) || !ReadAndCheck(slot, &images)) {
        Refuse();
        return 0;
    }
    // Without its picture the load still goes on: the fades then show a cleared screen.
    Sprite* picture = MakePicture();
    {
        ScopedLock lock(SceneLock);
        if (g_display.backEnd.clear) g_display.backEnd.clear();
        DirtyRectAddScreen();
    }
    CursorRequestShape(kCursorWait);
    PumpOneMessage(0);
    // 0 to 248 in steps of 8 makes 32 frames, at least 512 ms with the 16 ms sleep in each.
    for (int opacity = 0; opacity <= 248; opacity += 8) ShowPicture(picture, static_cast<uint8_t>(opacity));

    const int restored = RestoreImages(slot, images);

    CursorRequestShape(kCursorArrow);
    PumpOneMessage(0);
    // 255 down to 3 in steps of 4 makes 64 frames, twice as many as the fade-in.
    for (int opacity = 255; opacity >= 3; opacity -= 4) ShowPicture(picture, static_cast<uint8_t>(opacity));
    host::SleepMs(kBeforeSceneMs);
    if (restored) {
        RestoreSceneAfterLoad();
        {
            ScopedLock lock(SceneLock);
            ResetActionClocks();
        }
        // The script thread is resumed only after the scene is rebuilt and the clocks are reset,
        // so it does not act on a half-restored scene.
        if (ScriptContext* game = ChainHead(kChainGame))
            if (game->thread) ThreadResume(game->thread, ScriptThreadMain);
    }
    ResetMenuVariables();
    // Deleting this slot is possible even when it is the one being loaded, because its files were
    // read into memory before the fade.
    DeleteSlot(kPreviousChoiceSlot);
    if (picture) SpriteDestroy(&picture);
    if (restored) {
        SetRunState(kRunStateRunning);
        SetWindowMode(3);
        // The restored scene is on the screen when the road ends, not only once the restored script reaches its next
        // wait: the render thread runs again, and the whole screen is drawn now and marked for its next frame.
        DrawSync(1);
        ScopedLock lock(SceneLock);
        DrawWholeScene();
        DirtyRectAddScreen();
    }
    g_slotToLoad = 0;
    return restored;
}

}  // namespace hv
