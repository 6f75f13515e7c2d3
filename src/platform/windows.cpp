// The windows, the two switchable window-procedure slots and the dispatch of main-queue messages to them.
#include "platform/windows.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/screen.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/threads.h"
#include "core/variables.h"
#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/full_screen.h"
#include "platform/input.h"
#include "platform/input_file.h"

namespace hv {

// Turns main-queue messages into window messages and hands them to the procedure in force for the
// window they name. Input events are first mapped to screen coordinates or commands. Window
// messages then pass through a thunk that loads the current slot, which SetWindowMode fills, while
// backdrop messages go straight to their one procedure. Posted messages travel through the queue
// and come back to the same dispatch later. g_windows, filled by WindowsInit and emptied by
// WindowsShutdown, is the shared record of ids, title, desktop mode and full-screen state.
WindowState g_windows;
const char kDefaultTitle[] = "Halvorn";

namespace {

// The section of the settings file that holds the title: "ウィンドウ".
constexpr char kWindowSection[] = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45";

// Posted window messages travel as main-queue messages of this kind plus the window id.
constexpr int kMsgWindowPostBase = 0x7000;

// The slots are atomic because the thunks and getters read them without taking a lock; only the
// switch in SetWindowMode is made under one. A null slot means the default procedure.
std::atomic<WindowProc> g_mainSlot{nullptr};
std::atomic<WindowProc> g_stripSlot{nullptr};
// Holds the number last given to SetWindowMode, even one that only selected the quiet procedure.
std::atomic<int> g_mode{0};

// The slot is loaded once into a local, so the null test and the call use the same pointer even if
// the mode changes in between. The new procedure gets the next message.
intptr_t MainThunk(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowProc proc = g_mainSlot.load();
    return proc ? proc(window, message, wParam, lParam) : DefaultWindowProc(window, message, wParam, lParam);
}

intptr_t StripThunk(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowProc proc = g_stripSlot.load();
    return proc ? proc(window, message, wParam, lParam) : DefaultWindowProc(window, message, wParam, lParam);
}

// The title from the settings file, or the default; Shift-JIS, at most 255 bytes.
void ReadTitle(char* title, size_t size) {
    // Clearing the buffer first lets the empty-string test below detect a settings file that could
    // not be loaded.
    std::memset(title, 0, size);
    std::string text;
    if (LoadSettingsText(&text)) IniGetValue(text.c_str(), kWindowSection, "title", title, size, kIniString);
    title[size - 1] = '\0';
    // A title that is present but empty in the settings ends here too and gives the default.
    if (title[0] == '\0') std::snprintf(title, size, "%s", kDefaultTitle);
}

// Sends one host event to the main window as a window message. Gained focus is the exception: it
// takes the way through the backdrop.
void DispatchInput(const host::InputEvent& e) {
    using host::InputType;
    int cw = 0, ch = 0;
    host::WindowClientSize(&cw, &ch);
    int sx = 0, sy = 0;
    WindowToScreen(cw, ch, e.x, e.y, &sx, &sy);
    const intptr_t point = MakePointParam(sx, sy);
    // e.buttons is the set of buttons held, one bit each, and becomes the key flags. e.button,
    // used further down, is the single button that changed.
    uintptr_t keys = 0;
    if (e.buttons & 1) keys |= kMkLeftButton;
    if (e.buttons & 2) keys |= kMkRightButton;
    switch (e.type) {
        case InputType::KeyDown: {
            // Accelerators are translated before dispatch: a key that matches arrives as a command only.
            const uint16_t command = TranslateAccelerator(e.key, e.mods);
            // Command 0 means that no accelerator matched, so a command numbered 0 could not be
            // delivered this way.
            if (command != 0) SendWindowMessage(kMainWindow, kWmCommand, command, 0);
            else SendWindowMessage(kMainWindow, kWmKeyDown, static_cast<uintptr_t>(e.key), 0);
            break;
        }
        // Releases skip the accelerator table, so the key of a translated command still produces a
        // key-up with no key-down before it.
        case InputType::KeyUp: SendWindowMessage(kMainWindow, kWmKeyUp, static_cast<uintptr_t>(e.key), 0); break;
        case InputType::MouseMove: SendWindowMessage(kMainWindow, kWmMouseMove, keys, point); break;
        case InputType::ButtonDown:
            if (e.button == host::kButtonLeft) SendWindowMessage(kMainWindow, kWmLeftButtonDown, keys, point);
            if (e.button == host::kButtonRight) SendWindowMessage(kMainWindow, kWmRightButtonDown, keys, point);
            break;
        case InputType::ButtonUp:
            if (e.button == host::kButtonLeft) SendWindowMessage(kMainWindow, kWmLeftButtonUp, keys, point);
            if (e.button == host::kButtonRight) SendWindowMessage(kMainWindow, kWmRightButtonUp, keys, point);
            break;
        case InputType::Wheel: {
            // The delta stands in the high word, so the whole parameter read as signed is positive going forward.
            const int32_t delta = std::clamp(e.wheel, -273, 273) * kWheelDelta;
            // The clamp keeps the delta within a signed 16-bit word: 273 x 120 = 32760 fits, while
            // 274 x 120 = 32880 would read back as negative. One notch backward is -120, packed as
            // 0xFF880000 with no buttons held. The cast comes before the shift so that a negative
            // delta is shifted as unsigned.
            const uint32_t packed = (static_cast<uint32_t>(delta) << 16) | static_cast<uint32_t>(keys);
            SendWindowMessage(kMainWindow, kWmMouseWheel, packed, point);
            break;
        }
        case InputType::Close: SendWindowMessage(kMainWindow, kWmClose, 0, 0); break;
        // The backdrop procedure forwards this to the main window, but only once the main window
        // is recorded in g_windows.
        case InputType::FocusGained: SendWindowMessage(kBackdropWindow, kWmActivate, 1, 0); break;
        case InputType::FocusLost: break;
    }
}

// The number is truncated before the test, so 0.5 counts as false and -1 as true. A null slot is
// false.
bool EngineVarTruthy(const VariableSlot* v) { return v && static_cast<int64_t>(v->number) != 0; }

void SignalSystemVars() {
    if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
}

}  // namespace

// Shifts the fit rectangle to the origin, so right and bottom are its width and height. A 1920 x
// 1080 desktop gives 0, 0, 1440, 1080.
FitRectangle ComputeFitRect(int32_t desktopWidth, int32_t desktopHeight) {
    // The window's own 4:3 fit, without its centring.
    const host::HostRect fit = host::FitInWindow(desktopWidth, desktopHeight);
    return FitRectangle{0, 0, fit.right - fit.left, fit.bottom - fit.top};
}

// Works in doubled coordinates so that a pixel's centre, x + 0.5, stays an integer. In a 1920 x
// 1080 client the picture is 1440 wide and starts at 240: wx 960 gives x = 720, and 1441 x 800 /
// 2880 is screen column 400. The products are 64-bit, so large windows do not overflow them.
void WindowToScreen(int clientWidth, int clientHeight, int wx, int wy, int* sx, int* sy) {
    const host::HostRect fit = host::FitInWindow(clientWidth, clientHeight);
    const int fw = fit.right - fit.left, fh = fit.bottom - fit.top;
    // An empty picture would make the divisors below zero and the clamp ranges invalid, so the raw
    // position is only limited to the screen.
    if (fw <= 0 || fh <= 0) {
        *sx = std::clamp(wx, 0, kScreenWidth - 1);
        *sy = std::clamp(wy, 0, kScreenHeight - 1);
        return;
    }
    // Pixel centres map into the screen pixel that holds them.
    const int64_t x = std::clamp(wx - fit.left, 0, fw - 1), y = std::clamp(wy - fit.top, 0, fh - 1);
    *sx = static_cast<int>(std::min<int64_t>((2 * x + 1) * kScreenWidth / (2 * fw), kScreenWidth - 1));
    *sy = static_cast<int>(std::min<int64_t>((2 * y + 1) * kScreenHeight / (2 * fh), kScreenHeight - 1));
}

// The reverse of WindowToScreen; 1600 and 1200 are twice the screen's width and height. With a
// picture 1440 wide starting at 240, sx 400 gives 801 x 1440 / 1600 = 720, so wx is 960, which
// maps back to 400. In a picture smaller than the screen several screen pixels share a window
// pixel, so the way back need not give the same value.
void ScreenToWindow(int clientWidth, int clientHeight, int sx, int sy, int* wx, int* wy) {
    const host::HostRect fit = host::FitInWindow(clientWidth, clientHeight);
    const int fw = fit.right - fit.left, fh = fit.bottom - fit.top;
    const int64_t x = std::clamp(sx, 0, kScreenWidth - 1), y = std::clamp(sy, 0, kScreenHeight - 1);
    // The window pixel nearest the centre of the screen pixel.
    *wx = fit.left + static_cast<int>((2 * x + 1) * fw / 1600);
    *wy = fit.top + static_cast<int>((2 * y + 1) * fh / 1200);
}

// A pointer beside the picture is reported as the nearest edge pixel, so callers cannot tell from
// the result that it was outside.
void MouseScreenPosition(int* x, int* y) {
    int wx = 0, wy = 0, cw = 0, ch = 0;
    host::MouseWindowPosition(&wx, &wy);
    host::WindowClientSize(&cw, &ch);
    WindowToScreen(cw, ch, wx, wy, x, y);
}

// Between the clearing and the mode switch, a message for the main window or the strip falls
// through to the default procedure.
int InitWindowProcs() {
    g_mainSlot.store(nullptr);
    g_stripSlot.store(nullptr);
    SetWindowMode(1);
    return 1;
}

// Whoever dispatches main-queue messages holds the same lock, so a switch asked for by another
// thread waits until the message in hand is finished. Both slots are therefore changed between
// messages, not during one.
int SetWindowMode(int mode) {
    ScopedLock lock(WindowProcLock);
    switch (mode) {
        case 1:
            g_mainSlot.store(StartupWindowProc);
            g_stripSlot.store(QuietWindowProc);
            break;
        case 3:
            g_mainSlot.store(GameWindowProc);
            g_stripSlot.store(QuietWindowProc);
            break;
        case 4:
            g_mainSlot.store(MovieWindowProc);
            g_stripSlot.store(QuietWindowProc);
            break;
        // Other mode numbers quiet the main window and leave the strip slot as it was.
        default: g_mainSlot.store(QuietWindowProc); break;
    }
    g_mode.store(mode);
    return 1;
}

int WindowModeOf() { return g_mode.load(); }
WindowProc MainWindowSlot() { return g_mainSlot.load(); }
WindowProc StripWindowSlot() { return g_stripSlot.load(); }

// The rectangle is all zero before WindowsInit and after WindowsShutdown.
void GetFitRect(FitRectangle* out) { *out = g_windows.fitRect; }

int GetDesktopMode(DesktopMode* mode) {
    *mode = DesktopMode{};
    mode->size = 156;
    int w = kScreenWidth, h = kScreenHeight;
    // A video back end without this call leaves the screen's own size as the answer. The display
    // frequency stays 0 and is not among the flagged fields.
    if (host::Video().desktopSize) host::Video().desktopSize(&w, &h);
    mode->pelsWidth = w;
    mode->pelsHeight = h;
    mode->fields = 0x80000 | 0x100000;  // pels width and height are filled
    return 1;
}

int CenterWindowIn(const FitRectangle&, int32_t) {
    // The window system places the one real window; it opens centred.
    return 1;
}

int PlaceBelow(int32_t, int32_t) { return 1; }

// Opens the main window and fills the record step by step. A return of 0 leaves the record partly
// filled but with initialised still 0, so a later WindowsShutdown does nothing.
int WindowsInit() {
    g_windows = WindowState{};
    std::snprintf(g_windows.className, sizeof g_windows.className, "%s", kMainClassName);
    ReadTitle(g_windows.title, sizeof g_windows.title);
    if (!g_engine.initialised) return 0;
    g_windows.backdropWindow = kBackdropWindow;
    const host::VideoBackEnd& video = host::Video();
    if (!video.windowOpen) return 0;
    // The window system gets a UTF-8 copy; the title kept in g_windows stays Shift-JIS.
    const std::string title = host::SjisToUtf8(g_windows.title);
    if (!video.windowOpen(title.c_str(), kScreenWidth, kScreenHeight)) return 0;
    // Set before the first message goes out, because the backdrop drops activations while no main
    // window is recorded.
    g_windows.mainWindow = kMainWindow;
    // Sent directly, so the procedure of the current mode has answered it before the rest of the
    // record is filled.
    SendWindowMessage(kMainWindow, kWmCreate, 0, 0);
    g_windows.acceleratorTable = g_acceleratorTable;
    GetDesktopMode(&g_windows.desktopMode);
    g_windows.fitRect = ComputeFitRect(g_windows.desktopMode.pelsWidth, g_windows.desktopMode.pelsHeight);
    // A desktop size that yields no usable fit falls back to the plain screen size, so later users
    // of the rectangle do not get an empty one.
    if (g_windows.fitRect.right <= 0 || g_windows.fitRect.bottom <= 0)
        g_windows.fitRect = FitRectangle{0, 0, kScreenWidth, kScreenHeight};
    g_windows.stripWindow = g_controlBar.enabled ? kStripWindow : kNoWindow;  // the strip exists only with the bar
    g_windows.windowsReady = 1;
    g_windows.initialised = 1;
    // Comes last, when the fit rectangle, window ids and ready flags are already in place.
    ApplyCommandLineScreen();
    return 1;
}

// Clearing the record also clears initialised, so a second call returns 1 without closing the
// window again.
int WindowsShutdown() {
    if (!g_windows.initialised) return 1;
    if (host::Video().windowClose) host::Video().windowClose();
    g_windows = WindowState{};
    return 1;
}

// The procedure runs on the calling thread and its result is returned; no lock is taken here. An
// unknown window id gives 0.
intptr_t SendWindowMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (window) {
        case kMainWindow: return MainThunk(window, message, wParam, lParam);
        case kStripWindow: return StripThunk(window, message, wParam, lParam);
        case kBackdropWindow: return BackdropWindowProc(window, message, wParam, lParam);
        default: return 0;
    }
}

void PostWindowMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Closing the main window has its own queue kind, which DispatchMainMessage turns back into
    // kWmClose with both parameters 0, so parameters given here are dropped.
    if (window == kMainWindow && message == kWmClose) {
        host::PostMain(host::kMsgClose);
        return;
    }
    // The window id is carried in the kind and the message number in the code. A message for the
    // backdrop, id 2, travels as kind 0x7002.
    host::PostMain(kMsgWindowPostBase + window, static_cast<int>(message), static_cast<intptr_t>(wParam), lParam);
}

intptr_t DefaultWindowProc(int32_t, uint32_t, uintptr_t, intptr_t) {
    // The window system itself minimises and moves the window; a close request never destroys it (the program ends
    // through the quit flag), so nothing is left to do here.
    return 0;
}

intptr_t BackdropWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kWmActivate:
            // Loss of activation, with wParam 0, is not passed on.
            if (wParam != 0 && g_windows.mainWindow != kNoWindow) SendWindowMessage(kMainWindow, kWmActivate, 1, 0);
            return 0;
        case kWmPaint: return 0;
        // Posted rather than sent, so the main window handles the close on a later turn of the
        // queue and not inside this call.
        case kWmClose: PostWindowMessage(kMainWindow, kWmClose); return 0;
        default: return DefaultWindowProc(window, message, wParam, lParam);
    }
}

