// The markup reader and both layouts over untrusted text: each input is measured and laid out as a message and as a
// text window, and the typewriter then shows it to its end (click waits answered at once), under the engine's
// default font.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "scene/scene_node.h"
#include "text/font.h"
#include "text/text_layout.h"
#include "text/typewriter.h"

namespace {

// Shows the layout to its end: every step passes, a click is always waiting.
void TypeOut(hv::TextLayout* layout, hv::Sprite* sprite) {
    hv::SceneNode node{};
    node.textWindow = layout;
    node.sprite = sprite;
    layout->owner = &node;
    layout->revealAll = 1;
    for (int step = 0; step < 6000; ++step) {
        host::EventSet(hv::GetInputEventOfBank(0, 769));
        layout->stepTime -= 100000;  // every wait has passed
        if (hv::TextDisplayStep(&node) == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
    host::Init(options);
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    hv::g_engine.savingEnabled = 0;
    hv::ThreadTablesInit();
    hv::InputEventsInit();
    hv::SetRunState(hv::kRunStateRunning);
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
    hv::SetGlyphImageSource(hv::TextGlyphSource());
    hv::GlyphCacheInit();
    std::strcpy(hv::g_textSettings.badStart, "\x81\x41\x81\x42");  // 、。
    std::strcpy(hv::g_textSettings.badEnd, "\x81\x75");            // 「
    hv::g_textSettings.rubyRate = 0.5f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* start = text.data();
    size_t length = std::strlen(start);

    int32_t w = 0, h = 0;
    if (hv::TextMeasure(start, &w, &h, 0, 0) && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
        hv::Sprite* sprite = hv::SpriteNewSurface(w, h, 0, 0);
        if (hv::TextLayout* layout = hv::TextLayoutCreate(start, sprite)) {
            TypeOut(layout, sprite);
            hv::TextLayoutDestroy(&layout);
        }
        hv::SpriteDestroy(&sprite);
    }
    hv::Sprite* fixed = hv::SpriteNewSurface(120, 60, 0, 0);
    if (hv::TextLayout* layout = hv::TextLayoutCreate(start, fixed)) hv::TextLayoutDestroy(&layout);
    hv::SpriteDestroy(&fixed);

    if (length > 0) {
        const char* end = start + length - 1;
        int32_t ww = 0, wh = 0;
        if (hv::TextWindowMeasure(start, end, &ww, &wh, 1, 16, 300, 120) && ww <= 4096 && wh <= 4096) {
            hv::Sprite* sprite = hv::SpriteNewSurface(ww, wh, 0, 0);
            int32_t ex = 0, ey = 0;
            if (hv::TextLayout* layout = hv::TextWindowLayoutCreate(sprite, start, end, &ex, &ey, 1, 16, 300, 120)) {
                TypeOut(layout, sprite);
                hv::TextLayoutDestroy(&layout);
            }
            hv::SpriteDestroy(&sprite);
        }
    }
    return 0;
}
