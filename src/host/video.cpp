#include "host/video.h"

#include <mutex>

#include "host/detail.h"

namespace host {
namespace {

VideoBackEnd g_video;
std::mutex g_frameMutex;
std::basic_string<uint32_t> g_lastFrame;
int g_lastWidth = 0, g_lastHeight = 0;

}  // namespace

const VideoBackEnd& Video() { return g_video; }
VideoBackEnd& MutableVideo() { return g_video; }

bool LastPresentedFrame(std::basic_string<uint32_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> guard(g_frameMutex);
    if (g_lastFrame.empty()) return false;
    *pixels = g_lastFrame;
    *width = g_lastWidth;
    *height = g_lastHeight;
    return true;
}

namespace detail {

bool VideoInit(BackEndKind kind) {
    g_video = VideoBackEnd{};
    g_video.name = kind == BackEndKind::Sdl ? "sdl" : "headless";
    return true;
}

void VideoShutdown() { g_video = VideoBackEnd{}; }

}  // namespace detail
}  // namespace host
