// Fuzzes the settings reader: IniGetValue over every section and key the engine reads, and the whole settings load
// on the same text. The text is the input with a terminating zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "host/host.h"

namespace {

bool Init() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
    if (!host::Init(options)) return false;
    hv::EngineStateReset();
    hv::g_engine.osCode = 0;                               // the path-key branch: no per-user folder is made
    hv::g_coreLinks.createSaveFolders = [] { return 1; };  // never write folders from fuzz input
    hv::g_coreLinks.canOpenFile = [](const char*) { return 0; };
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Init();
    if (!ready) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* sections[] = {hv::kIniSectionProduct, hv::kIniSectionSave, hv::kIniSectionFont, hv::kIniSectionIcon,
                              "S"};
    const char* keys[] = {"bland", "name", "enable", "face", "size", "icon_line", "key"};
    for (const char* section : sections) {
        for (const char* key : keys) {
            char small[16], path[260], big[1024];
            int32_t word;
            uint8_t byte;
            hv::IniGetValue(text.c_str(), section, key, small, sizeof small, hv::kIniString);
            hv::IniGetValue(text.c_str(), section, key, path, sizeof path, hv::kIniString);
            hv::IniGetValue(text.c_str(), section, key, big, sizeof big, hv::kIniString);
            hv::IniGetValue(text.c_str(), section, key, &word, 4, hv::kIniInteger);
            hv::IniGetValue(text.c_str(), section, key, &byte, 1, hv::kIniInteger);
        }
    }
    hv::g_engine.previousRunState = 0;
    hv::LoadSystemIniFromText(text.c_str());
    return 0;
}
