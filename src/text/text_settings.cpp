// The text values of the settings file and of the interval variable, read at every restart.
#include <cstring>
#include <string>

#include "core/settings.h"
#include "script/variables.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"

namespace hv {

TextSettings g_textSettings = {30, {}, 16, 0, 0.0f, {}};

namespace {

constexpr const char kTextIntervalVar[] = "$SYSTEM_text_interval";

// Steps by whole Shift-JIS characters, so the second byte of a double-byte character is not
// mistaken for a character of its own. An empty list forbids nothing.
int InList(const char* list, uint32_t code) {
    for (const char* p = list; *p; p += SjisCharBytes(p)) {
        if (SjisCodeAt(p) == code) return 1;
    }
    return 0;
}

}  // namespace

int LoadTextSettings() {
    // Created only when missing, so a value set earlier outlives the restart.
    if (!VarFind("#SYSTEM_text_auto")) {
        if (VariableSlot* slot = VarGetOrCreate("#SYSTEM_text_auto")) VarSetNumber(slot, 0);
    }
    VariableSlot* interval = VarFind(kTextIntervalVar);
    g_textSettings.interval = interval ? static_cast<int32_t>(interval->number) : 30;
    // Reveal converts the interval to an unsigned count, which has no room for negative values.
    if (g_textSettings.interval < 0) g_textSettings.interval = 0;
    // Defaults go in before the file is read, so nothing of the previous run remains when the
    // settings cannot be loaded.
    std::memset(g_textSettings.badStart, 0, sizeof g_textSettings.badStart);
    std::memset(g_textSettings.badEnd, 0, sizeof g_textSettings.badEnd);
    g_textSettings.marginLine = 0;
    g_textSettings.marginRow = 16;
    g_textSettings.rubyRate = 0.0f;
    std::string text;
    if (LoadSettingsText(&text)) {
        const char* t = text.c_str();
        IniGetValue(t, kIniSectionText, "margin_line", &g_textSettings.marginLine, 4, kIniInteger);
        IniGetValue(t, kIniSectionText, "margin_row", &g_textSettings.marginRow, 4, kIniInteger);
        IniGetValue(t, kIniSectionText, "bad_start", g_textSettings.badStart, sizeof g_textSettings.badStart,
                    kIniString);
        IniGetValue(t, kIniSectionText, "bad_end", g_textSettings.badEnd, sizeof g_textSettings.badEnd, kIniString);
        int32_t rate = 0;
        IniGetValue(t, kIniSectionText, "ruby_rate", &rate, 4, kIniInteger);
        // The file holds a percentage: 50 becomes 0.5.
        g_textSettings.rubyRate = static_cast<float>(rate * 0.01);
    }
    return 1;
}

// Writes the variable too, because LoadTextSettings takes the interval from there at the next
// restart. A negative value is refused and changes nothing.
int SetTextInterval(int32_t ms) {
    if (ms < 0) return 0;
    g_textSettings.interval = ms;
    if (VariableSlot* slot = VarGetOrCreate(kTextIntervalVar)) VarSetNumber(slot, ms);
    return 1;
}

int IsLineStartForbidden(uint32_t code) { return InList(g_textSettings.badStart, code); }
int IsLineEndForbidden(uint32_t code) { return InList(g_textSettings.badEnd, code); }

// Without a rate or style the height is 10. Otherwise the fraction is cut off: height 25 at rate
// 0.5 gives 12.
int32_t RubyHeight(const TextStyle* style) {
    if (g_textSettings.rubyRate == 0.0f || !style) return 10;
    return static_cast<int32_t>(static_cast<float>(style->logFont.height) * g_textSettings.rubyRate);
}

}  // namespace hv
