// The headless video back-end: no window; frames are kept in memory (LastPresentedFrame) and input is injected.
#include "host/video.h"

namespace host::detail {
namespace {

bool HeadlessOpen(const char*, int width, int height) {
    SetCachedWindowSize(width, height);
    SetCachedFocus(true);
    SetWindowOpen(true);
    return true;
}

void HeadlessClose() { SetWindowOpen(false); }

// Never blocks: the caller waits in a host wait, which the virtual clock counts.
void HeadlessPump(uint32_t) { PresentPendingFrame(); }

}  // namespace

bool HeadlessVideoInit(VideoBackEnd* table) {
    table->name = "headless";
    table->pumpWaits = false;
    table->windowOpen = HeadlessOpen;
    table->windowClose = HeadlessClose;
    table->windowSetTitle = [](const char*) {};
    table->windowRaise = [] {};
    // A desktop larger than the frame, so the scaled presents have something to scale to.
    table->desktopSize = [](int* width, int* height) {
        *width = 1024;
        *height = 768;
    };
    table->pumpEvents = HeadlessPump;
    table->setCursorVisible = [](bool) {};
    // As with a window system, moving the mouse from the program is seen as a movement of the mouse.
    table->warpMouse = [](int x, int y) {
        InputEvent move;
        move.type = InputType::MouseMove;
        move.x = x;
        move.y = y;
        InjectInput(move);
    };
    table->requestClose = [] { PostMain(kMsgClose); };
    // The desktop above has an 800 x 600 mode; its own full screen covers 1024 x 768.
    table->setScreen = [](ScreenKind kind) {
        if (kind == ScreenKind::Desktop) SetCachedWindowSize(1024, 768);
        else SetCachedWindowSize(800, 600);
        return true;
    };
    return true;
}

}  // namespace host::detail
