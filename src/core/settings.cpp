// The settings read at every restart and the save folder.
#include "core/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "core/variables.h"
#include "host/host.h"

namespace hv {

// Fills the shared settings from the system INI text and decides where saves go. LoadSystemIni
// fetches the text and LoadSystemIniFromText runs the section readers in a fixed order: product
// names first, because the save root is built from them, then the save section, the variables
// hook, and the rest. Sound and voice values found in engine variables win over those in the file.
// Hooks in g_coreLinks, where set, replace the host's file and folder calls.
SystemSettings g_settings{};

namespace {

// Guards only g_saveDirOverride; g_settings is read and written without it.
std::mutex g_overrideMutex;
std::string g_saveDirOverride;  // Shift-JIS engine path, "" none

constexpr uint32_t kOsCodeWindows2000 = 335;  // codes above it choose the per-user save folder

// Needs a fieldSize of at least 1 and a value that does not lie inside field, because field is
// cleared before the copy.
void CopyCut(char* field, size_t fieldSize, const char* value) {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, value, strnlen(value, fieldSize - 1));  // cut on purpose: the field keeps its last byte 0
    // Never leave half of a double-byte character at the end.
    size_t len = std::strlen(field), i = 0;
    // The walk must start at the beginning, since a trail byte can have the same value as a lead
    // byte. Two double-byte characters cut to a 4-byte field leave 3 bytes; the third is a lone
    // lead byte and is zeroed, leaving one whole character.
    while (i < len) {
        if (SjisIsLeadLoose(static_cast<unsigned char>(field[i]))) {
            if (i + 1 >= len) {
                field[i] = 0;
                break;
            }
            i += 2;
        } else {
            ++i;
        }
    }
}

// Called after each variable write in this unit; does nothing while the event does not exist.
void SignalSystemVars() {
    if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
}

void SetNumberVariable(VariableSlot* v, double number) {
    VarSetNumber(v, number);
    v->type = kVarNumber;
    SignalSystemVars();
}

void SetStringVariable(VariableSlot* v, const char* text) {
    VarSetString(v, text);
    v->type = kVarString;
    SignalSystemVars();
}

// Works on g_settings.saveRoot in the host case, so the root must be set before the call.
int CreateSaveFolders() {
    if (g_coreLinks.createSaveFolders) return g_coreLinks.createSaveFolders();
    return host::MakeDirs(g_settings.saveRoot) ? 1 : 0;
}

int CanOpenFile(const char* path) {
    if (g_coreLinks.canOpenFile) return g_coreLinks.canOpenFile(path);
    std::FILE* f = host::OpenRead(path);
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// Builds the per-user save root from a base folder; 0 when it does not fit.
int RootBelow(const std::string& baseLocal) {
    char root[kPathSize];
    // The path is built in a local buffer first, so a failure leaves g_settings.saveRoot as it
    // was.
    if (!BuildSaveRoot(host::Utf8ToSjis(baseLocal).c_str(), g_settings.productBland, g_settings.productName,
                       g_settings.productVersion, root, sizeof root)) {
        return 0;
    }
    std::memcpy(g_settings.saveRoot, root, sizeof root);
    return 1;
}

}  // namespace

// Without a hook, a false return always comes with an empty text, never a partial one.
bool LoadSettingsText(std::string* out) {
    out->clear();
    if (g_coreLinks.loadWholeFile) return g_coreLinks.loadWholeFile(kSystemIniPath, out) != 0;
    std::FILE* f = host::OpenRead(kSystemIniPath);
    if (!f) return false;
    // The reader scans the whole text on every look-up; a settings file is a few kilobytes, so a much larger one is
    // not a settings file and is refused whole.
    constexpr int64_t kMaxSettingsBytes = 1 << 20;
    if (host::FileSizeOf(f) > kMaxSettingsBytes) {
        std::fclose(f);
        std::fprintf(stderr, "halvorn: %s is larger than 1 MiB; not read\n", kSystemIniPath);
        return false;
    }
    char buf[4096];
    size_t n;
    // The limit is tested again on the bytes really read, in case the file delivers more than its
    // reported size. Reading stops after at most one buffer beyond the limit, and the text is then
    // dropped.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out->size() <= static_cast<size_t>(kMaxSettingsBytes))
        out->append(buf, n);
    bool ok = !std::ferror(f) && out->size() <= static_cast<size_t>(kMaxSettingsBytes);
    std::fclose(f);
    if (!ok) out->clear();
    return ok;
}

// Makes one path component from a product text. It returns 0 for a null or empty product or a size
// below 3; a long text is cut at a character boundary instead of being refused.
int SafeFolderName(const char* product, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!product || !*product || size < 3) return 0;
    const size_t limit = std::min(size - 1, kMaxFolderNameBytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(product);
    size_t len = 0;
    bool onlyDots = true;
    // One leading byte is kept free for the "_" that a name of only dots gets.
    while (*p) {
        // Pairs are taken whole before the single-byte test, because a trail byte may be 0x5C and
        // would otherwise be replaced as a backslash.
        if (SjisIsLead(p[0]) && SjisIsTrail(p[1])) {
            if (len + 2 > limit - 1) break;
            out[len++] = static_cast<char>(p[0]);
            out[len++] = static_cast<char>(p[1]);
            p += 2;
            onlyDots = false;
            continue;
        }
        if (len + 1 > limit - 1) break;
        unsigned char c = *p++;
        // Separators, colons, control bytes and a lead byte without its trail become "_", so
        // "A:B/1" gives "A_B_1" and cannot add a folder level.
        bool unsafe = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || SjisIsLead(c);
        if (c != '.') onlyDots = false;
        out[len++] = unsafe ? '_' : static_cast<char>(c);
    }
    out[len] = 0;
    // A name such as ".." would mean the parent folder, so it becomes "_..". The move includes the
    // terminating NUL.
    if (onlyDots) {
        std::memmove(out + 1, out, len + 1);
        out[0] = '_';
    }
    return 1;
}

// Joins base, bland, name and version with "/". One missing part or a result that does not fit
// gives 0 with an empty out.
int BuildSaveRoot(const char* baseSjis, const char* bland, const char* name, const char* version, char* out,
                  size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!baseSjis || !*baseSjis) return 0;
    // The two extra bytes leave room for the NUL while SafeFolderName's limit stays at
    // kMaxFolderNameBytes.
    char parts[3][kMaxFolderNameBytes + 2];
    const char* strings[3] = {bland, name, version};
    for (int i = 0; i < 3; ++i) {
        if (!SafeFolderName(strings[i], parts[i], sizeof parts[i])) return 0;
    }
    std::string root = std::string(baseSjis) + "/" + parts[0] + "/" + parts[1] + "/" + parts[2];
    if (root.size() >= size) return 0;  // refused, never cut
    std::memcpy(out, root.c_str(), root.size() + 1);
    return 1;
}

