// Windows, input and presenting through the host's back-end table.
//
// SDL stays on the main thread: window calls and presenting run there. The render thread hands each finished frame
// to a mailbox (HandOffFrame, any thread), which wakes the main thread; the main thread uploads and presents the
// mailbox whenever it pumps the back-end. The mouse position, the window size and the focus are cached and may be
// read from any thread. Routines are main-thread only unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// Right and bottom are exclusive.
struct HostRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Keys the engine cares about, in the host's own numbering.
enum HostKey : int {
    kKeyNone = 0,
    kKeyEnter,
    kKeySpace,
    kKeyEscape,
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyPageUp,
    kKeyPageDown,
    kKeyHome,
    kKeyEnd,
    kKeyTab,
    kKeyCtrl,
    kKeyShift,
    kKeyAlt,
    kKeyF4,
    kKeyDigit0 = 0x30,   // '0' .. '9'
    kKeyLetterA = 0x41,  // 'A' .. 'Z' are kKeyLetterA + n
    kKeyOther = 0x100,   // any key the engine has no name for
};
enum HostMods : unsigned { kModCtrl = 1, kModShift = 2, kModAlt = 4 };
enum HostButtons : unsigned { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 3 };

enum class InputType : int { KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, Wheel, Close, FocusGained, FocusLost };

// One input from the window, as the main thread receives it. Mouse positions are in window pixels.
struct InputEvent {
    InputType type = InputType::MouseMove;
    int key = kKeyNone;
    unsigned mods = 0;     // HostMods held at the time of the event
    int x = 0, y = 0;      // mouse position in window pixels
    int button = 0;        // HostButtons of ButtonDown/ButtonUp
    unsigned buttons = 0;  // buttons held (bit 0 left, bit 1 right, bit 2 middle) at the time of the event
    int wheel = 0;         // notches, positive forward
};

// kMsgInput carries an InputEvent packed into the message's code and two arguments.
MainMessage PackInput(const InputEvent& event);
InputEvent UnpackInput(const MainMessage& message);

// The largest 4:3 rectangle inside a client area of width x height, centred: height min(H, trunc(W x 0.75)), width
// trunc(height x 1.3333333 + 0.5). The window shows the 800 x 600 frame there; mouse positions map through it.
HostRect FitInWindow(int width, int height);

// How the window fills the screen.
enum class ScreenKind : int {
    Window = 0,       // an 800 x 600 window, centred
    DisplayMode = 1,  // the display switched to 800 x 600 where it has such a mode, else as Desktop
    Desktop = 2,      // the desktop's own mode, the window covering it (the picture is centred on black)
};

// The mouse cursor's shapes, the window system's own.
enum class PointerShape : int { Arrow = 0, Wait = 1, Hand = 2 };

// How the main thread shows a handed-off frame.
enum class PresentKind : int {
    PlainCopy = 0,     // the 800 x 600 frame, 1:1 or scaled to the window by nearest neighbour
    TexturedQuad = 1,  // the 800 x 600 frame, scaled with linear filtering
    Prescaled = 2,     // the `scaled` image (already scaled by the engine), shown 1:1
};

// One finished frame. Only the dirty rectangles are copied; the rest of the mailbox keeps the earlier frames.
struct FrameHandOff {
    const uint32_t* pixels = nullptr;  // 32-bit pixels, bytes blue, green, red, alpha
    int pitch = 0;                     // bytes per row
    int width = 0, height = 0;
    HostRect dirty;  // clipped to the frame; empty means only the kind changes
    PresentKind kind = PresentKind::PlainCopy;
    const uint32_t* scaled = nullptr;  // Prescaled: the scaler's output
    int scaledPitch = 0;
    int scaledWidth = 0, scaledHeight = 0;
    HostRect scaledDirty;
};

namespace detail {
// What a back-end's upload sees: the mailbox under its mutex, with the union of the dirty rectangles handed off
// since the last present.
struct MailboxView {
    const uint32_t* pixels;
    int width, height;  // 800 x 600 once a frame arrived
    HostRect dirty;
    PresentKind kind;
    const uint32_t* scaled;
    int scaledWidth, scaledHeight;
    HostRect scaledDirty;
    bool scaledResized;  // the scaled image changed size: upload it whole
};
// What a back-end's strip upload sees, under the strip's mutex. pixels is null once the strip is withdrawn.
struct StripView {
    const uint8_t* pixels;  // rows of width x 3 bytes: blue, green, red (no transparency)
    int width, height;
    int x, y;  // where its top left corner lies in 800 x 600 space
};
}  // namespace detail

