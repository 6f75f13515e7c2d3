// The settings file "./system/System.ini" (Shift-JIS), the engine's INI reader and the settings read at every restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/core_links.h"

namespace hv {

constexpr int kPathSize = 260;

struct SystemSettings {
    char startScript[kPathSize];     // kept while non-empty
    char dataPathPrefix[kPathSize];  // emptied at every load, set only by SetDataPathPrefix
    char saveRoot[kPathSize];
    char menuScript[kPathSize];
    char saveScript[kPathSize];
    char loadScript[kPathSize];
    char configScript[kPathSize];
    char backScript[kPathSize];
    char closeScript[kPathSize];
    char resetScript[kPathSize];
    char productBland[256];
    char productName[512];
    char productVersion[256];
    char fontFace[256];
    int32_t fontSize;
    uint32_t fontColour;         // 0xRRGGBB
    uint32_t fontOutlineColour;  // 0xRRGGBB
    int32_t fontFlags;           // 0 from the file; set by SetDefaultFont
    int32_t fontWeight;
    int32_t voiceOn, seOn, bgmOn;
    int32_t voiceVolume, seVolume, bgmVolume;  // 0 to 1000
    int32_t voicePan, sePan, bgmPan;
    int32_t voiceFrequency, seFrequency, bgmFrequency;
    int32_t otherVoicesOn;
    char voiceFolder[256];
    char voicedNames[256];
    char enabledVoicedNames[256];
};

extern SystemSettings g_settings;

inline constexpr const char kSystemIniPath[] = "./system/System.ini";

// Section names of the settings file (Shift-JIS).
inline constexpr const char kIniSectionProduct[] = "\x83v\x83\x8D\x83_\x83N\x83g";  // プロダクト
inline constexpr const char kIniSectionSave[] = "\x83Z\x81[\x83u";                  // セーブ
inline constexpr const char kIniSectionScript[] = "\x83X\x83N\x83\x8A\x83v\x83g";   // スクリプト
inline constexpr const char kIniSectionFont[] = "\x83t\x83H\x83\x93\x83g";          // フォント
inline constexpr const char kIniSectionSound[] =
    "\x83T\x83"
    "E\x83\x93\x83h";  // サウンド
inline constexpr const char kIniSectionVoice[] =
    "\x83{\x83"
    "C\x83X";  // ボイス
inline constexpr const char kIniSectionText[] =
    "\x83"
    "e\x83L\x83X\x83g";  // テキスト
inline constexpr const char kIniSectionIcon[] =
    "\x83"
    "A\x83"
    "C\x83R\x83\x93";  // アイコン
inline constexpr const char kIniSectionBacklog[] =
    "\x83o\x83"
    "b\x83N\x83\x8D\x83O";  // バックログ
inline constexpr const char kIniSectionWindow[] =
    "\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E";                                                                       // ウィンドウ
inline constexpr const char kIniSectionMenu[] = "\x83\x81\x83j\x83\x85\x81[";  // メニュー
// The default font face: ＭＳ Ｐゴシック
inline constexpr const char kDefaultFontFace[] =
    "\x82l\x82r \x82o\x83S\x83V\x83"
    "b\x83N";

enum IniValueType : int { kIniString = 1, kIniInteger = 2 };

// Looks a value up in the whole zero-terminated file text; see ini_reader.cpp for the rules (they are the file
// format: game data depends on every one of them). Type 1 copies a value shorter than size; type 2 stores the decimal
// conversion as a 32-bit word (size 4) or one byte (size 1). The destination is zeroed first unless text is empty.
int IniGetValue(const char* text, const char* section, const char* key, void* destination, size_t size, int type);

// The restart's settings load: reads the file, then the sections. 0 when the global variables cannot be loaded.
int LoadSystemIni();
// The same on a text already in memory (null or "" for a missing file).
int LoadSystemIniFromText(const char* text);

int ReadProductSection(const char* text);
int ReadSaveSection(const char* text);
int ReadScriptSection(const char* text);
int ReadFontSection(const char* text);
int ReadSoundSection(const char* text);
int ReadVoiceSection(const char* text);

void SetDefaultFont(const char* face, int32_t size, uint32_t colour, uint32_t outlineColour, int32_t weight,
                    int32_t flags);
int SetDataPathPrefix(const char* path);  // refuses null or 260 bytes and more
int IsVoiceEnabled(const char* characterName);

// The save folder. Here the application-data folder is the host's data folder, and the root is
// <data>/<bland>/<name>/<version>, each product string made one safe folder name by SafeFolderName. A root that does
// not fit its 260-byte field is refused. A save-folder override (the command line's --save-dir, a local path)
// replaces the root.
constexpr size_t kMaxFolderNameBytes = 128;  // a Shift-JIS name of 128 bytes stays below 255 bytes in UTF-8
// Copies one product string as a single folder name: separators ("/", "\", ":") and control bytes become "_", a name
// of only dots gets "_" in front, double-byte characters are kept whole, and the name is cut at a character boundary
// to kMaxFolderNameBytes. 0 (and "") for an empty string.
int SafeFolderName(const char* product, char* out, size_t size);
// Builds <base>/<bland>/<name>/<version> into out; 0 when a string is empty or the result does not fit `size`.
int BuildSaveRoot(const char* baseSjis, const char* bland, const char* name, const char* version, char* out,
                  size_t size);
void SetSaveDirOverride(const std::string& localPath);  // "" clears it

// Reads the settings file whole through the core links' loader; false (and "") when it cannot be read.
bool LoadSettingsText(std::string* out);

}  // namespace hv