// Only stores the path; it takes effect at the next ReadSaveSection. An empty path removes the
// override.
void SetSaveDirOverride(const std::string& localPath) {
    std::lock_guard<std::mutex> guard(g_overrideMutex);
    g_saveDirOverride = localPath.empty() ? std::string() : host::Utf8ToSjis(localPath);
}

int ReadProductSection(const char* text) {
    // Larger than the longest value IniGetValue takes, so a long name arrives here and is cut by
    // CopyCut. Read straight into the field, it would count as not found. A missing key keeps the
    // field's present value.
    char buf[1024];
    if (IniGetValue(text, kIniSectionProduct, "bland", buf, sizeof buf, kIniString)) {
        CopyCut(g_settings.productBland, sizeof g_settings.productBland, buf);
    }
    if (IniGetValue(text, kIniSectionProduct, "name", buf, sizeof buf, kIniString)) {
        CopyCut(g_settings.productName, sizeof g_settings.productName, buf);
    }
    if (IniGetValue(text, kIniSectionProduct, "version", buf, sizeof buf, kIniString)) {
        CopyCut(g_settings.productVersion, sizeof g_settings.productVersion, buf);
    }
    return 1;
}

int ReadSaveSection(const char* text) {
    char enable[16];
    if (IniGetValue(text, kIniSectionSave, "enable", enable, sizeof enable, kIniString)) {
        // Setting bit 0x20 folds upper case to lower, so "TRUE" and "True" both enable saving.
        // Other values that fit the buffer disable it, and a missing key leaves the flag alone.
        g_engine.savingEnabled = (std::strlen(enable) == 4 && (enable[0] | 0x20) == 't' && (enable[1] | 0x20) == 'r' &&
                                  (enable[2] | 0x20) == 'u' && (enable[3] | 0x20) == 'e')
                                     ? 1
                                     : 0;
    }
    // Copied under the lock so that the file and folder work below runs without holding it.
    std::string override;
    {
        std::lock_guard<std::mutex> guard(g_overrideMutex);
        override = g_saveDirOverride;
    }
    std::memset(g_settings.saveRoot, 0, sizeof g_settings.saveRoot);
    if (!override.empty() && override.size() < sizeof g_settings.saveRoot) {
        std::memcpy(g_settings.saveRoot, override.c_str(), override.size());
    } else {
        if (!override.empty()) std::fprintf(stderr, "halvorn: the save folder given is too long; not used\n");
        if (g_engine.osCode > kOsCodeWindows2000) {
            // All three names are needed, because BuildSaveRoot refuses an empty part.
            const bool named = g_settings.productBland[0] && g_settings.productName[0] && g_settings.productVersion[0];
            if (!named) {
                std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, ".\\save");
            } else if (!(RootBelow(host::DataHomeDir()) && CreateSaveFolders())) {
                // Reached when the data folder's root does not fit or its folders cannot be made.
                // The documents root only has to fit; its folders are made at the end of the
                // function.
                if (!RootBelow(host::DocumentsDir())) {
                    std::fprintf(stderr, "halvorn: no save folder fits below the data or documents folder\n");
                    std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, ".\\save");
                }
            }
        } else if (!IniGetValue(text, kIniSectionSave, "path", g_settings.saveRoot, sizeof g_settings.saveRoot,
                                kIniString)) {
            std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, ".\\save");
        }
    }
    if (VariableSlot* v = VarGetOrCreate("#SYSTEM_save_path")) SetStringVariable(v, g_settings.saveRoot);
    // Covers the branches that have made no folders yet: the override, the documents root,
    // ".\\save" and the path from the file.
    CreateSaveFolders();
    return 1;
}

