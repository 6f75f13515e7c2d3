// Switching between the window and the two kinds of full screen, and the requests that lead there.
#include "platform/full_screen.h"

#include <cstdio>

#include "core/engine_state.h"
#include "core/startup.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"

namespace hv {

namespace {

// "現在のマシン環境では、ハードウェア補間をご利用できません。"
constexpr char kNoHardwareInterpolation[] =
    "\x8c\xbb\x8d\xdd\x82\xcc\x83\x7d\x83\x56\x83\x93\x8a\xc2\x8b\xab\x82\xc5\x82\xcd\x81\x41\x83\x6e\x81\x5b\x83"
    "\x68\x83\x45\x83\x46\x83\x41\x95\xe2\x8a\xd4\x82\xf0\x82\xb2\x97\x98\x97\x70\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42";

// Stored without applying it again: the variable follows the screen, it does not drive it here.
void MirrorWindowFull(int on) {
    if (VariableSlot* v = VarGetOrCreate("#SYSTEM_window_full")) VarSetNumber(v, on ? 1.0 : 0.0);
}

bool SwitchHost(host::ScreenKind kind) {
    const auto setScreen = host::Video().setScreen;
    return !setScreen || setScreen(kind);
}

}  // namespace

int EnterFullScreen() {
    g_windows.fullScreen = 1;
    const host::ScreenKind kind = g_engine.aspectMode != 0 ? host::ScreenKind::Desktop : host::ScreenKind::DisplayMode;
    if (!SwitchHost(kind)) {
        // The display refused: the game goes on in its window rather than in a half-switched screen.
        g_windows.fullScreen = 0;
        SetPresentMode(0);
        MirrorWindowFull(0);
        return 1;
    }
    SetPresentMode(1);
    MirrorWindowFull(1);
    return 1;
}

int LeaveFullScreen() {
    SetPresentMode(0);
    SwitchHost(host::ScreenKind::Window);
    g_windows.fullScreen = 0;
    MirrorWindowFull(0);
    return 1;
}

void RequestFullScreen(int on) {
    const uintptr_t target = on ? kFullScreenOn : kFullScreenOff;
    PostWindowMessage(kMainWindow, kWmCommand, kCmdFullScreen | (target << 16));
}

void ApplyWindowFullSetting(double number) {
    if (number != 1.0 && number != 0.0) return;
    const int on = number == 1.0 ? 1 : 0;
    // A saved value is applied while the first restart reads the variables files; the command line holds over it.
    const int commandLine = g_engineOptions.screenMode;
    if (commandLine != 0 && g_engine.runState == kRunStateRestart && (commandLine == 1) != (on == 1)) return;
    if (on != g_windows.fullScreen) RequestFullScreen(on);
}

int ApplyAspectFixedSetting(double number) {
    int n = static_cast<int>(number);
    if (n == 1 && !g_engine.direct3DUsable) {
        host::ShowMessageBox(kNoHardwareInterpolation, g_windows.title[0] ? g_windows.title : kDefaultTitle,
                             host::kMbOk | host::kMbIconWarning);
        return 0;
    }
    if (n < 1 || n > 3) n = 0;
    if (n != 0) g_engine.aspectBackEnd = n;
    const int previous = g_engine.aspectMode;
    g_engine.aspectMode = n;
    if (g_windows.fullScreen) {
        // Leaving the display-mode switch and entering again both pick the back-end anew on the main thread.
        PostWindowMessage(kMainWindow, previous == 0 && n != 0 ? kWmLeaveModeSwitch : kWmReenterFullScreen);
    }
    // The applier runs on the thread that assigned the variable, which holds no scene lock here.
    ScopedLock lock(SceneLock);
    DirtyRectAdd(0, 0, 800, 600);
    return n;
}

void ApplyCommandLineScreen() {
    if (g_engineOptions.screenMode == 1) RequestFullScreen(1);
}

}  // namespace hv