// A close request in this mode ends in the default procedure and has no effect.
intptr_t StartupWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmCreate) return 0;
    return DefaultWindowProc(window, message, wParam, lParam);
}

// Serves the strip in the numbered modes and the main window in the others, which is why the
// cursor case checks the window id.
intptr_t QuietWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (EngineQuitting()) return DefaultWindowProc(window, message, wParam, lParam);
    // Close requests are swallowed here and not remembered for the next mode.
    if (message == kWmClose) return 0;
    // The watcher, stopped during a restart, shows a cursor it had hidden: that must not be lost in quiet mode.
    if (message == kWmShowCursor && window == kMainWindow) {
        CursorShowOnMain(true);
        return 0;
    }
    if (message == kWmMouseMove) return OnMouseMove(wParam, lParam);
    return DefaultWindowProc(window, message, wParam, lParam);
}

// The full set of handlers for the running game. Once the engine is quitting, each message goes to
// the default procedure, so no handler below starts new work during the shutdown.
intptr_t GameWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (EngineQuitting()) return DefaultWindowProc(window, message, wParam, lParam);
    switch (message) {
        case kWmCreate: return 0;
        case kWmMove: return OnMove();
        case kWmPaint:
            // Painting only marks the screen as dirty and draws nothing itself. Without a valid
            // display there is nothing to mark.
            if (g_display.valid) DirtyRectAddScreen();
            return 0;
        case kWmClose: return OnClose();
        case kWmSetCursor: return OnSetCursor();
        case kWmNcLeftButtonDown: return DefaultWindowProc(window, message, wParam, lParam);
        case kWmKeyDown: return OnKeyDown(wParam);
        case kWmKeyUp: return OnKeyUp(wParam);
        case kWmCommand: return OnCommand(wParam);
        case kWmSysCommand:
            if (wParam == kScMinimize) {
                // Handed to the backdrop through the queue; its procedure passes the message on to
                // the default one.
                PostWindowMessage(kBackdropWindow, kWmSysCommand, wParam, lParam);
                return 0;
            }
            return DefaultWindowProc(window, message, wParam, lParam);
        case kWmVScroll:
        // The low 32 bits are read as signed, so the sign of the delta in the high word survives:
        // 0xFF880000 is negative and means backward.
        case kWmMouseWheel: return OnWheel(static_cast<int32_t>(static_cast<uint32_t>(wParam)));
        case kWmMouseMove: return OnMouseMove(wParam, lParam);
        case kWmLeftButtonDown: return OnLeftButtonDown();
        case kWmLeftButtonUp: return OnLeftButtonUp();
        case kWmLeftDoubleClick: return OnLeftDoubleClick();
        case kWmRightButtonDown: return OnRightButton();
        case kWmRightDoubleClick: return 0;
        case kWmShowCursor: CursorShowOnMain(true); return 0;
        case kWmHideCursor: CursorShowOnMain(false); return 0;
        case kWmLeaveModeSwitch:
        case kWmReenterFullScreen: {
            // Posted, never sent: the thread that changed the setting does not wait, and the switch happens here
            // between frames. Entering again leaves a display-mode switch as well.
            ScopedLock lock(SceneLock);
            // SceneLock is taken here while the dispatcher's caller already holds the
            // window-procedure lock. Code that needs both must take them in this order, or two
            // threads can block each other. When full screen is off, only the redraw below takes
            // place.
            if (g_windows.fullScreen) EnterFullScreen();
            DirtyRectAdd(0, 0, 800, 600);
            return 0;
        }
        default: return DefaultWindowProc(window, message, wParam, lParam);
    }
}