int ReadScriptSection(const char* text) {
    struct {
        const char* key;
        char* field;
    } const scripts[] = {
        {"menu", g_settings.menuScript},     {"save", g_settings.saveScript}, {"load", g_settings.loadScript},
        {"config", g_settings.configScript}, {"back", g_settings.backScript}, {"close", g_settings.closeScript},
        {"reset", g_settings.resetScript},
    };
    for (const auto& s : scripts) {
        char buf[kPathSize];
        // A missing key keeps the earlier script, while a key naming a file that cannot be opened
        // clears it.
        if (!IniGetValue(text, kIniSectionScript, s.key, buf, sizeof buf, kIniString)) continue;
        std::memset(s.field, 0, kPathSize);
        // Copying the whole buffer is fine because IniGetValue zeroes it before storing the value.
        if (CanOpenFile(buf)) std::memcpy(s.field, buf, kPathSize);
    }
    // A start script already set wins over the file, and this path is stored without trying to
    // open it.
    if (!g_settings.startScript[0]) {
        IniGetValue(text, kIniSectionScript, "start", g_settings.startScript, kPathSize, kIniString);
    }
    return 1;
}

int ReadFontSection(const char* text) {
    char face[256];
    if (!IniGetValue(text, kIniSectionFont, "face", face, sizeof face, kIniString)) {
        CopyCut(face, sizeof face, kDefaultFontFace);
    }
    int32_t size = 16, weight = 400;
    // IniGetValue clears its destination before searching a non-empty text, so a missing key would
    // leave 0; the default has to be assigned again here and for the weight.
    if (!IniGetValue(text, kIniSectionFont, "size", &size, 4, kIniInteger)) size = 16;
    if (!IniGetValue(text, kIniSectionFont, "weight", &weight, 4, kIniInteger)) weight = 400;
    char colourText[64];
    uint32_t colour = 0xFFFFFF, outline = 0;
    if (IniGetValue(text, kIniSectionFont, "inline", colourText, sizeof colourText, kIniString)) {
        ParseColour(colourText, &colour, nullptr);
    }
    if (IniGetValue(text, kIniSectionFont, "outline", colourText, sizeof colourText, kIniString)) {
        ParseColour(colourText, &outline, nullptr);
    }
    SetDefaultFont(face, size, colour, outline, weight, 0);
    return 1;
}

