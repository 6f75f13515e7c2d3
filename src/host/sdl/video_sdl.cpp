// The SDL video back-end: one window with an accelerated (or software) renderer, fed from the frame mailbox.
// Every routine here runs on the main thread, except WakeMain.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/video.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace host::detail {
namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_frameTexture = nullptr;   // 800 x 600, streaming
SDL_Texture* g_scaledTexture = nullptr;  // the software scalers' output, streaming
int g_scaledWidth = 0, g_scaledHeight = 0;
SDL_Texture* g_stripTexture = nullptr;  // the control bar's strip, streaming, drawn over the frame while shown
bool g_stripShown = false;
int g_stripX = 0, g_stripY = 0, g_stripWidth = 0, g_stripHeight = 0;  // in 800 x 600 space
PresentKind g_kind = PresentKind::PlainCopy;
bool g_haveFrame = false;
Uint32 g_wakeEvent = static_cast<Uint32>(-1);
std::atomic<bool> g_wakePosted{false};
bool g_started = false;
SDL_Cursor* g_cursors[3] = {nullptr, nullptr, nullptr};  // arrow, wait, hand: made once, on first use

// Set once the X server has gone away or another client destroyed the window. From then on no SDL video call is
// made (each would reach the dead connection); the engine is told once and ends as after a quit.
std::atomic<bool> g_displayLost{false};

void DisplayLost(const char* why) {
    if (g_displayLost.exchange(true)) return;
    std::fprintf(stderr, "halvorn: the display was lost (%s); ending\n", why);
    PostMain(kMsgDisplayLost);
}

int MapKey(const SDL_Keysym& k) {
    switch (k.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return kKeyEnter;
        case SDLK_SPACE: return kKeySpace;
        case SDLK_ESCAPE: return kKeyEscape;
        case SDLK_UP: return kKeyUp;
        case SDLK_DOWN: return kKeyDown;
        case SDLK_LEFT: return kKeyLeft;
        case SDLK_RIGHT: return kKeyRight;
        case SDLK_PAGEUP: return kKeyPageUp;
        case SDLK_PAGEDOWN: return kKeyPageDown;
        case SDLK_HOME: return kKeyHome;
        case SDLK_END: return kKeyEnd;
        case SDLK_TAB: return kKeyTab;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return kKeyCtrl;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return kKeyShift;
        case SDLK_LALT:
        case SDLK_RALT: return kKeyAlt;
        case SDLK_F4: return kKeyF4;
        default: break;
    }
    if (k.sym >= SDLK_a && k.sym <= SDLK_z) return kKeyLetterA + (k.sym - SDLK_a);
    if (k.sym >= SDLK_0 && k.sym <= SDLK_9) return kKeyDigit0 + (k.sym - SDLK_0);
    return kKeyOther;
}

unsigned MapMods(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_CTRL) m |= kModCtrl;
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_ALT) m |= kModAlt;
    return m;
}

unsigned MapButtons(Uint32 state) {
    unsigned b = 0;
    if (state & SDL_BUTTON_LMASK) b |= 1;
    if (state & SDL_BUTTON_RMASK) b |= 2;
    if (state & SDL_BUTTON_MMASK) b |= 4;
    return b;
}

void PostInput(const InputEvent& e) { PostMain(PackInput(e)); }

#if defined(SDL_VIDEO_DRIVER_X11)
// The X connection under the window. SDL loads libX11 itself; the same library is looked up here rather than linked.
struct XLink {
    void* lib = nullptr;
    Display* display = nullptr;
    Window window = 0;
};
XLink g_x;

void* XSymbol(const char* name) {
    if (!g_x.lib) g_x.lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!g_x.lib) g_x.lib = dlopen("libX11.so.6", RTLD_NOW);
    return g_x.lib ? dlsym(g_x.lib, name) : nullptr;
}

