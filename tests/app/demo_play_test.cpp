// The bundled demo as it ships (build/<flavour>/demo, packed from demo/ by halvorn_pack, with the opening movie made by
// halvorn_movie), played through by the program on the headless host with the virtual clock from input files: its
// menus, pages and choice, its pictures, its sound and the globals it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string kDemo = std::string(HALVORN_BINARY_DIR) + "/demo";
using hv::test::Picture;
using hv::test::ReadPng;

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

// Runs the packed demo headless on the virtual clock with these input steps; the mixed sound goes to `wav` when given.
hv::test::RunResult Play(const std::string& dir, const std::string& steps, const std::string& wav = "") {
    hv::test::WriteFile(dir + "/steps.in", steps);
    std::vector<std::string> args = {"--headless",  "--virtual-clock", "--save-dir",
                                     dir + "/save", "--input",         dir + "/steps.in"};
    if (!wav.empty()) args.insert(args.end(), {"--audio-out", wav});
    args.push_back(kDemo);
    return hv::test::RunHalvorn(args);
}

// A click as a player makes it: the mouse comes onto the button, rests, and clicks.
std::string ClickOn(int x, int y) {
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    return "move " + at + "\nwait 300\nclick " + at + "\n";
}

// The story's pages from the first one on: a click for the click wait in the middle of the first page, then one for
// every page, up to the choice. The script names its scene and page in $scene and $page.
const char kToTheChoice[] =
    "click 400 300\nwait 2000\n"
    "click 400 300\nwait 3000\nprint $page\n"
    "click 400 300\nwait 3000\nprint $page\n"
    "click 400 300\nwait 3000\nprint $page\n"
    "click 400 300\nwait 1500\nprint $scene\n";