int ReadSoundSection(const char* text) {
    struct Kind {
        const char* switchName;
        const char* volumeKey;
        const char* defaultName;
        const char* volumeName;
        int32_t* on;
        int32_t* volume;
        int32_t* pan;
        int32_t* frequency;
    } const kinds[] = {
        {"#SYSTEM_sound_bgm", "bgm_volume", "#SYSTEM_sound_volume_bgm_default", "#SYSTEM_sound_volume_bgm",
         &g_settings.bgmOn, &g_settings.bgmVolume, &g_settings.bgmPan, &g_settings.bgmFrequency},
        {"#SYSTEM_sound_se", "se_volume", "#SYSTEM_sound_volume_se_default", "#SYSTEM_sound_volume_se",
         &g_settings.seOn, &g_settings.seVolume, &g_settings.sePan, &g_settings.seFrequency},
        {"#SYSTEM_sound_voice", "voice_volume", "#SYSTEM_sound_volume_voice_default", "#SYSTEM_sound_volume_voice",
         &g_settings.voiceOn, &g_settings.voiceVolume, &g_settings.voicePan, &g_settings.voiceFrequency},
    };
    for (const Kind& k : kinds) {
        int32_t on = 1;
        // An existing variable decides the switch; otherwise one is created with 1, so sound
        // starts switched on.
        if (VariableSlot* v = VarFind(k.switchName)) {
            on = static_cast<int32_t>(v->number);
        } else if (VariableSlot* created = VarGetOrCreate(k.switchName)) {
            SetNumberVariable(created, 1.0);
        }
        int32_t fileVolume = 1000;
        if (!IniGetValue(text, kIniSectionSound, k.volumeKey, &fileVolume, 4, kIniInteger)) fileVolume = 1000;
        // The default variable follows the file on every read, but the current volume keeps an
        // existing variable's value. With 800 in the file and 500 in the variable, the default
        // becomes 800 and the volume used is 500.
        if (VariableSlot* d = VarGetOrCreate(k.defaultName)) SetNumberVariable(d, fileVolume);
        int32_t volume = fileVolume;
        if (VariableSlot* v = VarFind(k.volumeName)) {
            volume = static_cast<int32_t>(v->number);
        } else if (VariableSlot* created = VarGetOrCreate(k.volumeName)) {
            SetNumberVariable(created, fileVolume);
        }
        *k.on = on;
        *k.volume = volume;
        *k.pan = 0;
        *k.frequency = 1000;
    }
    return 1;
}