// Xlib's own handlers print and call exit(), which would run the static destructors under running threads. These
// record the loss instead; the engine then leaves through its own shutdown.
int OnXError(Display*, XErrorEvent* e) {
    // BadWindow (3) and BadDrawable (9) on our window: it was destroyed behind SDL's back. Anything else is a
    // request SDL made that the server refused, which SDL itself shrugs off.
    if ((e->error_code == 3 || e->error_code == 9) && e->resourceid == g_x.window) DisplayLost("window destroyed");
    return 0;
}
int OnXIoError(Display*) {
    DisplayLost("X server connection closed");
    return 0;
}
void OnXIoErrorExit(Display*, void*) { DisplayLost("X server connection closed"); }

void WatchX11Window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!g_window || !SDL_GetWindowWMInfo(g_window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_x.display = info.info.x11.display;
    g_x.window = info.info.x11.window;
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using IoHandler = int (*)(Display*);
    using IoExitHandler = void (*)(Display*, void*);
    auto setError = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(XSymbol("XSetErrorHandler"));
    auto setIo = reinterpret_cast<IoHandler (*)(IoHandler)>(XSymbol("XSetIOErrorHandler"));
    auto setIoExit = reinterpret_cast<void (*)(Display*, IoExitHandler, void*)>(XSymbol("XSetIOErrorExitHandler"));
    if (setError) setError(OnXError);
    if (setIo) setIo(OnXIoError);
    // Without the exit handler (an older libX11) Xlib still calls exit() after the I/O handler; the engine then
    // owns no thread in a static object, so the exit is orderly if not graceful.
    if (setIoExit) setIoExit(g_x.display, OnXIoErrorExit, nullptr);
    // The window's own X events arrive as window-manager events, so a DestroyNotify is seen.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Without a window manager nobody acts on SDL's full-screen request: the window itself is put over the display.
void CoverDisplayX11() {
    if (!g_x.display || !g_x.window) return;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(g_window)), &bounds) != 0) return;
    auto moveResize =
        reinterpret_cast<int (*)(Display*, Window, int, int, unsigned, unsigned)>(XSymbol("XMoveResizeWindow"));
    auto raise = reinterpret_cast<int (*)(Display*, Window)>(XSymbol("XRaiseWindow"));
    auto flush = reinterpret_cast<int (*)(Display*)>(XSymbol("XFlush"));
    if (!moveResize || !raise || !flush) return;
    moveResize(g_x.display, g_x.window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
               static_cast<unsigned>(bounds.h));
    raise(g_x.display, g_x.window);
    flush(g_x.display);
}

// A DestroyNotify can be missed (the window destroyed before SDL listened to it, or the event dropped while SDL was
// busy), so the window's existence is also asked of the server now and then: a round trip every quarter second. A
// window that is gone makes the request fail, which the error handler reports as the loss.
void CheckX11WindowAlive() {
    static uint32_t lastCheck = 0;
    if (!g_x.display || !g_x.window || g_displayLost) return;
    const uint32_t now = SDL_GetTicks();
    if (now - lastCheck < 250) return;
    lastCheck = now;
    static auto getAttributes =
        reinterpret_cast<int (*)(Display*, Window, XWindowAttributes*)>(XSymbol("XGetWindowAttributes"));
    XWindowAttributes attributes;
    if (getAttributes && !getAttributes(g_x.display, g_x.window, &attributes)) DisplayLost("window destroyed");
}

void CheckX11Event(const SDL_Event& ev) {
    const SDL_SysWMmsg* msg = ev.syswm.msg;
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& xe = msg->msg.x11.event;
    if (xe.type == DestroyNotify && xe.xdestroywindow.window == g_x.window) DisplayLost("window destroyed");
}
#else
void WatchX11Window() {}
void CheckX11WindowAlive() {}
void CoverDisplayX11() {}
void CheckX11Event(const SDL_Event&) {}
#endif

void ShowNow();

