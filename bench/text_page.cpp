// Text benchmark: a 400-character page of mixed kana and kanji with ruby, at the default font.
//
// 1. Laid out and drawn (every glyph copied into the text image) with the glyph cache warm (the font loaded ahead,
//    as the font-loading command does); goal under 1 ms.
// 2. The same with the glyph cache empty, beside FreeType's own load and render of the same glyphs at the same size;
//    goal within 1.3 times.
// 3. The typewriter's cost per frame while it reveals one glyph a frame; goal under 0.5 ms.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/scene_node.h"
#include "text/font.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"
#include "text/typewriter.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 400 characters: hiragana, katakana and kanji in turn, with a two-character ruby every 25 characters.
std::string MakePage(int* characters) {
    const char* kana[] = {"\x82\xA0", "\x82\xA2", "\x82\xA4", "\x82\xA9", "\x82\xB3", "\x82\xBD", "\x82\xC8",
                          "\x82\xCD", "\x82\xDC", "\x82\xE2", "\x83\x41", "\x83\x4A", "\x83\x54", "\x83\x5E"};
    const char* kanji[] = {"\x8A\xBF", "\x8E\x9A", "\x93\xFA", "\x96\x7B", "\x8C\xEA", "\x95\xB6", "\x8F\x91",
                           "\x90\x6C", "\x8E\x9E", "\x8A\xD4", "\x90\xA2", "\x8A\x45", "\x90\x85", "\x89\xCE"};
    std::string page;
    int n = 0;
    for (int i = 0; n < 400; ++i) {
        if (i % 25 == 0 && n + 2 <= 400) {
            page += "<RUBY=\x82\xA9\x82\xC8>";
            page += kanji[i % 14];
            page += kanji[(i + 3) % 14];
            page += "</RUBY>";
            n += 2;
            continue;
        }
        page += (i % 3 == 0) ? kanji[(i * 5) % 14] : kana[(i * 7) % 14];
        ++n;
    }
    *characters = n;
    return page;
}

// Lays the page out into a 780 x 580 image and shows all of it; returns the glyphs shown.
int LayOutAndDraw(const std::string& page, hv::Sprite* sprite) {
    hv::TextLayout* layout = hv::TextLayoutCreate(page.c_str(), sprite);
    if (!layout) return -1;
    hv::SceneNode node{};
    node.textWindow = layout;
    node.sprite = sprite;
    layout->owner = &node;
    layout->atOnce = 1;
    while (hv::TextDisplayStep(&node) == 1) {}
    int shown = layout->current;
    hv::TextLayoutDestroy(&layout);
    return shown;
}

void LoadPageFont(const std::string& page) {
    hv::TextStyle style;
    hv::FontCreateDefault(&style);
    hv::TextStyle ruby;
    hv::FontCreateDefault(&ruby);
    hv::FontCreate(&ruby, hv::RubyHeight(&style), 400, 0, 0, 0, ruby.logFont.faceName);
    std::set<uint32_t> seen;
    for (const char* p = page.c_str(); *p; p += hv::SjisCharBytes(p)) {
        uint32_t code = hv::SjisCodeAt(p);
        if (code < 0x100 || !seen.insert(code).second) continue;
        hv::GlyphCacheAdd(&style, code);
        hv::GlyphCacheAdd(&ruby, code);
    }
    hv::FontRelease(&ruby);
    hv::FontRelease(&style);
}

// FreeType alone: load and render every double-byte character of the page at the font's size.
double FreeTypeOnly(const std::string& page, const std::string& file, int32_t height, int rounds) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, file.c_str(), 0, &face)) return -1;
    // The same size as the engine's: the cell (the Windows ascent + descent) is the font height.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double cell = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height * face->units_per_EM * 64.0 / cell + 0.5), 72, 72);
    std::vector<uint32_t> unicode;
    for (const char* p = page.c_str(); *p; p += hv::SjisCharBytes(p)) {
        uint32_t code = hv::SjisCodeAt(p);
        if (code >= 0x100) unicode.push_back(host::SjisCodeToUnicode(code));
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (uint32_t cp : unicode) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_BITMAP);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        }
        times.push_back(Ms(Clock::now() - t0));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return Median(times);
}

}  // namespace

int main() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    if (!host::Init(options)) return 1;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    if (!hv::ThreadTablesInit()) return 1;
    hv::g_engine.initialised = 1;
    if (!hv::WindowsInit() || !hv::DisplayInit() || !hv::InputEventsInit()) return 1;
    hv::SetRunState(hv::kRunStateRunning);
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
    hv::SetGlyphImageSource(hv::TextGlyphSource());
    hv::GlyphCacheInit();

    int characters = 0;
    const std::string page = MakePage(&characters);
    hv::Sprite* sprite = hv::SpriteNewSurface(780, 580, 0, 0);
    constexpr int kRounds = 200;

    // 2 first, while nothing of the page is cached: one ASCII line opens the face (fontconfig, the face file, the
    // size), then the page's first pass renders every glyph; later passes empty the glyph cache each time but find
    // the host's rendered bitmaps.
    LayOutAndDraw("warm-up", sprite);
    auto t0 = Clock::now();
    int shown = LayOutAndDraw(page, sprite);
    double first = Ms(Clock::now() - t0);
    std::vector<double> cold;
    for (int r = 0; r < 50; ++r) {
        hv::GlyphCacheInit();
        auto t = Clock::now();
        LayOutAndDraw(page, sprite);
        cold.push_back(Ms(Clock::now() - t));
    }
    hv::TextStyle probe;
    hv::FontCreateDefault(&probe);
    std::string file = host::FontFilePath(probe.font);
    hv::FontRelease(&probe);
    double freetype = FreeTypeOnly(page, file, 16, 50);

    // 1: warm.
    LoadPageFont(page);
    std::vector<double> warm;
    for (int r = 0; r < kRounds; ++r) {
        auto t = Clock::now();
        LayOutAndDraw(page, sprite);
        warm.push_back(Ms(Clock::now() - t));
    }

    // 3: one glyph a frame.
    hv::TextLayout* layout = hv::TextLayoutCreate(page.c_str(), sprite);
    hv::SceneNode node{};
    node.textWindow = layout;
    node.sprite = sprite;
    layout->owner = &node;
    std::vector<double> frames;
    for (int f = 0; f < 400 && layout->current < 2048; ++f) {
        layout->stepTime = host::NowMs() - 16;  // one frame has passed since the last glyph
        auto t = Clock::now();
        int r = hv::TextDisplayStep(&node);
        frames.push_back(Ms(Clock::now() - t));
        if (r == 0) break;
    }
    hv::TextLayoutDestroy(&layout);

    std::printf("page: %d characters (%d shown), %zu bytes of text with markup\n", characters, shown, page.size());
    std::printf("warm cache, layout + draw: median %.3f ms (goal < 1 ms)\n", Median(warm));
    std::printf("cold cache, layout + draw: first pass %.3f ms, then median %.3f ms\n", first, Median(cold));
    std::printf(
        "FreeType load + render of the page's glyphs: median %.3f ms; first pass / FreeType = %.2f, later "
        "passes / FreeType = %.2f (goal <= 1.3)\n",
        freetype, first / freetype, Median(cold) / freetype);
    std::printf("typewriter, one glyph a frame: median %.4f ms, worst %.4f ms per frame (goal < 0.5 ms)\n",
                Median(frames), *std::max_element(frames.begin(), frames.end()));
    hv::SpriteDestroy(&sprite);
    std::fflush(stdout);
    hv::InputEventsTerm();
    host::Shutdown();
    return 0;
}