// While a movie plays, a close request or a left click only asks through the platform links, and
// keys and mouse movement are ignored. A link that is not set drops the request.
intptr_t MovieWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (EngineQuitting()) return DefaultWindowProc(window, message, wParam, lParam);
    switch (message) {
        case kWmCreate: return 0;
        case kWmMove: return OnMove();
        case kWmClose:
            if (g_platformLinks.askQuitDuringMovie) g_platformLinks.askQuitDuringMovie();
            return 0;
        case kWmCommand:
            // Only the low word holds the command. The close comes back through the queue to the
            // kWmClose case above and asks the same question.
            if ((wParam & 0xFFFF) == kCmdClose) PostWindowMessage(kMainWindow, kWmClose);
            return 0;
        case kWmEraseBackground: return 0;
        case kWmLeftButtonDown:
            if (g_platformLinks.askStopMovie) g_platformLinks.askStopMovie();
            return 0;
        default: return DefaultWindowProc(window, message, wParam, lParam);
    }
}

int OnMove() {
    // The backdrop is not a window of its own here, so there is nothing to keep behind the main window.
    return 0;
}

// Decides what a close request does. In the running state a script can claim it through the
// variable; otherwise the configured close script runs or the engine is asked to quit. In other
// run states the request only flips the variable.
int OnClose() {
    VariableSlot* v = VarGetOrCreate("$SYSTEM_menu_close_enable");
    if (g_engine.runState == kRunStateRunning) {
        if (EngineVarTruthy(v)) {
            // A script that set the variable to 1 receives the close request as the variable dropping to 0.
            VarSetNumber(v, 0.0);
            SignalSystemVars();
            return 0;
        }
        // Both the script name and the link are needed; if either is missing, the request becomes
        // a plain quit.
        if (g_settings.closeScript[0] != '\0' && g_platformLinks.runSystemScript) {
            g_platformLinks.runSystemScript(g_settings.closeScript, nullptr);
        } else {
            EngineRequestQuit();
        }
        // The pause holds up the calling thread, so a dispatched close delays the messages queued
        // behind it by 100 ms.
        host::SleepMs(100);
        return 0;
    }
    if (v) {
        // Each request toggles the value: 0 becomes 1, and the next request makes it 0 again. The
        // event is signalled both ways.
        VarSetNumber(v, EngineVarTruthy(v) ? 0.0 : 1.0);
        SignalSystemVars();
    }
    host::SleepMs(100);
    return 0;
}