void Translate(const SDL_Event& ev) {
    InputEvent e;
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            e.type = ev.type == SDL_KEYDOWN ? InputType::KeyDown : InputType::KeyUp;
            e.key = MapKey(ev.key.keysym);
            e.mods = MapMods(ev.key.keysym.mod);
            PostInput(e);
            break;
        case SDL_MOUSEMOTION:
            SetCachedMouse(ev.motion.x, ev.motion.y);
            e.type = InputType::MouseMove;
            e.x = ev.motion.x;
            e.y = ev.motion.y;
            e.buttons = MapButtons(ev.motion.state);
            e.mods = MapMods(static_cast<Uint16>(SDL_GetModState()));
            PostInput(e);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = ev.button.button == SDL_BUTTON_LEFT     ? int{kButtonLeft}
                               : ev.button.button == SDL_BUTTON_RIGHT  ? int{kButtonRight}
                               : ev.button.button == SDL_BUTTON_MIDDLE ? int{kButtonMiddle}
                                                                       : 0;
            if (button == 0) break;
            SetCachedMouse(ev.button.x, ev.button.y);
            e.type = ev.type == SDL_MOUSEBUTTONDOWN ? InputType::ButtonDown : InputType::ButtonUp;
            e.button = button;
            e.x = ev.button.x;
            e.y = ev.button.y;
            e.buttons = MapButtons(SDL_GetMouseState(nullptr, nullptr));
            e.mods = MapMods(static_cast<Uint16>(SDL_GetModState()));
            PostInput(e);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int notches = ev.wheel.y;
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) break;
            int x = 0, y = 0;
            MouseWindowPosition(&x, &y);
            e.type = InputType::Wheel;
            e.wheel = notches;
            e.x = x;
            e.y = y;
            e.mods = MapMods(static_cast<Uint16>(SDL_GetModState()));
            PostInput(e);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE: PostMain(kMsgClose); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int w = 0, h = 0;
                    SDL_GetWindowSize(g_window, &w, &h);
                    SetCachedWindowSize(w, h);
                    ShowNow();
                    break;
                }
                case SDL_WINDOWEVENT_EXPOSED: ShowNow(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    SetCachedFocus(true);
                    e.type = InputType::FocusGained;
                    PostInput(e);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetCachedFocus(false);
                    e.type = InputType::FocusLost;
                    PostInput(e);
                    break;
                default: break;
            }
            break;
        case SDL_SYSWMEVENT: CheckX11Event(ev); break;
        case SDL_QUIT: PostMain(kMsgClose); break;
        default:
            if (ev.type == g_wakeEvent) g_wakePosted.store(false);
            break;
    }
}

bool EnsureTexture(SDL_Texture** texture, int width, int height) {
    if (*texture) {
        int w = 0, h = 0;
        SDL_QueryTexture(*texture, nullptr, nullptr, &w, &h);
        if (w == width && h == height) return true;
        SDL_DestroyTexture(*texture);
    }
    // Bytes blue, green, red, alpha in memory are ARGB8888 on a little-endian host. The alpha byte of the frame is
    // not transparency: the texture is drawn without blending.
    *texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!*texture) {
        std::fprintf(stderr, "halvorn: cannot create a %dx%d texture: %s\n", width, height, SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_NONE);
    return true;
}

void Update(SDL_Texture* texture, const uint32_t* pixels, int width, const HostRect& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    SDL_UpdateTexture(texture, &rect, pixels + static_cast<size_t>(r.top) * width + r.left,
                      width * static_cast<int>(sizeof(uint32_t)));
}

