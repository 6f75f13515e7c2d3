// Script variables named #SYSTEM_ or $SYSTEM_ that steer the engine.
#pragma once

namespace hv {

// The engine settings, in the order of their names after the "#SYSTEM_" / "$SYSTEM_" prefix.
enum SystemSetting : int {
    kSetPlaySpeed,
    kSetSoundBgm,
    kSetSoundSe,
    kSetSoundVoice,
    kSetSoundVolumeBgm,
    kSetSoundVolumeSe,
    kSetSoundVolumeVoice,
    kSetWindowFull,
    kSetMenuLock,
    kSetBacklogLock,
    kSetTextAuto,
    kSetTextSpeed,
    kSetTextErase,
    kSetSptName,
    kSetSkip,
    kSetKeepSkip,
    kSetSkipAbsolute,
    kSetVoiceEnableList,
    kSetVoiceEnableAnother,
    kSetProductCode,
    kSetTextInterval,
    kSetCurrentPath,
    kSetAutoWaitPerCharacter,
    kSetAutoTextBreakVoice,
    kSetClickBreakVoice,
    kSetSaveLastSelect,
    kSetLastText,
    kSetShowCursor,
    kSetBreakPlayMovie,
    kSetLowThreadPriority,
    kSetTextEraseLock,
    kSetSkipLock,
    kSetVideoAspectFixed,
    kSetSaveLock,
    kSetLoadLock,
    kSystemSettingCount
};

// The setting a full variable name ("#SYSTEM_skip") names, or -1. The part after the prefix is compared exactly.
int SystemSettingOf(const char* name);

// Applies the engine setting named by the variable `name` (with its "#" or "$"); 1 when it was one and was applied.
// Called by the expression evaluator's assignments and by the variables-file loaders for every variable they read.
// A #SYSTEM_product_code that is not this build's code ends the program (0).
int ApplySystemVariable(const char* name);

// After a slot was loaded: the menu variables that exist become 0 and "". Returns 1.
int ResetMenuVariables();

// 1 when `text` is this build's product code.
int CheckProductCode(const char* text);
inline constexpr const char kProductCode[] = "HALVORN-RUNTIME-2026A";  // 21 characters

}  // namespace hv