// The whole demo: the opening movie, the title, the configuration (a slider dragged, a switch turned off and on
// again), the story with its choice (the stars), the backlog, the ending, the title again and its exit button. On the virtual
// clock every run is the same: the movie plays for 5 s, the title's buttons stand from about 7.2 s.
TEST(DemoPlay, FromTheOpeningThroughTheConfigurationAndTheStoryToTheExit) {
    const std::string dir = hv::test::MakeTempDir();
    const std::string wav = dir + "/out.wav";
    const std::string steps =
        "wait 1000\nprint $scene\n"
        "wait 8000\nprint $scene\n"
        "capture " +
        dir + "/title.png\n" + ClickOn(400, 434) +  // 設定
        "wait 1500\nprint $screen\nprint #SYSTEM_sound_volume_bgm\n"
        // The music slider's thumb stands at 80 %: dragged to the left.
        "move 616 160\nwait 200\npress 616 160\nmove 560 160\nwait 100\nmove 498 160\nwait 100\n"
        "release 498 160\nwait 200\nprint #SYSTEM_sound_volume_bgm\n" +
        ClickOn(440, 448) + "wait 300\nprint #SYSTEM_sound_voice\n" +  // Mio's voice off
        "click 440 448\nwait 300\nprint #SYSTEM_sound_voice\n" +       // and on again
        ClickOn(400, 530) + "wait 1000\nprint $scene\n" +              // もどる
        ClickOn(400, 322) +                                            // はじめから
        "wait 4000\nprint $scene\nprint $page\n"
        "capture " +
        dir + "/page1.png\n" + kToTheChoice + "capture " + dir + "/choice.png\n" +
        ClickOn(400, 222) +  // 星が出るまで待つ
        "wait 9000\nprint $scene\nprint $page\n"
        // The backlog over the night, and closed again with the right button.
        "key Up\nwait 600\nprint $SYSTEM_backlog_enable\ncapture " +
        dir +
        "/backlog.png\nrclick 400 300\nwait 600\nprint $SYSTEM_backlog_enable\n"
        "click 400 300\nwait 3000\nprint $page\n"
        "click 400 300\nwait 5000\nprint $scene\nprint $page\n"
        "click 400 300\nwait 6000\nprint $scene\nprint #demo_cleared\n" +
        ClickOn(400, 490) +  // 終了: the program ends by itself
        "wait 5000\nquit\n";
    auto r = Play(dir, steps, wav);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "$scene=opening\n$scene=title\n"
              "$screen=config\n#SYSTEM_sound_volume_bgm=800\n#SYSTEM_sound_volume_bgm=467.605633802817\n"
              "#SYSTEM_sound_voice=0\n#SYSTEM_sound_voice=1\n$scene=title\n"
              "$scene=dusk\n$page=1\n$page=2\n$page=3\n$page=4\n$scene=choice\n"
              "$scene=night\n$page=5\n$SYSTEM_backlog_enable=1\n$SYSTEM_backlog_enable=0\n$page=6\n"
              "$scene=ending\n$page=7\n"
              "$scene=title\n#demo_cleared=1\n");

    // The title's name stands in the middle of the screen; the first page's glyphs stand inside the message window,
    // and nothing white is drawn above it; the choice's first button carries its label
    // (the second is lit: the mouse rests on it).
    const Picture title = ReadPng(dir + "/title.png");
    ASSERT_EQ(title.width, 800);
    EXPECT_GT(title.WhiteIn(200, 80, 600, 200), 1000);
    EXPECT_GT(title.WhiteIn(280, 300, 520, 520), 400);
    const Picture page = ReadPng(dir + "/page1.png");
    ASSERT_EQ(page.width, 800);
    EXPECT_GT(page.WhiteIn(44, 456, 756, 580), 800);
    EXPECT_EQ(page.WhiteIn(0, 0, 800, 440), 0);
    const Picture choice = ReadPng(dir + "/choice.png");
    ASSERT_EQ(choice.width, 800);
    EXPECT_GT(choice.WhiteIn(290, 205, 510, 240), 200);

    // The backlog's page holds the lines read so far, eight of them with the choice, from (120, 100), 24 pixels a
    // line; its frame around them is no text.
    const Picture backlog = ReadPng(dir + "/backlog.png");
    ASSERT_EQ(backlog.width, 800);
    for (int line = 0; line < 9; ++line)
        EXPECT_GT(backlog.WhiteIn(120, 100 + 24 * line, 614, 124 + 24 * line), 50) << line;
    EXPECT_EQ(backlog.WhiteIn(120, 100 + 24 * 10, 614, 531), 0);

    // Silence while the title waits; the music while the evening is read; the chime once the evening has faded in
    // (the start is clicked at about 14.3 s). The slider left the music at 47 %: about 1,150 RMS.
    const std::vector<double> left = LeftChannel(wav);
    ASSERT_GE(left.size(), At(55000));
    EXPECT_LT(Rms(left, 8000, 9000), 1.0);
    for (int ms = 17000; ms + 500 <= 20000; ms += 500) EXPECT_GT(Rms(left, ms, ms + 500), 500) << ms;
    const double chime = 0.35 * 32767 / 1.6 * 0.5;  // its first ring at the SE volume, with room to spare
    int firstMs = -1;
    const size_t window = At(10);
    for (size_t i = At(14000); i + window <= At(19000) && firstMs < 0; i += window) {
        if (Amplitude(left, i, window, 1568) > chime / 4) firstMs = int(i * 1000 / kRate);
    }
    EXPECT_GE(firstMs, 15800);
    EXPECT_LE(firstMs, 16600);
    // The ending fades the music out and stops it: the title that follows is silent again, up to the exit button's
    // click 1.05 s before the end.
    const int endMs = int(left.size() * 1000 / kRate);
    EXPECT_LT(Rms(left, endMs - 3000, endMs - 1100), 1.0);

    // The globals were written at the end of the run: the next run counts a second start, knows the end was seen and
    // keeps the music's volume as the slider left it.
    r = Play(dir, "wait 100\nprint #demo_runs\nprint #demo_cleared\nprint #SYSTEM_sound_volume_bgm\nquit\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "#demo_runs=2\n#demo_cleared=1\n#SYSTEM_sound_volume_bgm=467.605633802817\n");
}

