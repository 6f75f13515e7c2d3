// Windows, input and presenting through the host's back-end table. Main thread only, unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct HostRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Keys the engine cares about, in the host's own numbering.
enum HostKey : int {
    kKeyNone = 0,
    kKeyEnter, kKeySpace, kKeyEscape, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyPageUp, kKeyPageDown, kKeyHome,
    kKeyEnd, kKeyTab, kKeyCtrl, kKeyShift, kKeyAlt, kKeyF4,
    kKeyLetterA = 0x41,  // 'A' .. 'Z' are kKeyLetterA + n
    kKeyDigit0 = 0x30,   // '0' .. '9'
};
enum HostMods : unsigned { kModCtrl = 1, kModShift = 2, kModAlt = 4 };

enum class InputType : int { KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, Wheel, Close, FocusGained, FocusLost };

// One input from the window, as the main thread receives it. Mouse positions are in window pixels.
struct InputEvent {
    InputType type = InputType::MouseMove;
    int key = kKeyNone;
    unsigned mods = 0;
    int x = 0, y = 0;
    int button = 0;  // 1 left, 2 right, 3 middle
    int wheel = 0;   // notches, positive forward
};

// The table of routines a back-end fills. The platform code calls these; slots a back-end lacks are null.
struct VideoBackEnd {
    const char* name = "";
    bool (*windowOpen)(const char* titleUtf8, int width, int height, bool fullscreen) = nullptr;
    void (*windowClose)() = nullptr;
    void (*windowSetTitle)(const char* titleUtf8) = nullptr;
    void (*windowRaise)() = nullptr;
    void (*windowSize)(int* width, int* height) = nullptr;  // client area in pixels
    // Collects pending window input into the main queue (kMsgInput, kMsgClose); waits up to timeoutMs for one.
    void (*pumpEvents)(uint32_t timeoutMs) = nullptr;
    // Presents an 800 x 600 frame of 32-bit pixels (bytes blue, green, red, alpha) with `pitch` bytes per row.
    void (*present)(const uint32_t* pixels, int pitch, int width, int height, int filter) = nullptr;
    void (*setCursorVisible)(bool visible) = nullptr;
    void (*warpMouse)(int x, int y) = nullptr;
};

const VideoBackEnd& Video();
VideoBackEnd& MutableVideo();  // back-ends fill it during Init

// The last presented frame (any back-end keeps a copy for captures). Thread-safe.
bool LastPresentedFrame(std::basic_string<uint32_t>* pixels, int* width, int* height);

}  // namespace host
