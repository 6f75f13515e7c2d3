// The video back-end table, the frame mailbox between the render thread and the main thread, and the cached window
// facts.
#include "host/video.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/detail.h"

namespace host {
namespace {

// Moves finished frames from the thread that hands them off to the main thread, which uploads and
// shows them through the function table a back-end filled. HandOffFrame merges changed areas into
// the mailbox and posts one kMsgFrame; PresentPendingFrame drains the mailbox, keeps a copy of
// what it uploaded, then calls show. The strip takes a similar route under its own mutex. Mouse,
// window and cursor values are atomics, so reading them takes no lock. VideoInit has to come
// first, because it resets the buffers and fills the table; VideoShutdown empties the table again.
VideoBackEnd g_video;

// The mailbox: the latest logical frame and, for prescaled presents, the scaler's output, with the areas changed
// since the main thread last presented.
struct Mailbox {
    std::mutex mutex;
    std::vector<uint32_t> frame;
    int width = 0, height = 0;
    HostRect dirty{0, 0, 0, 0};
    PresentKind kind = PresentKind::PlainCopy;
    std::vector<uint32_t> scaled;
    int scaledWidth = 0, scaledHeight = 0;
    HostRect scaledDirty{0, 0, 0, 0};
    bool scaledResized = false;
    bool pending = false;
};
Mailbox g_mail;
// Mirrors g_mail.pending and is written only with the mailbox mutex held, so FramePending can
// answer without waiting for a copy or an upload.
std::atomic<bool> g_pendingFlag{false};

// Guards the copy of the last uploaded frame, kept apart from the mailbox because that may already
// hold newer pixels. PresentPendingFrame takes this mutex while holding g_mail.mutex; taking them
// the other way round elsewhere could deadlock.
std::mutex g_presentedMutex;
std::basic_string<uint32_t> g_presented;
std::atomic<uint64_t> g_framesPresented{0};  // frames whose present has returned
int g_presentedWidth = 0, g_presentedHeight = 0;

// Guards the strip fields below. It is released before the mailbox mutex is taken, so the two are
// not held together.
std::mutex g_stripMutex;
std::vector<uint8_t> g_strip;
int g_stripWidth = 0, g_stripHeight = 0;
int g_stripX = 0, g_stripY = 0;
bool g_stripChanged = false;  // handed off or withdrawn since the back-end last saw it

std::atomic<int> g_mouseX{0}, g_mouseY{0};
std::atomic<int> g_clientWidth{800}, g_clientHeight{600};
std::atomic<bool> g_focus{false};
std::atomic<bool> g_windowOpen{false};
std::atomic<bool> g_cursorVisible{true};
std::atomic<int> g_cursorShape{0};

// Edges are exclusive, so equal edges already mean no pixels.
bool IsEmpty(const HostRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Limits a rectangle to the image so copies stay inside both buffers. In 800 x 600, {-10, 5, 50,
// 700} becomes {0, 5, 50, 600}; {900, 0, 950, 10} lies outside and becomes all zeros.
HostRect Clip(const HostRect& r, int width, int height) {
    HostRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
    if (IsEmpty(c)) return HostRect{0, 0, 0, 0};
    return c;
}

// Gives the bounding box, which may cover unchanged pixels: {10, 10, 20, 20} and {100, 50, 120,
// 60} give {10, 10, 120, 60}. Empty inputs are skipped, otherwise {0, 0, 0, 0} would stretch the
// box to the top left corner.
HostRect Union(const HostRect& a, const HostRect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return HostRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

// Copies rectangle `r` from a pitched source into a packed buffer of `width` pixels a row.
void CopyRect(std::vector<uint32_t>& dst, int width, const uint32_t* src, int pitchBytes, const HostRect& r) {
    // The rectangle has the same coordinates in source and destination. It must be non-empty and
    // already clipped, and `dst` must be sized beforehand, as nothing is checked here.
    const size_t count = static_cast<size_t>(r.right - r.left) * sizeof(uint32_t);
    for (int y = r.top; y < r.bottom; ++y) {
        // The pitch is in bytes, so the row is found through a byte pointer; source rows may carry
        // padding that the packed copy drops.
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                            static_cast<ptrdiff_t>(y) * pitchBytes);
        std::memcpy(&dst[static_cast<size_t>(y) * width + r.left], row + r.left, count);
    }
}

}  // namespace

// Layout of `a`: key in bits 0-15, mods 16-19, button 20-23, held buttons 24-31, wheel 32-63. Key
// 0x41 with Ctrl and Shift (mods 3) gives 0x30041. `b` holds x in the low half and y in the high
// half. The upper halves need a 64-bit intptr_t. UnpackInput must change along with this layout.
MainMessage PackInput(const InputEvent& e) {
    MainMessage m;
    m.kind = kMsgInput;
    m.code = static_cast<int>(e.type);
    // Signed values pass through uint32_t first; a wheel of -1 widened directly would set all 64
    // bits and overwrite the fields below it.
    const uint64_t a = (static_cast<uint64_t>(static_cast<uint32_t>(e.key) & 0xFFFFu)) |
                       (static_cast<uint64_t>(e.mods & 0xFu) << 16) |
                       (static_cast<uint64_t>(static_cast<uint32_t>(e.button) & 0xFu) << 20) |
                       (static_cast<uint64_t>(e.buttons & 0xFFu) << 24) |
                       (static_cast<uint64_t>(static_cast<uint32_t>(e.wheel)) << 32);
    const uint64_t b =
        static_cast<uint64_t>(static_cast<uint32_t>(e.x)) | (static_cast<uint64_t>(static_cast<uint32_t>(e.y)) << 32);
    m.a = static_cast<intptr_t>(a);
    m.b = static_cast<intptr_t>(b);
    return m;
}

InputEvent UnpackInput(const MainMessage& m) {
    InputEvent e;
    const auto a = static_cast<uint64_t>(m.a);
    const auto b = static_cast<uint64_t>(m.b);
    e.type = static_cast<InputType>(m.code);
    e.key = static_cast<int>(a & 0xFFFFu);
    e.mods = static_cast<unsigned>((a >> 16) & 0xFu);
    e.button = static_cast<int>((a >> 20) & 0xFu);
    e.buttons = static_cast<unsigned>((a >> 24) & 0xFFu);
    // Going back through int32_t restores the sign: 0xFFFFFFFF becomes -1 again. The same holds
    // for x and y, which are negative when the mouse is left of or above the window's origin.
    e.wheel = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(a >> 32)));
    e.x = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(b)));
    e.y = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(b >> 32)));
    return e;
}

