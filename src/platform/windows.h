// The engine's windows and their switchable window procedures.
//
// The host shows one real window (the main window); the backdrop and the strip are the engine's own records with
// their procedures, so that every message reaches the procedure the engine expects. Messages come from the main
// queue (DispatchMainMessage, on the main thread, under the window-procedure lock) and are handed to the routine in
// the main or strip slot.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/video.h"
#include "platform/platform_links.h"

namespace hv {

enum WindowId : int32_t { kNoWindow = 0, kMainWindow = 1, kBackdropWindow = 2, kStripWindow = 3 };

// Window messages as the procedures see them.
enum WindowMessage : uint32_t {
    kWmCreate = 1,
    kWmMove,
    kWmPaint,
    kWmClose,
    kWmSetCursor,
    kWmActivate,  // wParam non-zero: activated
    kWmEraseBackground,
    kWmNcLeftButtonDown,
    kWmKeyDown,  // wParam: the host key
    kWmKeyUp,
    kWmCommand,     // wParam low word: the command
    kWmSysCommand,  // wParam: kScMinimize, ...
    kWmVScroll,
    kWmMouseWheel,  // wParam: the signed wheel delta (120 a notch, positive forward) in the high word
    kWmMouseMove,   // wParam: kMkLeftButton when held; lParam: x | y << 16 in 800 x 600 space
    kWmLeftButtonDown,
    kWmLeftButtonUp,
    kWmLeftDoubleClick,
    kWmRightButtonDown,
    kWmRightButtonUp,
    kWmRightDoubleClick,
    kWmShowCursor = 1037,  // private messages, all answered with 0
    kWmHideCursor = 1038,
    kWmLeaveModeSwitch = 1039,
    kWmReenterFullScreen = 1040,
};

// Main-queue messages of the window code (beside the host's own kinds).
constexpr int kMsgWarpMouse = 0x7200;    // a: x, b: y in 800 x 600 space
constexpr int kMsgCursorCheck = 0x7201;  // code: what the cursor watcher saw (CursorCheck bits)

constexpr uintptr_t kMkLeftButton = 0x1;
constexpr uintptr_t kMkRightButton = 0x2;
constexpr uintptr_t kScMinimize = 0xF020;
constexpr int kWheelDelta = 120;

inline intptr_t MakePointParam(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}
inline int PointParamX(intptr_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) & 0xFFFF); }
inline int PointParamY(intptr_t p) { return static_cast<int16_t>((static_cast<uint32_t>(p) >> 16) & 0xFFFF); }

using WindowProc = intptr_t (*)(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct FitRectangle {
    int32_t left, top, right, bottom;
};

// The desktop's display mode at start-up.
struct DesktopMode {
    int32_t size;  // 156, the size of the record this stands for
    uint32_t fields;
    int32_t pelsWidth, pelsHeight;
    int32_t displayFrequency;
};

struct WindowState {
    int32_t initialised;
    int32_t windowsReady;
    char className[256];
    char title[256];  // Shift-JIS
    int32_t backdropWindow;
    int32_t mainWindow;
    int32_t stripWindow;           // kNoWindow while the control bar is disabled
    const void* acceleratorTable;  // g_acceleratorTable once loaded
    int32_t fullScreen;
    FitRectangle fitRect;  // 0, 0, fit width, fit height of the desktop
    DesktopMode desktopMode;
};

extern WindowState g_windows;

// "H2System", the main window's class name.
inline constexpr const char kMainClassName[] = "H2System";
// The game's title when the settings name none.
extern const char kDefaultTitle[];

int InitWindowProcs();        // 1: clears both slots, then mode 1
int WindowsInit();            // 1/0: fills g_windows and opens the main window
int WindowsShutdown();        // 1: closes the window and clears g_windows
int SetWindowMode(int mode);  // 1; under the window-procedure lock
int WindowModeOf();           // the last mode set
WindowProc MainWindowSlot();
WindowProc StripWindowSlot();
void GetFitRect(FitRectangle* out);
// The fit rectangle of a desktop: height = min(H, trunc(W x 0.75)) (unsigned), width = trunc(height x 1.3333333 + 0.5).
FitRectangle ComputeFitRect(int32_t desktopWidth, int32_t desktopHeight);
int GetDesktopMode(DesktopMode* mode);
int CenterWindowIn(const FitRectangle& outer, int32_t window);
int PlaceBelow(int32_t mainWindow, int32_t stripWindow);

// Sends a message to a window's procedure at once (the thunk); posting goes through the main queue.
intptr_t SendWindowMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostWindowMessage(int32_t window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
intptr_t DefaultWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

intptr_t BackdropWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t StartupWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t QuietWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t GameWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t MovieWindowProc(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int OnMove();
int OnClose();

// One message of the main queue: input is mapped into 800 x 600 space and through the accelerator table, then handed
// to the window procedures; a waiting frame is presented. Main thread; the caller holds the window-procedure lock.
void DispatchMainMessage(const host::MainMessage& message);

// Mouse mapping between the window's pixels and the 800 x 600 screen, through the window's centred fit rectangle.
// Positions outside the picture are clamped to its edge.
void WindowToScreen(int clientWidth, int clientHeight, int wx, int wy, int* sx, int* sy);
void ScreenToWindow(int clientWidth, int clientHeight, int sx, int sy, int* wx, int* wy);
// The current mouse position in 800 x 600 space (any thread).
void MouseScreenPosition(int* x, int* y);

}  // namespace hv