// Saving from the menu of the right button and loading from the title: the save screen shows the slot's thumbnail,
// and the game loaded in a second run goes on from the page it was saved at.
TEST(DemoPlay, SavesFromTheMenuAndLoadsFromTheTitle) {
    const std::string dir = hv::test::MakeTempDir();
    auto r = Play(dir, "wait 9000\n" + ClickOn(400, 322) +
                           "wait 4000\nclick 400 300\nwait 2000\nprint $scene\nprint $page\n"
                           "rclick 400 300\nwait 800\nprint $screen\n" +
                           ClickOn(400, 202) + "wait 800\nprint $screen\n" +                   // セーブ
                           ClickOn(190, 265) + "wait 1000\ncapture " + dir + "/saved.png\n" +  // slot 1
                           ClickOn(400, 492) + "wait 500\nprint $screen\n" +                   // もどる
                           ClickOn(400, 402) + "wait 800\nprint $screen\n" +                   // ゲームに戻る
                           "click 400 300\nwait 3000\nprint $page\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$scene=dusk\n$page=1\n$screen=menu\n$screen=save\n$screen=menu\n$screen=game\n$page=2\n");
    struct stat st;
    for (const char* file : {"thum.qzf", "script.qzf", "frames.qzf", "bklg.qzf", "val.qzf"})
        EXPECT_EQ(stat((dir + "/save/0001/" + file).c_str(), &st), 0) << file;
    // The thumbnail of the evening (100 x 75 at (140, 210)) in place of the empty slot's dark square: the sky's
    // warm foot and the message window's glyphs.
    const Picture saved = ReadPng(dir + "/saved.png");
    ASSERT_EQ(saved.width, 800);
    int warm = 0;
    for (int y = 210; y < 285; ++y)
        for (int x = 140; x < 240; ++x) warm += saved.rgb[(size_t(y) * 800 + x) * 3] > 0xC0;
    EXPECT_GT(warm, 500);

    r = Play(dir, "wait 9000\n" + ClickOn(400, 378) + "wait 800\nprint $screen\n" +   // つづきから
                      ClickOn(190, 265) + "wait 1500\nprint $scene\nprint $page\n" +  // slot 1
                      "click 400 300\nwait 3000\nprint $page\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$screen=load\n$scene=dusk\n$page=1\n$page=2\n");
}

// The scene after a load equals the scene at the save: the message window with its ruby, the sun below the hills, all
// on the screen as soon as the load ends.
TEST(DemoPlay, TheSceneAfterALoadIsTheSceneAtTheSave) {
    const std::string dir = hv::test::MakeTempDir();
    auto r = Play(dir, "wait 9000\n" + ClickOn(400, 322) + "wait 4000\nclick 400 300\nwait 2000\ncapture " + dir +
                           "/at-save.png\nrclick 400 300\nwait 800\n" + ClickOn(400, 202) + "wait 800\n" +
                           ClickOn(190, 265) + "wait 1000\n" + ClickOn(400, 492) + "wait 500\n" + ClickOn(400, 258) +
                           "wait 800\n" + ClickOn(190, 265) + "wait 1500\ncapture " + dir + "/after-load.png\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture atSave = ReadPng(dir + "/at-save.png"), afterLoad = ReadPng(dir + "/after-load.png");
    ASSERT_EQ(atSave.width, 800);
    ASSERT_EQ(afterLoad.rgb.size(), atSave.rgb.size());
    // The frame at the save was built by partial redraws and the one after the load by a whole redraw: the same
    // scene gives the same pixels either way.
    size_t off = 0;
    for (size_t i = 0; i < atSave.rgb.size(); ++i) {
        if (atSave.rgb[i] == afterLoad.rgb[i]) continue;
        if (off++ < 8) {
            ADD_FAILURE() << "pixel (" << (i / 3) % 800 << ", " << (i / 3) / 800 << ") channel " << i % 3 << ": "
                          << int(atSave.rgb[i]) << " at the save, " << int(afterLoad.rgb[i]) << " after the load";
        }
    }
    EXPECT_EQ(off, 0u);
}

// The other answer to Mio: she says goodbye and the story goes to its ending without the night.
TEST(DemoPlay, TheOtherChoiceGoesHome) {
    const std::string dir = hv::test::MakeTempDir();
    auto r = Play(dir, "wait 9000\n" + ClickOn(400, 322) + "wait 4000\nprint $scene\n" + kToTheChoice +
                           ClickOn(400, 282) +  // 今日は帰ろう
                           "wait 1000\nprint $scene\nprint $page\nclick 400 300\nwait 4000\nprint $scene\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$scene=dusk\n$page=2\n$page=3\n$page=4\n$scene=choice\n$scene=home\n$page=5\n$scene=ending\n");
}

}  // namespace