// A 1920 x 1080 area gives h = min(1080, 1440) = 1080 and w = 1440, so the result is {240, 0,
// 1680, 1080}. A 1000 x 900 area is limited by its width: h = 750, w = 1000, giving {0, 75, 1000,
// 825}.
HostRect FitInWindow(int width, int height) {
    if (width <= 0 || height <= 0) return HostRect{0, 0, 0, 0};
    const unsigned byWidth = static_cast<unsigned>(static_cast<double>(width) * 0.75);
    const int h = static_cast<int>(std::min(static_cast<unsigned>(height), byWidth));
    // The factor is slightly below 4/3, so without the 0.5 a height of 600 would truncate to 799
    // instead of 800.
    const int w = std::min(width, static_cast<int>(static_cast<double>(h) * 1.3333333 + 0.5));
    const int left = (width - w) / 2, top = (height - h) / 2;
    return HostRect{left, top, left + w, top + h};
}

const VideoBackEnd& Video() { return g_video; }
VideoBackEnd& MutableVideo() { return g_video; }

// Merges one frame into the mailbox under its mutex. The source is copied before returning, so the
// caller may reuse its buffers afterwards. A frame without pixels or with a size of zero or less
// is ignored.
void HandOffFrame(const FrameHandOff& f) {
    if (!f.pixels || f.width <= 0 || f.height <= 0) return;
    bool wasPending;
    {
        std::lock_guard<std::mutex> guard(g_mail.mutex);
        HostRect dirty = Clip(f.dirty, f.width, f.height);
        // A new size discards the old pixels, so the whole frame is copied whatever the caller
        // marked dirty. `pixels` must therefore always point to a complete image.
        if (g_mail.width != f.width || g_mail.height != f.height) {
            g_mail.frame.assign(static_cast<size_t>(f.width) * f.height, 0);
            g_mail.width = f.width;
            g_mail.height = f.height;
            dirty = HostRect{0, 0, f.width, f.height};
        }
        if (!IsEmpty(dirty)) CopyRect(g_mail.frame, f.width, f.pixels, f.pitch, dirty);
        g_mail.dirty = Union(g_mail.dirty, dirty);
        // The scaled image is optional even for Prescaled: without it, the frame and the kind are
        // still taken over and the earlier scaled pixels stay.
        if (f.kind == PresentKind::Prescaled && f.scaled && f.scaledWidth > 0 && f.scaledHeight > 0) {
            HostRect sd = Clip(f.scaledDirty, f.scaledWidth, f.scaledHeight);
            if (g_mail.scaledWidth != f.scaledWidth || g_mail.scaledHeight != f.scaledHeight) {
                g_mail.scaled.assign(static_cast<size_t>(f.scaledWidth) * f.scaledHeight, 0);
                g_mail.scaledWidth = f.scaledWidth;
                g_mail.scaledHeight = f.scaledHeight;
                // Stays set until the next present, so a later hand-off of the same size cannot
                // hide the resize from the back-end.
                g_mail.scaledResized = true;
                sd = HostRect{0, 0, f.scaledWidth, f.scaledHeight};
            }
            if (!IsEmpty(sd)) CopyRect(g_mail.scaled, f.scaledWidth, f.scaled, f.scaledPitch, sd);
            g_mail.scaledDirty = Union(g_mail.scaledDirty, sd);
        }
        if (g_mail.kind != f.kind) {
            // A change of kind redraws everything from the mailbox.
            g_mail.dirty = HostRect{0, 0, g_mail.width, g_mail.height};
            g_mail.scaledDirty = HostRect{0, 0, g_mail.scaledWidth, g_mail.scaledHeight};
            g_mail.kind = f.kind;
        }
        // Only the hand-off that finds the mailbox idle posts a message; later ones merge into the
        // frame already announced.
        wasPending = g_mail.pending;
        g_mail.pending = true;
        g_pendingFlag.store(true);
    }
    if (!wasPending) PostMain(kMsgFrame);
}