void Upload(const MailboxView& view) {
    if (!g_renderer || g_displayLost) return;
    g_kind = view.kind;
    if (view.kind == PresentKind::Prescaled && view.scaledWidth > 0) {
        const bool fresh = !g_scaledTexture || g_scaledWidth != view.scaledWidth || g_scaledHeight != view.scaledHeight;
        if (!EnsureTexture(&g_scaledTexture, view.scaledWidth, view.scaledHeight)) return;
        g_scaledWidth = view.scaledWidth;
        g_scaledHeight = view.scaledHeight;
        SDL_SetTextureScaleMode(g_scaledTexture, SDL_ScaleModeNearest);
        const HostRect whole{0, 0, view.scaledWidth, view.scaledHeight};
        Update(g_scaledTexture, view.scaled, view.scaledWidth, fresh || view.scaledResized ? whole : view.scaledDirty);
    }
    if (view.width > 0) {
        const bool fresh = !g_frameTexture;
        if (!EnsureTexture(&g_frameTexture, view.width, view.height)) return;
        SDL_SetTextureScaleMode(g_frameTexture,
                                view.kind == PresentKind::TexturedQuad ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        Update(g_frameTexture, view.pixels, view.width, fresh ? HostRect{0, 0, view.width, view.height} : view.dirty);
        g_haveFrame = true;
    }
}

void UploadStrip(const StripView& view) {
    if (!g_renderer || g_displayLost) return;
    g_stripShown = false;
    if (!view.pixels) return;
    if (g_stripTexture) {
        int w = 0, h = 0;
        SDL_QueryTexture(g_stripTexture, nullptr, nullptr, &w, &h);
        if (w != view.width || h != view.height) {
            SDL_DestroyTexture(g_stripTexture);
            g_stripTexture = nullptr;
        }
    }
    if (!g_stripTexture) {
        // Bytes blue, green, red in memory; 24-bit rows carry no transparency, so the strip covers the frame.
        g_stripTexture =
            SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, view.width, view.height);
        if (!g_stripTexture) {
            std::fprintf(stderr, "halvorn: cannot create the strip texture: %s\n", SDL_GetError());
            return;
        }
        SDL_SetTextureBlendMode(g_stripTexture, SDL_BLENDMODE_NONE);
    }
    SDL_UpdateTexture(g_stripTexture, nullptr, view.pixels, view.width * 3);
    g_stripX = view.x;
    g_stripY = view.y;
    g_stripWidth = view.width;
    g_stripHeight = view.height;
    g_stripShown = true;
}

// The first pixel of the picture rectangle [origin, origin + size) whose centre maps to logical column (or row) s of
// `logical`, as the mouse mapping reads window pixels: what is drawn there is where the hover tests look.
int PictureEdge(int origin, int size, int logical, int s) {
    const int64_t num = 2 * static_cast<int64_t>(size) * s - logical;
    const int64_t den = 2 * static_cast<int64_t>(logical);
    return origin + static_cast<int>(num <= 0 ? 0 : (num + den - 1) / den);
}

