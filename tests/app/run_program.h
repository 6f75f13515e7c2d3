// Runs the engine program as a child process and collects its exit code and output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs HALVORN_BINARY_DIR/halvorn with `args` in the folder `cwd` ("" for the current one), with extra environment
// variables "NAME=value"; gives up after `timeoutSeconds` (exit code -2).
RunResult RunHalvorn(const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::vector<std::string>& env = {}, int timeoutSeconds = 60);

// The same, started through a wrapper command such as {"xvfb-run", "-a"}.
RunResult RunHalvornUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                          int timeoutSeconds = 60);

// The same, and sends `signal` to the program once its standard output holds `outText`.
RunResult RunHalvornSignalled(const std::vector<std::string>& args, const std::string& outText, int signal,
                              const std::vector<std::string>& env = {}, int timeoutSeconds = 60);

// The same, and kills the program's process group (SIGKILL) `killAfterMs` after its start.
RunResult RunHalvornKilledAfter(const std::vector<std::string>& args, int killAfterMs,
                                const std::vector<std::string>& env = {}, int timeoutSeconds = 60);

// An 8-bit RGB picture as the input file's capture step writes it; empty when it cannot be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool White(int x, int y) const {  // glyph pixels: every channel at least 0xE0
        const uint8_t* p = At(x, y);
        return p[0] >= 0xE0 && p[1] >= 0xE0 && p[2] >= 0xE0;
    }
    int WhiteIn(int x0, int y0, int x1, int y1) const;
};
Picture ReadPng(const std::string& path);

std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& content);

}  // namespace hv::test
