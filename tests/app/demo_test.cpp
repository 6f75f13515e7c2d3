// Small game folders and the bundled demo as it ships (build/<flavour>/demo, packed from demo/), run by the program on
// the headless host with the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/xvfb.h"

namespace {

using hv::test::RunHalvorn;

std::string InputFile(const std::string& dir, const std::string& steps) {
    std::string path = dir + "/steps.in";
    hv::test::WriteFile(path, steps);
    return path;
}

// A start script that computes values and shows them with debugmessage: headless, every box is a line on standard
// error, in the order the script shows them, and the variables are there to print afterwards.
TEST(Demo, DebugMessagesOfTheStartScriptInOrder) {
    std::string dir = hv::test::MakeTempDir();
    // [スクリプト] start=start.txt
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
    hv::test::WriteFile(dir + "/game/start.txt",
                        "\r\nchapter main {\r\n$a = 6;\r\n$b = $a * 7;\r\ndebugmessage computed\r\n"
                        "if ($b == 42) {\r\n  debugmessage right\r\n} else {\r\n  debugmessage wrong\r\n}\r\n"
                        "call_cut show\r\n}\r\ncut show {\r\ndebugmessage shown\r\n}\r\n");
    std::string steps = InputFile(dir, "idle\nprint $b\nquit\n");
    auto r =
        RunHalvorn({"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", steps, dir + "/game"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$b=42\n");
    EXPECT_NE(r.err.find("Debug Information: computed\nDebug Information: right\nDebug Information: shown\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("wrong"), std::string::npos);
}

// The mixed output of a headless run: a 44.1 kHz stereo 16-bit WAV file as long as the run's virtual time.
TEST(Demo, AudioOutWritesWhatWasMixed) {
    std::string dir = hv::test::MakeTempDir();
    std::string steps = InputFile(dir, "wait 1000\nquit\n");
    const std::string wav = dir + "/out.wav";
    auto r = RunHalvorn({"--headless", "--virtual-clock", "--audio-out", wav, "--save-dir", dir + "/save", "--input",
                         steps, std::string(HALVORN_BINARY_DIR) + "/demo"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    FILE* f = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char h[44];
    ASSERT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    auto le32 = [&](int at) { return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24); };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(24), 44100u);
    EXPECT_EQ(h[22], 2);
    EXPECT_EQ(h[34], 16);
    EXPECT_EQ(le32(40), uint32_t(size - 44));
    EXPECT_EQ(le32(40) % 4, 0u);
    EXPECT_GE(le32(40), 44100u * 4);  // at least the second waited for
}

TEST(Demo, GameFoldersThatCannotStart) {
    std::string dir = hv::test::MakeTempDir();
    // Settings that name a start script that is not there: the restart fails.
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=none.txt\r\n");
    std::string steps = InputFile(dir, "wait 100\nquit\n");
    auto r =
        RunHalvorn({"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", steps, dir + "/game"});
    EXPECT_EQ(r.exitCode, 1) << r.err;

    // An input file whose step fails ends the run with exit code 3.
    std::string bad = InputFile(dir, "jump 3\n");
    r = RunHalvorn({"--headless", "--virtual-clock", "--input", bad, std::string(HALVORN_BINARY_DIR) + "/demo"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
}

}  // namespace

namespace {

bool HaveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// The program as a player starts it: the SDL back-end opens the game's window on a private X display, the demo runs,
// a capture of the presented frame is written, and the quit step ends the program cleanly.
TEST(Demo, OpensItsWindowUnderXvfbAndQuits) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    std::string dir = hv::test::MakeTempDir();
    std::string steps = InputFile(dir, "wait 1500\ncapture " + dir + "/shot.png\nprint $scene\nquit\n");
    // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    auto r = hv::test::RunHalvornUnder(
        {"env", options, "xvfb-run", "-a", "-n", hv::test::XvfbFirstServerNumber(), "-s", "-screen 0 1024x768x24"},
        {"--window", "--save-dir", dir + "/save", "--input", steps, std::string(HALVORN_BINARY_DIR) + "/demo"});
    if (r.err.find("cannot open") != std::string::npos && r.exitCode != 0) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$scene=opening\n");  // the opening movie plays in the window
    // Its frame is what the window shows: a violet night sky over dark green hills, not the black it fades in from.
    const hv::test::Picture shot = hv::test::ReadPng(dir + "/shot.png");
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    const uint8_t* sky = shot.At(400, 250);
    const uint8_t* hill = shot.At(400, 560);
    EXPECT_GT(sky[2], sky[1] + 16) << int(sky[0]) << "," << int(sky[1]) << "," << int(sky[2]);
    EXPECT_GT(sky[0] + sky[2], 80);
    EXPECT_GT(hill[1], hill[2]) << int(hill[0]) << "," << int(hill[1]) << "," << int(hill[2]);
}

}  // namespace