// Draws the strip over the picture shown in `picture` (the 800 x 600 frame's place in the window).
void DrawStrip(const SDL_Rect& picture) {
    if (!g_stripShown || !g_stripTexture || picture.w <= 0 || picture.h <= 0) return;
    const int left = PictureEdge(picture.x, picture.w, 800, g_stripX);
    const int right = PictureEdge(picture.x, picture.w, 800, g_stripX + g_stripWidth);
    const int top = PictureEdge(picture.y, picture.h, 600, g_stripY);
    const int bottom = PictureEdge(picture.y, picture.h, 600, g_stripY + g_stripHeight);
    if (right <= left || bottom <= top) return;
    SDL_SetTextureScaleMode(g_stripTexture,
                            g_kind == PresentKind::PlainCopy ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    const SDL_Rect dst{left, top, right - left, bottom - top};
    SDL_RenderCopy(g_renderer, g_stripTexture, nullptr, &dst);
}

void ShowNow() {
    if (!g_renderer || g_displayLost) return;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(g_renderer, &outW, &outH);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    if (g_kind == PresentKind::Prescaled && g_scaledTexture) {
        // Shown 1:1 and centred; a window smaller than the image shows its fit instead.
        SDL_Rect dst{(outW - g_scaledWidth) / 2, (outH - g_scaledHeight) / 2, g_scaledWidth, g_scaledHeight};
        if (g_scaledWidth > outW || g_scaledHeight > outH) {
            const HostRect fit = FitInWindow(outW, outH);
            dst = SDL_Rect{fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top};
        }
        SDL_RenderCopy(g_renderer, g_scaledTexture, nullptr, &dst);
        DrawStrip(dst);
    } else if (g_haveFrame && g_frameTexture) {
        const HostRect fit = FitInWindow(outW, outH);
        SDL_Rect dst{fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top};
        SDL_RenderCopy(g_renderer, g_frameTexture, nullptr, &dst);
        DrawStrip(dst);
    }
    SDL_RenderPresent(g_renderer);
}

bool Open(const char* titleUtf8, int width, int height) {
    if (g_window) return true;
    g_window = SDL_CreateWindow(titleUtf8, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!g_window) {
        std::fprintf(stderr, "halvorn: cannot open the window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(g_window, 320, 240);
    g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED);
    if (!g_renderer) g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_renderer) {
        std::fprintf(stderr, "halvorn: cannot create a renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
        return false;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(g_window, &w, &h);
    SetCachedWindowSize(w, h);
    SetCachedFocus((SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    SetWindowOpen(true);
    WatchX11Window();
    ShowNow();
    return true;
}

void CacheWindowSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(g_window, &w, &h);
    SetCachedWindowSize(w, h);
}

// An 800 x 600 mode of the window's display, if it has one.
bool FindModeOf800x600(SDL_DisplayMode* out) {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(g_window));
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == 800 && mode.h == 600) {
            *out = mode;
            return true;
        }
    }
    return false;
}

void BackToWindow() {
    SDL_SetWindowFullscreen(g_window, 0);
    SDL_SetWindowSize(g_window, 800, 600);
    SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    CacheWindowSize();
}

bool SetScreen(ScreenKind kind) {
    if (!g_window || g_displayLost) return false;
    if (kind == ScreenKind::Window) {
        BackToWindow();
        ShowNow();
        return true;
    }
    Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_DisplayMode mode;
    if (kind == ScreenKind::DisplayMode && FindModeOf800x600(&mode) && SDL_SetWindowDisplayMode(g_window, &mode) == 0)
        flags = SDL_WINDOW_FULLSCREEN;
    bool ok = SDL_SetWindowFullscreen(g_window, flags) == 0;
    if (!ok && flags == SDL_WINDOW_FULLSCREEN)
        ok = SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    if (!ok) {
        std::fprintf(stderr, "halvorn: cannot switch to full screen: %s\n", SDL_GetError());
        BackToWindow();
        ShowNow();
        return false;
    }
    CoverDisplayX11();
    CacheWindowSize();
    ShowNow();
    return true;
}

void Close() {
    if (g_displayLost) {
        // Every release would reach the dead connection: the handles are dropped, the process ends soon.
        g_scaledTexture = g_frameTexture = g_stripTexture = nullptr;
        g_stripShown = false;
        g_renderer = nullptr;
        g_window = nullptr;
        SetWindowOpen(false);
        return;
    }
    if (g_stripTexture) SDL_DestroyTexture(g_stripTexture);
    if (g_scaledTexture) SDL_DestroyTexture(g_scaledTexture);
    if (g_frameTexture) SDL_DestroyTexture(g_frameTexture);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    if (g_window) SDL_DestroyWindow(g_window);
    g_scaledTexture = g_frameTexture = g_stripTexture = nullptr;
    g_stripShown = false;
    g_renderer = nullptr;
    g_window = nullptr;
    g_haveFrame = false;
    g_scaledWidth = g_scaledHeight = 0;
    SetWindowOpen(false);
}

void Pump(uint32_t timeoutMs) {
    if (g_displayLost) {
        // Nothing can arrive from the window any more; the engine is on its way out.
        PresentPendingFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 10)));
        return;
    }
    PresentPendingFrame();
    SDL_Event ev;
    bool got;
    if (timeoutMs == 0) {
        got = SDL_PollEvent(&ev) != 0;
    } else {
        // Waited in slices: a connection that dies during the wait may leave SDL polling it for ever, and the wake-up
        // that PostMain sends goes through that same connection.
        constexpr uint32_t kSliceMs = 250;
        uint32_t left = timeoutMs;
        do {
            const uint32_t slice = std::min(left, kSliceMs);
            got = SDL_WaitEventTimeout(&ev, static_cast<int>(slice)) != 0;
            if (left != kInfinite) left -= slice;
            CheckX11WindowAlive();
        } while (!got && left > 0 && !g_displayLost);
    }
    while (got) {
        Translate(ev);
        got = !g_displayLost && SDL_PollEvent(&ev) != 0;
    }
    CheckX11WindowAlive();
    PresentPendingFrame();
}

