/*
 * Carries a script's change of a system variable over into the engine's settings, state and
 * subsystems. ApplySystemVariable finds the slot, turns its name into a row number, runs that row,
 * then pulses the event and asks for the global variables to be saved. The value is read from the
 * slot and not passed in, so it must be stored before the call. Subsystems are reached through
 * links that are tested first, so a row whose link is null leaves that subsystem alone.
 * ResetMenuVariables stands apart: it writes the slots directly and runs no row.
 */
#include "core/system_variables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/core_links.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "host/host.h"

namespace hv {

namespace {

// The names after the eight-character prefix, in the order of SystemSetting.
constexpr const char* kSettingNames[kSystemSettingCount] = {
    "play_speed",
    "sound_bgm",
    "sound_se",
    "sound_voice",
    "sound_volume_bgm",
    "sound_volume_se",
    "sound_volume_voice",
    "window_full",
    "menu_lock",
    "backlog_lock",
    "text_auto",
    "text_speed",
    "text_erase",
    "spt_name",
    "skip",
    "keep_skip",
    "skip_absolute",
    "voice_enable_list",
    "voice_enable_another",
    "product_code",
    "text_interval",
    "current_path",
    "auto_wait_per_character",
    "auto_text_break_voice",
    "click_break_voice",
    "save_last_select",
    "last_text",
    "show_cursor",
    "break_play_movie",
    "low_thread_priority",
    "text_erase_lock",
    "skip_lock",
    "video_aspect_fixed",
    "save_lock",
    "load_lock",
};

constexpr const char* kMenuVariables[] = {
    "$SYSTEM_menu_enable",      "$SYSTEM_backlog_enable",     "$SYSTEM_menu_back_select",  "$SYSTEM_menu_load_enable",
    "$SYSTEM_menu_save_enable", "$SYSTEM_menu_config_enable", "$SYSTEM_menu_close_enable", "$SYSTEM_menu_reset_enable",
    "$SYSTEM_save_lock",        "$SYSTEM_load_lock",
};

constexpr size_t kPrefixLength = 8;  // "#SYSTEM_" or "$SYSTEM_"

// Toward zero, saturated to the 32-bit range (NaN is 0).
int32_t Truncated(double number) {
    // NaN fails both range comparisons below and would reach the cast, where the result is
    // undefined.
    if (std::isnan(number)) return 0;
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(number);
}

// The limits are compared as doubles, before the cast, so a huge number never reaches it: 1500
// gives 1000, 999.9 gives 999 and -5 gives 0.
int32_t ClampedVolume(double number) {
    if (number <= 0) return 0;
    if (number >= 1000) return 1000;
    return static_cast<int32_t>(number);
}

// The link takes no argument, so callers store the new switch or volume in g_settings first.
void UpdateSoundFactors() {
    if (g_coreLinks.soundUpdateKindFactors) g_coreLinks.soundUpdateKindFactors();
}

void SkipModeOff() {
    if (g_engine.skipMode) SetSkipMode(0);
}

// Copies at most size - 1 bytes and zeroes the rest, so the result is terminated and no tail of a
// longer earlier text remains. The size must be at least 1.
void CopyCut(char* out, size_t size, const char* text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    std::memset(out + n, 0, size - n);
}

// Applies one row; false when the row itself ends the apply without the rest (the product code).
bool ApplyRow(int setting, VariableSlot* v) {
    const double number = v->number;
    // Switch rows test the untruncated number, rows that store a whole number take n: 0.5 turns
    // the music on, but gives showCursor 0.
    const int32_t n = Truncated(number);
    switch (setting) {
        case kSetPlaySpeed: SetPlaySpeed(n); break;
        case kSetSoundBgm:
            g_settings.bgmOn = number != 0 ? 1 : 0;
            UpdateSoundFactors();
            break;
        case kSetSoundSe:
            g_settings.seOn = number != 0 ? 1 : 0;
            UpdateSoundFactors();
            break;
        case kSetSoundVoice:
            g_settings.voiceOn = number != 0 ? 1 : 0;
            UpdateSoundFactors();
            break;
        // The engine takes the clamped volume; the variable keeps what the script stored.
        case kSetSoundVolumeBgm:
            g_settings.bgmVolume = ClampedVolume(number);
            UpdateSoundFactors();
            break;
        case kSetSoundVolumeSe:
            g_settings.seVolume = ClampedVolume(number);
            UpdateSoundFactors();
            break;
        case kSetSoundVolumeVoice:
            g_settings.voiceVolume = ClampedVolume(number);
            UpdateSoundFactors();
            break;
        case kSetWindowFull:
            if (g_coreLinks.applyWindowFull) g_coreLinks.applyWindowFull(number);
            break;
        case kSetMenuLock:
            // Locking the menu also ends skipping and text erase; a zero changes nothing here, so
            // neither comes back on unlocking.
            if (number != 0) {
                SkipModeOff();
                SetTextErase(0);
            }
            break;
        case kSetTextAuto: SyncTextAuto(); break;
        // The variable counts in thousandths: 1500 gives a factor of 1.5.
        case kSetTextSpeed: g_engine.textSpeedFactor = static_cast<float>(number * 0.001); break;
        case kSetTextErase: SetTextErase(number != 0 ? 1 : 0); break;
        case kSetSkip: SetSkipMode(n); break;
        case kSetKeepSkip: g_engine.keepSkip = number != 0 ? 1 : 0; break;
        case kSetSkipAbsolute: g_engine.skipAbsolute = number != 0 ? 1 : 0; break;
        case kSetVoiceEnableList:
            CopyCut(g_settings.enabledVoicedNames, sizeof g_settings.enabledVoicedNames, v->text);
            break;
        case kSetVoiceEnableAnother: g_settings.otherVoicesOn = n; break;
        case kSetProductCode:
            if (!CheckProductCode(v->text)) {
                // Script data made for another engine build: the program ends rather than run it.
                EngineRequestQuit();
                // ApplySystemVariable then returns 0 before the event pulse and the save.
                return false;
            }
            break;
        case kSetTextInterval:
            if (g_coreLinks.setTextInterval) g_coreLinks.setTextInterval(n);
            break;
        case kSetCurrentPath: SetDataPathPrefix(v->text); break;
        // A negative wait would be read as a wait of weeks: it counts as none.
        case kSetAutoWaitPerCharacter: g_engine.autoWaitPerCharacter = static_cast<uint32_t>(n < 0 ? 0 : n); break;
        case kSetAutoTextBreakVoice: g_engine.autoTextBreakVoice = n; break;
        case kSetClickBreakVoice: g_engine.clickBreakVoice = n; break;
        case kSetLastText:
            if (g_coreLinks.rebuildLastText) {
                // The link works on its own copy, so a later write to the slot cannot change the
                // text during the rebuild.
                char copy[kVarTextSize];
                CopyCut(copy, sizeof copy, v->text);
                g_coreLinks.rebuildLastText(copy);
            }
            break;
        case kSetShowCursor:
            g_engine.showCursor = n;
            if (n != 0 && g_coreLinks.postMouseMove) g_coreLinks.postMouseMove();
            break;
        case kSetBreakPlayMovie: g_engine.breakPlayMovie = n; break;
        case kSetLowThreadPriority:
            // The test is on the truncated number: 0.9 counts as 0, while 2 leaves both the stored
            // value and the render thread as they were.
            if (n == 1 || n == 0) {
                g_engine.lowThreadPriority = n;
                if (g_coreLinks.setRenderThreadPriority) g_coreLinks.setRenderThreadPriority(n);
            }
            break;
        case kSetTextEraseLock:
            g_engine.textEraseLock = n;
            // Setting the lock also switches the erase off; clearing it does not switch it on
            // again. The skip lock below works the same way.
            if (n != 0) SetTextErase(0);
            break;
        case kSetSkipLock:
            g_engine.skipLock = n;
            if (n != 0) SkipModeOff();
            break;
        case kSetVideoAspectFixed: {
            const int mode = g_coreLinks.applyAspectFixed ? g_coreLinks.applyAspectFixed(number) : 0;
            // Mode 0 for a non-zero request, which is also the outcome without the link, is
            // written back, so the script reads 0 instead of its own value.
            if (mode == 0 && number != 0) VarSetNumber(v, 0);
            break;
        }
        // These rows still return true, so the event and the save follow for them too.
        default: break;  // the rows that the subsystems read from the variable itself
    }
    return true;
}

}  // namespace

int SystemSettingOf(const char* name) {
    // The length is tested first so that the steps past the first character and the prefix stay
    // inside the name. The first character itself is not compared: "#SYSTEM_skip" and
    // "$SYSTEM_skip" give the same row.
    if (!name || strnlen(name, kPrefixLength) < kPrefixLength) return -1;
    if (std::strncmp(name + 1, "SYSTEM_", 7) != 0) return -1;
    const char* rest = name + kPrefixLength;
    for (int i = 0; i < kSystemSettingCount; ++i)
        if (std::strcmp(rest, kSettingNames[i]) == 0) return i;
    return -1;
}

int ApplySystemVariable(const char* name) {
    VariableSlot* v = name ? VarFind(name) : nullptr;
    if (!v) return 0;
    const int setting = SystemSettingOf(v->name);
    if (setting < 0) return 0;
    if (!ApplyRow(setting, v)) return 0;
    // Pulse and save come after the row, so a woken thread finds the new state and the save comes
    // after any value the row wrote back.
    if (g_engine.SystemVarsEvent) host::EventPulse(g_engine.SystemVarsEvent);
    if (g_coreLinks.saveGlobalVariables) g_coreLinks.saveGlobalVariables();
    return 1;
}

int ResetMenuVariables() {
    for (const char* name : kMenuVariables) {
        if (VariableSlot* v = VarFind(name)) {
            // A slot holds a number and a text, so both are cleared.
            VarSetNumber(v, 0);
            VarSetString(v, "");
            if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
        }
    }
    return 1;
}

// The match is exact, byte for byte, and null counts as a mismatch.
int CheckProductCode(const char* text) { return text && std::strcmp(text, kProductCode) == 0 ? 1 : 0; }

}  // namespace hv