void DispatchMainMessage(const host::MainMessage& message) {
    switch (message.kind) {
        case host::kMsgWake: break;
        case host::kMsgClose: SendWindowMessage(kMainWindow, kWmClose, 0, 0); break;
        case host::kMsgRaise:
            if (host::Video().windowRaise) host::Video().windowRaise();
            break;
        case host::kMsgInput: DispatchInput(host::UnpackInput(message)); break;
        case host::kMsgFrame: host::PresentPendingFrame(); break;
        case host::kMsgDisplayLost:
            // Nothing can be shown or asked any more: the engine ends as after a quit, writing what it keeps.
            EngineRequestQuit();
            break;
        // These four private messages are queued under their own numbers, not under the
        // posted-window range, and go to the main window whatever mode is in force.
        case kWmShowCursor:
        case kWmHideCursor:
        case kWmLeaveModeSwitch:
        case kWmReenterFullScreen:
            SendWindowMessage(kMainWindow, static_cast<uint32_t>(message.kind), static_cast<uintptr_t>(message.a),
                              message.b);
            break;
        case kMsgInputFileMark: InputFileMarkSeen(message.code); break;
        case kMsgCursorCheck: CursorCheckOnMain(static_cast<uint32_t>(message.code)); break;
        case kMsgWarpMouse: {
            int cw = 0, ch = 0, wx = 0, wy = 0;
            host::WindowClientSize(&cw, &ch);
            // The conversion happens when the message is handled, so it uses the window size of
            // that moment and not the size when the warp was requested.
            ScreenToWindow(cw, ch, static_cast<int>(message.a), static_cast<int>(message.b), &wx, &wy);
            if (host::Video().warpMouse) host::Video().warpMouse(wx, wy);
            break;
        }
        default:
            // Accepts 0x7001 to 0x7003, the three window ids, and undoes the packing of
            // PostWindowMessage. The warp and cursor-check kinds, 0x7200 and 0x7201, lie outside
            // this range. Other unknown kinds are ignored.
            if (message.kind > kMsgWindowPostBase && message.kind <= kMsgWindowPostBase + kStripWindow) {
                SendWindowMessage(message.kind - kMsgWindowPostBase, static_cast<uint32_t>(message.code),
                                  static_cast<uintptr_t>(message.a), message.b);
            }
            break;
    }
}

}  // namespace hv