// The table of routines a back-end fills during Init. Slots a back-end lacks are null.
struct VideoBackEnd {
    const char* name = "";
    // True when pumpEvents may block until a window event arrives or wakeMain is called; false when the caller
    // must do its own waiting (headless: so the virtual clock sees the main thread blocked in a host wait).
    bool pumpWaits = false;
    bool (*windowOpen)(const char* titleUtf8, int width, int height) = nullptr;
    void (*windowClose)() = nullptr;
    void (*windowSetTitle)(const char* titleUtf8) = nullptr;
    void (*windowRaise)() = nullptr;
    void (*desktopSize)(int* width, int* height) = nullptr;  // the desktop's display mode at start-up
    // Presents a waiting mailbox frame, then collects pending window input into the main queue (kMsgInput,
    // kMsgClose). With pumpWaits it waits up to timeoutMs for a window event or a wakeMain.
    void (*pumpEvents)(uint32_t timeoutMs) = nullptr;
    // Any thread: ends a pumpEvents wait at once (or makes the next one return at once).
    void (*wakeMain)() = nullptr;
    void (*setCursorVisible)(bool visible) = nullptr;
    void (*setPointerShape)(PointerShape shape) = nullptr;
    void (*warpMouse)(int x, int y) = nullptr;  // window pixels
    // Switches between the window and full screen; false (with the window left usable) when the switch failed.
    bool (*setScreen)(ScreenKind kind) = nullptr;
    // Delivers a close request to the window through the window system, as a user closing it would (tests).
    void (*requestClose)() = nullptr;
    // Host-internal, called by PresentPendingFrame: upload copies the mailbox (under its mutex, so keep it short),
    // show draws and presents afterwards.
    void (*upload)(const detail::MailboxView& view) = nullptr;
    void (*show)() = nullptr;
    // Host-internal, called by PresentPendingFrame when the strip changed since the last present (null: the back-end
    // shows no strip). show then draws it over the frame.
    void (*uploadStrip)(const detail::StripView& view) = nullptr;
};

const VideoBackEnd& Video();
VideoBackEnd& MutableVideo();  // back-ends fill it during Init

// Any thread: copies the dirty parts of a frame into the mailbox and wakes the main thread (kMsgFrame, posted once
// until the frame is presented). Frames handed off faster than the main thread presents are merged.
void HandOffFrame(const FrameHandOff& frame);
// Main thread: presents the mailbox when a frame waits in it; true when it presented. The back-ends' pumpEvents
// call it, so a caller of TakeMainMessage need not.
bool PresentPendingFrame();
// Any thread: true while a handed-off frame has not been presented yet.
bool FramePending();

// The control bar's strip (rows of 24-bit pixels, blue, green, red), with the place of its top left corner in
// 800 x 600 space: kept as the last one presented. A back-end that draws it shows it over the frame there, mapped
// like the frame, until the strip is withdrawn; a changed strip wakes the main thread (kMsgFrame). Any thread.
void HandOffStrip(const uint8_t* pixels, int pitch, int width, int height, int x, int y);
// Any thread: the strip is no longer shown (the bar went away); LastPresentedStrip is false from then on.
void WithdrawStrip();
bool LastPresentedStrip(std::vector<uint8_t>* pixels, int* width, int* height);

// The last presented 800 x 600 frame, before any scaling. Any thread.
bool LastPresentedFrame(std::basic_string<uint32_t>* pixels, int* width, int* height);
// Whether the present of a frame has returned (the frame is on the screen), without copying it. Any thread.
bool FramePresented();

// Cached window facts, readable from any thread. The mouse position is in window pixels, the size is the client
// area's (800 x 600 until the window is resized).
void MouseWindowPosition(int* x, int* y);
void WindowClientSize(int* width, int* height);
bool WindowHasFocus();
bool WindowIsOpen();

// The mouse cursor over the window: visibility is a plain on or off (never a count), the shape one of the system's.
// Main thread; the last values set are readable from any thread.
void SetCursorVisible(bool visible);
void SetPointerShape(PointerShape shape);
bool CursorIsVisible();
PointerShape PointerShapeNow();

// Input that enters exactly where the window's own input enters: the cached mouse position and focus are updated
// and the event is posted to the main queue. Any thread; used by the input-file runner and tests.
void InjectInput(const InputEvent& event);

namespace detail {
// For the back-ends: update the cached facts from the window system.
void SetCachedMouse(int x, int y);
void SetCachedWindowSize(int width, int height);
void SetCachedFocus(bool focused);
void SetWindowOpen(bool open);
// The back-ends' start and stop, called by VideoInit and VideoShutdown.
bool SdlVideoInit(VideoBackEnd* table);
void SdlVideoShutdown();
bool HeadlessVideoInit(VideoBackEnd* table);
}  // namespace detail

}  // namespace host
