// Parser of script text: definitions, parameters, nested definitions, preformatted sections, anonymous blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "script/context.h"
#include "script/parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
    host::Init(options);
    hv::EngineStateReset();
    hv::g_engine.savingEnabled = 0;
    hv::ThreadTablesInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Loaded texts end with a NUL; the file's own bytes may hold further NULs.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    static hv::ScriptContext context;
    hv::ResetScriptContext(&context);
    context.inUse = 1;
    context.fileSlots[0].data = reinterpret_cast<uint8_t*>(text.data());
    std::memcpy(context.fileSlots[0].path, "fuzz.txt", 9);
    hv::ParseTopLevel(&context, 0, text.data());
    // Every recorded position lies inside the text.
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (hv::ScriptBlock* b = &context.firstBlock; b; b = b->next) {
        if (!b->inUse) continue;
        if (b->bodyStart && (b->bodyStart < begin || b->bodyStart > end)) __builtin_trap();
        if (b->bodyEnd && (b->bodyEnd < begin - 1 || b->bodyEnd >= end)) __builtin_trap();
        if (b->entry && (b->entry < begin || b->entry > end)) __builtin_trap();
    }
    context.fileSlots[0].data = nullptr;
    hv::FreeScriptBlocks(&context.firstBlock);
    return 0;
}