// Gives the back-end a strip that changed since it last saw one; true when it did.
bool UploadChangedStrip() {
    // Without this slot the changed flag is left as it is, and PresentPendingFrame depends on the
    // mailbox alone.
    if (!g_video.uploadStrip) return false;
    std::lock_guard<std::mutex> guard(g_stripMutex);
    if (!g_stripChanged) return false;
    // Cleared under the mutex that also covers the upload, so a strip handed off meanwhile waits,
    // then raises the flag again and is not lost.
    g_stripChanged = false;
    const detail::StripView view{g_strip.empty() ? nullptr : g_strip.data(), g_stripWidth, g_stripHeight, g_stripX,
                                 g_stripY};
    g_video.uploadStrip(view);
    return true;
}

// Uploads a changed strip first, so one show call can cover both strip and frame. With neither
// waiting it returns false and shows nothing. A strip-only present returns true but is not counted
// in g_framesPresented.
bool PresentPendingFrame() {
    const bool stripChanged = UploadChangedStrip();
    {
        std::lock_guard<std::mutex> guard(g_mail.mutex);
        if (!g_mail.pending) {
            if (!stripChanged) return false;
            // Only the strip changed: the frame the back-end holds is shown again under it.
            if (g_video.show) g_video.show();
            return true;
        }
        // The view points straight into the mailbox's vectors, which a later hand-off may
        // reallocate. Its pointers hold only while the mutex is held, so upload must not keep
        // them.
        detail::MailboxView view{g_mail.frame.data(), g_mail.width,         g_mail.height,      g_mail.dirty,
                                 g_mail.kind,         g_mail.scaled.data(), g_mail.scaledWidth, g_mail.scaledHeight,
                                 g_mail.scaledDirty,  g_mail.scaledResized};
        if (g_video.upload) g_video.upload(view);
        {
            std::lock_guard<std::mutex> presented(g_presentedMutex);
            // A different size copies the whole frame; otherwise only the dirty rows are brought
            // up to date, since the rest matches earlier presents.
            if (g_presentedWidth != g_mail.width || g_presentedHeight != g_mail.height) {
                g_presented.assign(g_mail.frame.begin(), g_mail.frame.end());
                g_presentedWidth = g_mail.width;
                g_presentedHeight = g_mail.height;
            } else if (!IsEmpty(g_mail.dirty)) {
                const HostRect& r = g_mail.dirty;
                for (int y = r.top; y < r.bottom; ++y) {
                    const size_t at = static_cast<size_t>(y) * g_mail.width + r.left;
                    std::memcpy(&g_presented[at], &g_mail.frame[at],
                                static_cast<size_t>(r.right - r.left) * sizeof(uint32_t));
                }
            }
        }
        // Reset in the same locked section as the upload: a frame handed off afterwards starts a
        // fresh dirty area and posts its own message.
        g_mail.dirty = HostRect{0, 0, 0, 0};
        g_mail.scaledDirty = HostRect{0, 0, 0, 0};
        g_mail.scaledResized = false;
        g_mail.pending = false;
        g_pendingFlag.store(false);
    }
    // Runs after the mailbox mutex is released, so a slow present does not hold up HandOffFrame.
    if (g_video.show) g_video.show();
    // Pairs with the acquire load in FramePresented: a thread that sees the count also sees what
    // was written before show returned.
    g_framesPresented.fetch_add(1, std::memory_order_release);
    return true;
}

