// The bundled demo and small game folders run by the program on the headless host with the virtual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(Demo, RunsHeadlessToTheEndOfItsScript) {
    std::string dir = hv::test::MakeTempDir();
    std::string steps = InputFile(dir,
                                  "# the demo computes and shows its result\nwait 2000\nprint $sum\nprint $done\n"
                                  "print $greeting\nprint $status\nprint $missing\nquit\n");
    auto r = RunHalvorn({"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", steps,
                         std::string(HALVORN_BINARY_DIR) + "/demo"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$sum=55\n$done=1\n$greeting=Halvorn\n$status=ready\n$missing?\n");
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

// The left channel of a 44.1 kHz stereo 16-bit WAV file with the plain 44-byte header the program writes.
std::vector<double> LeftChannel(const std::string& path) {
    std::vector<double> left;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return left;
    unsigned char frame[4];
    if (std::fseek(f, 44, SEEK_SET) == 0) {
        while (std::fread(frame, 1, sizeof frame, f) == sizeof frame) left.push_back(int16_t(frame[0] | frame[1] << 8));
    }
    std::fclose(f);
    return left;
}

constexpr int kRate = 44100;

size_t At(int ms) { return size_t(ms) * kRate / 1000; }

double Rms(const std::vector<double>& s, int fromMs, int toMs) {
    double sum = 0;
    for (size_t i = At(fromMs); i < At(toMs); ++i) sum += s[i] * s[i];
    return std::sqrt(sum / double(At(toMs) - At(fromMs)));
}

// The amplitude of one frequency in a stretch of samples (a single-bin Fourier transform).
double Amplitude(const std::vector<double>& s, size_t from, size_t count, double hz) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2 * M_PI * hz * double(i) / kRate;
        re += s[from + i] * std::cos(phase);
        im += s[from + i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(count);
}

// The demo's music and chime (tools/demo_sounds.py) in the mixed output. The tune is four notes at 0.11 of full scale
// each: 3,604 peak, so at full volume the four together have an RMS of 3,604 x sqrt(2) x the envelope (0.7 to 1,
// with short attacks and releases at the chord changes), about 3,400 over the quietest half second. The music fades
// in over the first two seconds, then loops: every half second after that stays above half of it. The chime rings
// at 1,568 Hz (0.35 x 32,767 / 1.6, about 7,200 at its start), a pitch the tune never plays (its notes stay below
// 530 Hz); it starts when the sun begins to rise, half a second into the script.
TEST(Demo, PlaysItsMusicAndTheChimeWhenTheSunRises) {
    std::string dir = hv::test::MakeTempDir();
    std::string steps = InputFile(dir, "wait 9000\nquit\n");
    const std::string wav = dir + "/out.wav";
    auto r = RunHalvorn({"--headless", "--virtual-clock", "--audio-out", wav, "--save-dir", dir + "/save", "--input",
                         steps, std::string(HALVORN_BINARY_DIR) + "/demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<double> left = LeftChannel(wav);
    ASSERT_GE(left.size(), At(9000));

    const double quietest = 3400, threshold = quietest / 2;
    const double full = Rms(left, 2100, 2600);
    EXPECT_LT(Rms(left, 0, 450), full / 8) << "the music starts quietly";
    for (int ms = 2100; ms + 500 <= 9000; ms += 100) EXPECT_GT(Rms(left, ms, ms + 500), threshold) << ms;

    // The first 10 ms window that holds the chime's pitch.
    const double chimeStart = 0.35 * 32767 / 1.6, present = chimeStart / 4;
    const size_t window = At(10);
    int firstMs = -1;
    for (size_t i = 0; i + window <= At(2000) && firstMs < 0; i += window) {
        if (Amplitude(left, i, window, 1568) > present) firstMs = int(i * 1000 / kRate);
    }
    EXPECT_GE(firstMs, 490);
    EXPECT_LE(firstMs, 520);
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
    std::string steps = InputFile(dir, "wait 1500\ncapture " + dir + "/shot.png\nprint $sum\nquit\n");
    // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    auto r = hv::test::RunHalvornUnder(
        {"env", options, "xvfb-run", "-a", "-n", hv::test::XvfbFirstServerNumber(), "-s", "-screen 0 1024x768x24"},
        {"--window", "--save-dir", dir + "/save", "--input", steps, std::string(HALVORN_BINARY_DIR) + "/demo"});
    if (r.err.find("cannot open") != std::string::npos && r.exitCode != 0) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$sum=55\n");
    struct stat st;
    EXPECT_EQ(stat((dir + "/shot.png").c_str(), &st), 0);
}

}  // namespace