void WakeMain() {
    if (g_displayLost || !g_started || g_wakeEvent == static_cast<Uint32>(-1)) return;
    if (g_wakePosted.exchange(true)) return;
    SDL_Event ev{};
    ev.type = g_wakeEvent;
    if (SDL_PushEvent(&ev) <= 0) g_wakePosted.store(false);
}

// A close request through the window system: WM_DELETE_WINDOW from the X server, as a window manager sends it.
void RequestClose() {
    if (g_displayLost) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (g_window && SDL_GetWindowWMInfo(g_window, &info) && info.subsystem == SDL_SYSWM_X11) {
        auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(XSymbol("XInternAtom"));
        auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(XSymbol("XSendEvent"));
        auto flush = reinterpret_cast<int (*)(Display*)>(XSymbol("XFlush"));
        if (internAtom && sendEvent && flush) {
            Display* display = info.info.x11.display;
            XEvent xe{};
            xe.xclient.type = ClientMessage;
            xe.xclient.window = info.info.x11.window;
            xe.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
            xe.xclient.format = 32;
            xe.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
            xe.xclient.data.l[1] = CurrentTime;
            sendEvent(display, info.info.x11.window, False, NoEventMask, &xe);
            flush(display);
            return;
        }
    }
#endif
    if (!g_window) return;
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    ev.window.windowID = SDL_GetWindowID(g_window);
    SDL_PushEvent(&ev);
}

}  // namespace

bool SdlVideoInit(VideoBackEnd* table) {
    // Ctrl-C in a terminal ends the process as usual; closing the window is the engine's own close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Set here, not when the window opens: the audio device opens on a thread of its own from the end of the host's
    // start, and SDL's hints must not change while another thread reads them.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "halvorn: cannot start the video: %s\n", SDL_GetError());
        return false;
    }
    g_wakeEvent = SDL_RegisterEvents(1);
    g_wakePosted.store(false);
    g_started = true;
    table->name = "sdl";
    table->pumpWaits = true;
    table->windowOpen = Open;
    table->windowClose = Close;
    table->windowSetTitle = [](const char* title) {
        if (g_window) SDL_SetWindowTitle(g_window, title);
    };
    table->windowRaise = [] {
        if (g_window) {
            SDL_RestoreWindow(g_window);
            SDL_RaiseWindow(g_window);
        }
    };
    table->desktopSize = [](int* width, int* height) {
        SDL_DisplayMode mode;
        const int display = g_window ? std::max(0, SDL_GetWindowDisplayIndex(g_window)) : 0;
        if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
            *width = mode.w;
            *height = mode.h;
        } else {
            *width = 800;
            *height = 600;
        }
    };
    table->pumpEvents = Pump;
    table->wakeMain = WakeMain;
    table->setCursorVisible = [](bool visible) {
        if (!g_displayLost) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    };
    table->setPointerShape = [](PointerShape shape) {
        if (g_displayLost) return;
        const int i = static_cast<int>(shape);
        if (i < 0 || i > 2) return;
        static constexpr SDL_SystemCursor kSystem[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT,
                                                        SDL_SYSTEM_CURSOR_HAND};
        if (!g_cursors[i]) g_cursors[i] = SDL_CreateSystemCursor(kSystem[i]);
        if (g_cursors[i]) SDL_SetCursor(g_cursors[i]);
    };
    table->warpMouse = [](int x, int y) {
        if (g_window) SDL_WarpMouseInWindow(g_window, x, y);
        SetCachedMouse(x, y);
    };
    table->requestClose = RequestClose;
    table->setScreen = SetScreen;
    table->upload = Upload;
    table->show = ShowNow;
    table->uploadStrip = UploadStrip;
    return true;
}

void SdlVideoShutdown() {
    Close();
    for (SDL_Cursor*& c : g_cursors) {
        if (c && !g_displayLost) SDL_FreeCursor(c);
        c = nullptr;
    }
    if (g_started && !g_displayLost) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_started = false;
    g_wakeEvent = static_cast<Uint32>(-1);
}

}  // namespace host::detail