bool FramePending() { return g_pendingFlag.load(); }

// Packs the rows without padding, 3 bytes a pixel: in a strip 100 pixels wide, row 2 starts at
// byte 600. Every byte is overwritten, so old contents need no clearing.
void HandOffStrip(const uint8_t* pixels, int pitch, int width, int height, int x, int y) {
    if (!pixels || width <= 0 || height <= 0) return;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(g_stripMutex);
        g_strip.resize(static_cast<size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row)
            std::memcpy(&g_strip[static_cast<size_t>(row) * width * 3], pixels + static_cast<ptrdiff_t>(row) * pitch,
                        static_cast<size_t>(width) * 3);
        g_stripWidth = width;
        g_stripHeight = height;
        g_stripX = x;
        g_stripY = y;
        // A flag already set means the main thread has yet to collect a change, so one message is
        // enough. Back-ends without uploadStrip get no message, though the strip is still stored
        // for LastPresentedStrip.
        post = !g_stripChanged && g_video.uploadStrip;
        g_stripChanged = true;
    }
    if (post) PostMain(kMsgFrame);
}

void WithdrawStrip() {
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(g_stripMutex);
        // An empty buffer means no strip, so withdrawing twice posts nothing more.
        if (g_strip.empty()) return;
        g_strip.clear();
        g_stripWidth = g_stripHeight = 0;
        post = !g_stripChanged && g_video.uploadStrip;
        // Removal counts as a change: UploadChangedStrip then passes null pixels, which tells the
        // back-end to stop drawing the strip.
        g_stripChanged = true;
    }
    if (post) PostMain(kMsgFrame);
}

// Copies the strip as last handed off. The outputs are left untouched when it returns false.
bool LastPresentedStrip(std::vector<uint8_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> guard(g_stripMutex);
    if (g_strip.empty()) return false;
    *pixels = g_strip;
    *width = g_stripWidth;
    *height = g_stripHeight;
    return true;
}

// Reads the separate copy, so a frame still waiting in the mailbox does not show up here. On false
// the outputs are unchanged.
bool LastPresentedFrame(std::basic_string<uint32_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> guard(g_presentedMutex);
    if (g_presented.empty()) return false;
    *pixels = g_presented;
    *width = g_presentedWidth;
    *height = g_presentedHeight;
    return true;
}

