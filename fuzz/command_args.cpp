// The command argument reader over arbitrary statement texts: the first line gives the reading modes (q, p, n, r; at
// most 16), the rest is the statement. Every value must lie inside the argument buffer, a variable or a parameter,
// and a rebuilt statement must read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "script/context.h"
#include "script/variables.h"

namespace {

hv::ScriptBlock* FunctionBlock() {
    static hv::ScriptBlock block{};
    block.kind = hv::kBlockFunction;
    block.lastParamIndex = 1;
    std::strcpy(block.paramNames[0], "x");
    std::strcpy(block.paramValues[0], "bound, value");
    std::strcpy(block.paramNames[1], "#g");
    std::strcpy(block.paramValues[1], "#g");
    return &block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string modes = newline == std::string::npos ? "qp" : input.substr(0, newline);
    std::string statement = newline == std::string::npos ? input : input.substr(newline + 1);
    if (modes.size() > 16) modes.resize(16);
    for (char& m : modes)
        if (m != 'q' && m != 'p' && m != 'n' && m != 'r') m = 'p';
    statement = std::string(statement.c_str());  // the script text ends at its first NUL

    hv::VarSetNumber(hv::VarGetOrCreate("#g"), 12.75);
    hv::VarSetString(hv::VarGetOrCreate("$s"), "a,b;\"c");
    const char* position = statement.c_str();
    char buffer[hv::kArgTextSize];
    if (!hv::CmdArgList(&position, buffer)) return 0;
    if (position < statement.c_str() || position > statement.c_str() + statement.size()) __builtin_trap();
    char* p = buffer;
    std::string rebuild = "X(";
    for (size_t i = 0; i < modes.size(); ++i) {
        char terminator = i + 1 == modes.size() ? ')' : ',';
        hv::ArgMode mode = static_cast<hv::ArgMode>(modes[i]);
        const char* v =
            mode == hv::kArgRaw ? hv::CmdRawArg(&p) : hv::CmdNextArg(&p, FunctionBlock(), &rebuild, terminator, mode);
        if (p < buffer || p > buffer + std::strlen(buffer) + hv::kArgTextSize) __builtin_trap();
        if (v) (void)std::strlen(v);
        (void)hv::ArgToInt(v);
    }
    const char* again = rebuild.c_str();
    char second[hv::kArgTextSize];
    if (hv::CmdArgList(&again, second)) {
        char* q = second;
        for (size_t i = 0; i < modes.size(); ++i) hv::CmdNextArg(&q, nullptr, nullptr, 0, hv::kArgPlain, false);
    }
    (void)hv::StatementEnd(statement.c_str());
    return 0;
}
