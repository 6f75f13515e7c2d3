// The bundled demo as it ships (build/<flavour>/demo, packed from demo/ by halvorn_pack), played through by the
// program on the headless host with the virtual clock from an input file: its pages, its pictures, its sound and the
// globals it leaves behind.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string kDemo = std::string(HALVORN_BINARY_DIR) + "/demo";

// An 8-bit RGB picture as the input file's capture step writes it; empty when it cannot be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool White(int x, int y) const {  // glyph pixels: every channel at least 0xE0
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return p[0] >= 0xE0 && p[1] >= 0xE0 && p[2] >= 0xE0;
    }
    int WhiteIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += White(x, y);
        return n;
    }
};

Picture ReadPng(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb = std::move(pixels);
    return p;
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

// The whole demo from the title to the title again: a click on the title, then a click for every click wait and
// every page. The script names its scene and page in $scene and $page; the steps print them as the story passes.
// On the virtual clock every run is the same: the title waits from 2.2 s, the click at 3 s ends it, the evening
// fades in and its music rises from about 3.7 s; the chime rings as the evening has faded in (about 4.9 s).
TEST(DemoPlay, FromTheTitleThroughTheStoryAndBackToTheTitle) {
    const std::string dir = hv::test::MakeTempDir();
    const std::string wav = dir + "/out.wav";
    hv::test::WriteFile(dir + "/play.in",
                        "wait 3000\n"
                        "print $scene\n"
                        "capture " +
                            dir +
                            "/title.png\n"
                            "click 400 300\n"
                            "wait 4000\n"
                            "print $scene\nprint $page\n"
                            "capture " +
                            dir +
                            "/page1.png\n"
                            "click 400 300\n"  // the click wait in the middle of the first page
                            "wait 2000\n"
                            "click 400 300\n"
                            "wait 3000\n"
                            "print $page\n"
                            "click 400 300\n"
                            "wait 3000\n"
                            "print $page\n"
                            "click 400 300\n"
                            "wait 3000\n"
                            "print $page\n"
                            "click 400 300\n"
                            "wait 9000\n"
                            "print $scene\nprint $page\n"
                            "click 400 300\n"
                            "wait 3000\n"
                            "print $page\n"
                            "click 400 300\n"
                            "wait 5000\n"
                            "print $scene\nprint $page\n"
                            "click 400 300\n"
                            "wait 4000\n"
                            "print $scene\nprint #demo_cleared\n"
                            "quit\n");
    auto r = hv::test::RunHalvorn({"--headless", "--virtual-clock", "--audio-out", wav, "--save-dir", dir + "/save",
                                   "--input", dir + "/play.in", kDemo});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "$scene=title\n"
              "$scene=dusk\n$page=1\n"
              "$page=2\n$page=3\n$page=4\n"
              "$scene=night\n$page=5\n$page=6\n"
              "$scene=ending\n$page=7\n"
              "$scene=title\n#demo_cleared=1\n");

    // The title's name stands in the middle of the screen; the first page's glyphs stand inside the message window,
    // and nothing white is drawn above it.
    const Picture title = ReadPng(dir + "/title.png");
    ASSERT_EQ(title.width, 800);
    EXPECT_GT(title.WhiteIn(200, 120, 600, 260), 1000);
    const Picture page = ReadPng(dir + "/page1.png");
    ASSERT_EQ(page.width, 800);
    EXPECT_GT(page.WhiteIn(44, 456, 756, 580), 800);
    EXPECT_EQ(page.WhiteIn(0, 0, 800, 440), 0);

    // Silence on the title; the music while the evening is read (about 2,800 RMS at its volume setting of 800); the
    // chime once the evening has faded in.
    const std::vector<double> left = LeftChannel(wav);
    ASSERT_GE(left.size(), At(39000));
    EXPECT_LT(Rms(left, 0, 2900), 1.0);
    for (int ms = 6000; ms + 500 <= 9000; ms += 500) EXPECT_GT(Rms(left, ms, ms + 500), 500) << ms;
    const double chime = 0.35 * 32767 / 1.6 * 0.5;  // its first ring at the SE volume, with room to spare
    int firstMs = -1;
    const size_t window = At(10);
    for (size_t i = At(3000); i + window <= At(8000) && firstMs < 0; i += window) {
        if (Amplitude(left, i, window, 1568) > chime / 4) firstMs = int(i * 1000 / kRate);
    }
    EXPECT_GE(firstMs, 4500);
    EXPECT_LE(firstMs, 5300);
    // The ending fades the music out and stops it: the title that follows is silent again.
    const int endMs = int(left.size() * 1000 / kRate);
    EXPECT_LT(Rms(left, endMs - 1000, endMs), 1.0);

    // The globals were written at the end of the run: the next run counts a second start and knows the end was seen.
    hv::test::WriteFile(dir + "/again.in", "wait 100\nprint #demo_runs\nprint #demo_cleared\nquit\n");
    r = hv::test::RunHalvorn(
        {"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", dir + "/again.in", kDemo});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "#demo_runs=2\n#demo_cleared=1\n");
}

}  // namespace
