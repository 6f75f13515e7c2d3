// The block runner and the built-in commands over untrusted script text: the text is parsed as a start script and
// its "main" runs on a script thread of its own with a statement budget; a virtual-time limit ends scripts that wait
// for input that never comes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "commands/dispatcher.h"
#include "core/engine_state.h"
#include "core/heap.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/rasteriser.h"
#include "resources/file_record.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/runner.h"
#include "script/script_links.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace {
constexpr int64_t kStatements = 20000;
constexpr uint32_t kVirtualLimitMs = 60000;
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
    hv::g_engine.QuitEvent = host::EventCreate(true, false);
    hv::g_engine.RunStateEvent = host::EventCreate(true, false);
    hv::g_engine.SkipEvent = host::EventCreate(true, false);
    hv::g_engine.SystemVarsEvent = host::EventCreate(true, false);
    // As in the program, the runner hands commands to the dispatcher, whose creations reach the scene and display.
    hv::WindowsInit();
    hv::DisplayInit();
    hv::RenderTablesInit();
    hv::g_scriptLinks.commandDispatch = hv::ScriptCommandDispatch;
    hv::SetRunState(hv::kRunStateRunning);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    hv::VarsClearLocals();
    hv::ClearChainStop(hv::kChainGame);
    hv::ScriptContext* head = hv::ChainHead(hv::kChainGame);
    hv::ScriptContext* context = hv::AllocScriptContext(head);
    if (!context) return 0;
    hv::FileRecord record{};
    std::memcpy(record.path, "fuzz.txt", 9);
    std::vector<uint8_t> text(data, data + size);
    record.data = text.data();
    record.size = static_cast<uint32_t>(size);
    bool ok = hv::LoadScriptFromMemory(context, &record) >= 0 && hv::AssignContextId(&context->layerId);
    if (ok) {
        for (hv::ScriptBlock* b = &context->firstBlock; b; b = b->next) {
            if ((b->kind == hv::kBlockChapter || b->kind == hv::kBlockScene) && std::strcmp(b->name, "main") == 0) {
                context->currentBlock = b;
                break;
            }
        }
        // Without a main, the first block runs (a free embedded block runs nothing).
        if (!context->currentBlock) context->currentBlock = &context->firstBlock;
        hv::g_statementBudget = kStatements;
        host::Thread* thread = hv::ThreadStart(hv::ScriptThreadMain, 1, context);
        if (thread) {
            context->thread = thread;
            if (!host::ThreadJoin(thread, kVirtualLimitMs)) {
                hv::RequestChainStop(hv::kChainGame);
                host::ThreadJoin(thread, host::kInfinite);
            }
        }
        hv::g_statementBudget = -1;
    }
    hv::RequestChainStop(hv::kChainGame);
    while (head->next) {
        hv::ScriptContext* last = head->next;
        while (last->next) last = last->next;
        hv::FreeScriptContext(last);
    }
    if (head->inUse) hv::FreeScriptContext(head);
    return 0;
}
