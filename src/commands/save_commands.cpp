// Save, file and system commands: saving into a slot, asking for a load, deleting a slot, the mouse position and the
// local time into variables, writing a text file, restarting, quitting, and handing an address or a program to the
// desktop.
#include <cstring>
#include <string>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/engine_state.h"
#include "core/heap.h"
#include "core/helpers.h"
#include "core/startup.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "platform/windows.h"
#include "resources/file_record.h"
#include "save/save_folder.h"
#include "save/save_road.h"
#include "script/context.h"
#include "script/variables.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

void SetNumber(const char* name, double value) {
    if (!name || !name[0]) return;
    // The name must carry its '#' or '$'; no slot (a plain word, a full table) drops the value.
    if (name[0] != '#' && name[0] != '$') return;
    if (VariableSlot* slot = VarGetOrCreate(name)) VarSetNumber(slot, value);
}

// The folder part of a path up to and including its last separator ("" without one).
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsWebAddress(const char* address) {
    return std::strncmp(address, "http://", 7) == 0 || std::strncmp(address, "https://", 8) == 0;
}

// A shell result: above 32 for success.
constexpr int kShellStarted = 42, kShellFailed = 2;

int OpenBelowProgramFolder(const char* address) {
    const std::string program = host::ProgramFolder();
    if (program.empty() || !PathStaysInside(address)) return kShellFailed;
    const std::string folder = FolderOf(address);
    const std::string directory = program + folder;
    const std::string file = program + address;
    if (host::StartProgram(file.c_str(), directory.c_str())) return kShellStarted;
    // Not a program: a document opened with the desktop's handler, if it is there.
    if (host::IsRegularFile(file.c_str()) && host::OpenExternal(host::FullPath(file.c_str()).c_str()))
        return kShellStarted;
    return kShellFailed;
}

}  // namespace

// This host has no lettered drives: no volume is ever found by its label.
char FindDriveByVolumeLabel(const char* label, int /*anyDrive*/) {
    (void)label;
    return 0;
}

void CmdSave(ScriptContext*, ScriptBlock* block, CommandArgs& args) {
    const int32_t slot = ArgToInt(Arg(args, 0));
    if (!SlotNumberValid(slot)) return;
    CursorRequestShape(kCursorWait);
    // The saved script goes on behind this statement when the slot is loaded.
    block->cursor = args.next;
    block->resume = args.next;
    if (SaveSlot(slot)) CursorRequestShape(kCursorArrow);
}

void CmdDeleteSaveFile(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const int32_t slot = ArgToInt(Arg(args, 0));
    if (!SlotNumberValid(slot)) return;
    CursorRequestShape(kCursorWait);
    if (DeleteSlot(slot)) CursorRequestShape(kCursorArrow);
}

void CmdLoad(ScriptContext*, ScriptBlock*, CommandArgs& args) { RequestSlotLoad(ArgToInt(Arg(args, 0))); }

void CmdCursorPosition(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, g_windows.mainWindow);
    SetNumber(Arg(args, 0), x);
    SetNumber(Arg(args, 1), y);
}

void CmdDateTime(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const host::TimeOfDay t = host::LocalTimeOfDay();
    const double values[6] = {double(t.year), double(t.month),  double(t.day),
                              double(t.hour), double(t.minute), double(t.second)};
    for (int i = 0; i < 6; ++i) SetNumber(Arg(args, i), values[i]);
}

void CmdWriteFile(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const char* name = Arg(args, 0);
    // Only below the game folder: a script names no absolute path and climbs out of it with no "..".
    if (!name || !PathStaysInside(name)) return;
    const char* text = Arg(args, 1) ? Arg(args, 1) : "";
    FileRecord record;
    if (!FileOpen(name, &record)) return;
    if (!record.openForWriting(&record)) {
        if (record.release) record.release(&record);
        return;
    }
    const size_t length = std::strlen(text);
    record.data = static_cast<uint8_t*>(HeapAllocZero64(length ? length : 1));
    if (!record.data) {
        FileRelease(&record);
        return;
    }
    std::memcpy(record.data, text, length);
    record.size = static_cast<uint32_t>(length);
    // The file is replaced whole, once the packed content is written: a failure leaves the old one.
    if (record.pack(&record)) record.write(&record, record.data, 1, record.size);
    FileRelease(&record);
}

void CmdReset(ScriptContext*, ScriptBlock*, CommandArgs&) {
    VarsSaveCommon();
    EngineEndGame(1);
}

void CmdExit(ScriptContext*, ScriptBlock*, CommandArgs&) {
    VarsSaveCommon();
    EngineEndGame(0);
}

void CmdSystem(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const char* target = Arg(args, 0);
    if (!target || std::strncmp(target, "OPEN:", 5) != 0) return;
    const char* address = target + 5;
    // Only a whole web address goes to the desktop's handler; every other target is a path below the program folder.
    if (IsWebAddress(address)) {
        host::OpenExternal(address);
        return;
    }
    if (OpenBelowProgramFolder(address) > 32) return;
    const char* label = Arg(args, 1);
    const char* path = Arg(args, 2);
    if (!label || !path) return;
    const char drive = FindDriveByVolumeLabel(label, 0);
    if (drive == 0) return;
}

}  // namespace hv