bool FramePresented() { return g_framesPresented.load(std::memory_order_acquire) > 0; }

void MouseWindowPosition(int* x, int* y) {
    *x = g_mouseX.load();
    *y = g_mouseY.load();
}
void WindowClientSize(int* width, int* height) {
    *width = g_clientWidth.load();
    *height = g_clientHeight.load();
}
bool WindowHasFocus() { return g_focus.load(); }
bool WindowIsOpen() { return g_windowOpen.load(); }

// The value is stored even when the back-end has no slot for it, so CursorIsVisible still reports
// the last request.
void SetCursorVisible(bool visible) {
    g_cursorVisible.store(visible);
    if (g_video.setCursorVisible) g_video.setCursorVisible(visible);
}

void SetPointerShape(PointerShape shape) {
    g_cursorShape.store(static_cast<int>(shape));
    if (g_video.setPointerShape) g_video.setPointerShape(shape);
}

bool CursorIsVisible() { return g_cursorVisible.load(); }
PointerShape PointerShapeNow() { return static_cast<PointerShape>(g_cursorShape.load()); }

// The cache is updated before the message is posted, so whoever handles the event already reads
// the new position or focus. Keys, wheel and close change no cached value.
void InjectInput(const InputEvent& event) {
    switch (event.type) {
        case InputType::MouseMove:
        case InputType::ButtonDown:
        case InputType::ButtonUp: detail::SetCachedMouse(event.x, event.y); break;
        case InputType::FocusGained: detail::SetCachedFocus(true); break;
        case InputType::FocusLost: detail::SetCachedFocus(false); break;
        default: break;
    }
    PostMain(PackInput(event));
}

namespace detail {

void SetCachedMouse(int x, int y) {
    g_mouseX.store(x);
    g_mouseY.store(y);
}
void SetCachedWindowSize(int width, int height) {
    g_clientWidth.store(width);
    g_clientHeight.store(height);
}
void SetCachedFocus(bool focused) { g_focus.store(focused); }
void SetWindowOpen(bool open) { g_windowOpen.store(open); }

// Starts from an empty table so no slot of an earlier back-end survives. The zero sizes make the
// first HandOffFrame take its new-size path and copy everything. The result is the chosen
// back-end's own success or failure.
bool VideoInit(BackEndKind kind) {
    g_video = VideoBackEnd{};
    {
        std::lock_guard<std::mutex> guard(g_mail.mutex);
        g_mail.frame.clear();
        g_mail.scaled.clear();
        g_mail.width = g_mail.height = g_mail.scaledWidth = g_mail.scaledHeight = 0;
        g_mail.dirty = g_mail.scaledDirty = HostRect{0, 0, 0, 0};
        g_mail.kind = PresentKind::PlainCopy;
        g_mail.pending = g_mail.scaledResized = false;
        g_pendingFlag.store(false);
    }
    {
        std::lock_guard<std::mutex> guard(g_stripMutex);
        g_strip.clear();
        g_stripWidth = g_stripHeight = 0;
        g_stripX = g_stripY = 0;
        g_stripChanged = false;
    }
    {
        std::lock_guard<std::mutex> guard(g_presentedMutex);
        g_presented.clear();
        g_presentedWidth = g_presentedHeight = 0;
    }
    SetCachedMouse(0, 0);
    SetCachedWindowSize(800, 600);
    SetCachedFocus(false);
    SetWindowOpen(false);
    g_cursorVisible.store(true);
    g_cursorShape.store(0);
    return kind == BackEndKind::Sdl ? SdlVideoInit(&g_video) : HeadlessVideoInit(&g_video);
}

// The window is closed while its table entry still exists, then SDL is stopped if it was the
// back-end in use. Clearing the table makes a second call do nothing, as the slots are null and
// the name no longer matches.
void VideoShutdown() {
    if (g_video.windowClose) g_video.windowClose();
    if (std::strcmp(g_video.name, "sdl") == 0) SdlVideoShutdown();
    g_video = VideoBackEnd{};
    SetWindowOpen(false);
}

}  // namespace detail
}  // namespace host