int ReadVoiceSection(const char* text) {
    IniGetValue(text, kIniSectionVoice, "all_name", g_settings.voicedNames, sizeof g_settings.voicedNames, kIniString);
    if (!IniGetValue(text, kIniSectionVoice, "path", g_settings.voiceFolder, sizeof g_settings.voiceFolder,
                     kIniString)) {
        CopyCut(g_settings.voiceFolder, sizeof g_settings.voiceFolder, "voice/");
    }
    // Every listed name starts enabled; an existing variable then replaces the whole list, even
    // with an empty text.
    CopyCut(g_settings.enabledVoicedNames, sizeof g_settings.enabledVoicedNames, g_settings.voicedNames);
    if (VariableSlot* v = VarFind("#SYSTEM_voice_enable_list")) {
        CopyCut(g_settings.enabledVoicedNames, sizeof g_settings.enabledVoicedNames, v->text);
    } else if (VariableSlot* created = VarGetOrCreate("#SYSTEM_voice_enable_list")) {
        SetStringVariable(created, g_settings.voicedNames);
    }
    g_settings.otherVoicesOn = 1;
    if (VariableSlot* v = VarFind("#SYSTEM_voice_enable_another")) {
        g_settings.otherVoicesOn = static_cast<int32_t>(v->number);
    } else if (VariableSlot* created = VarGetOrCreate("#SYSTEM_voice_enable_another")) {
        SetNumberVariable(created, 1.0);
    }
    return 1;
}

int LoadSystemIniFromText(const char* text) {
    if (!text) text = "";
    // In the running state the old settings are kept, so fields that the readers leave alone, such
    // as a start script already set, survive the reload.
    if (g_engine.previousRunState != kRunStateRunning) g_settings = SystemSettings{};
    std::memset(g_settings.dataPathPrefix, 0, sizeof g_settings.dataPathPrefix);
    ReadProductSection(text);
    ReadSaveSection(text);
    // Runs before the sound and voice readers because they look up variables and create those they
    // do not find. A 0 from the hook ends the load with the script, font, sound and voice sections
    // unread.
    if (g_coreLinks.varsInitLoadCommon && !g_coreLinks.varsInitLoadCommon()) return 0;
    ReadScriptSection(text);
    ReadFontSection(text);
    ReadSoundSection(text);
    ReadVoiceSection(text);
    return 1;
}

int LoadSystemIni() {
    std::string text;
    // The result is not needed: after a failed host read the text is empty, every look-up fails
    // and the readers use their fallbacks.
    LoadSettingsText(&text);
    return LoadSystemIniFromText(text.c_str());
}

// A null face is stored as an empty name. Do not pass g_settings.fontFace itself, since CopyCut
// clears that field before copying.
void SetDefaultFont(const char* face, int32_t size, uint32_t colour, uint32_t outlineColour, int32_t weight,
                    int32_t flags) {
    CopyCut(g_settings.fontFace, sizeof g_settings.fontFace, face ? face : "");
    g_settings.fontSize = size;
    g_settings.fontColour = colour;
    g_settings.fontOutlineColour = outlineColour;
    g_settings.fontWeight = weight;
    g_settings.fontFlags = flags;
}

int SetDataPathPrefix(const char* path) {
    // A path that does not fit with its NUL is refused and the old prefix stays.
    if (!path || std::strlen(path) >= kPathSize) return 0;
    std::memset(g_settings.dataPathPrefix, 0, kPathSize);
    std::memcpy(g_settings.dataPathPrefix, path, std::strlen(path));
    return 1;
}

int IsVoiceEnabled(const char* characterName) {
    if (!characterName) return 0;
    // This is a substring search, so "Ann" also matches a listed "Anna". A listed name depends on
    // the enabled list, and an unlisted one on otherVoicesOn.
    if (std::strstr(g_settings.voicedNames, characterName)) {
        return std::strstr(g_settings.enabledVoicedNames, characterName) ? 1 : 0;
    }
    return g_settings.otherVoicesOn;
}

}  // namespace hv
