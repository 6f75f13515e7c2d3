// Sound commands run from script fixtures: a sound node over its channel, and the setters reaching it by pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/sound.h"
#include "media/sound.h"
#include "scene/scene_node.h"
#include "script/context.h"

namespace {

// A WAV of one second of 22,050 Hz mono 16-bit samples.
std::string Wav() {
    const uint32_t rate = 22050, bytes = rate * 2;
    std::string s = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        s.push_back(char(v));
        s.push_back(char(v >> 8));
    };
    put32(36 + bytes);
    s += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    s += "data";
    put32(bytes);
    for (uint32_t i = 0; i < rate; ++i) put16(uint16_t(100 + i % 4000));
    return s;
}

hv::SoundChannel* ChannelOf(const char* path) {
    hv::ScopedLock lock(hv::SceneLock);
    const hv::ScriptContext& game = hv::GetScriptSystem().game;
    hv::SceneNode* node = hv::FindNodeByPath(hv::LayerFirstNode(game.layerId), path);
    return node ? node->sound : nullptr;
}

TEST(SoundCommands, CreateSoundAndItsSetters) {
    std::map<std::string, std::string> files;
    files["tone.wav"] = Wav();
    files["main.txt"] = hv::test::Chapter(
        "CreateSound(\"bgm\", BGM, \"tone\");\n"
        "CreateSound(\"se\", SE, \"tone.wav\");\n"
        "CreateSound(\"bad\", VOICEX, \"tone\");\n"
        "CreateSound(\"none\", SE, \"missing\");\n"
        "SetVolume(\"bgm\", 0, 500, NULL);\n"
        "SetPan(\"se\", 0, -50, NULL);\n"
        "SetFrequency(\"*\", 0, 2000, NULL);\n"
        "SetLoop(\"bgm\", TRUE);\n"
        "SetVolume(\"se\", soon, 100, NULL);\n"
        "SetStream(\"bgm\", 250);\n"
        "Wait(1000);\n");
    ASSERT_EQ(hv::test::StartMain(files), 1);
    host::SleepMs(500);
    const std::vector<std::string> nodes = hv::test::Nodes();
    // The refused channel name and the missing file make no node; the statements are kept for the node restore.
    EXPECT_EQ(nodes, (std::vector<std::string>{"bgm by  CreateSound(\"bgm\",BGM,\"tone\");",
                                               "se by  CreateSound(\"se\",SE,\"tone.wav\");"}));
    hv::SoundChannel* bgm = ChannelOf("bgm");
    hv::SoundChannel* se = ChannelOf("se");
    ASSERT_NE(bgm, nullptr);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(bgm->kind, hv::kSoundKindBgm);
    EXPECT_STREQ(bgm->path, "./tone.wav");
    EXPECT_EQ(bgm->volume.load(), 500);
    EXPECT_EQ(se->volume.load(), 1000);  // a time that is not a number: the command does nothing
    EXPECT_EQ(host::SoundBufferPan(se->buffer), -500);
    EXPECT_EQ(host::SoundBufferFrequency(bgm->buffer), 44100u);
    EXPECT_EQ(host::SoundBufferFrequency(se->buffer), 44100u);
    EXPECT_EQ(bgm->playCount.load(), -1);
    EXPECT_EQ(bgm->consumed.load(), 22050u / 4 * 2);
    hv::test::FinishMain();
}

// From the script to the mixed output: the 22,050 Hz samples come out at 44,100 Hz, every other frame between two.
TEST(SoundCommands, PlayedSoundReachesTheMixedOutput) {
    hv::test::EnsureScriptEngine();  // the host starts here, so the capture below is not reset by its start
    hv::g_settings.seOn = 1;
    hv::g_settings.seVolume = 1000;
    hv::g_settings.seFrequency = 1000;
    hv::SoundUpdateKindFactors();
    std::map<std::string, std::string> files;
    files["tone.wav"] = Wav();
    files["main.txt"] = hv::test::Chapter(
        "CreateSound(\"se\", SE, \"tone\");\n"
        "Request(\"se\", Play);\n"
        "Wait(300);\n");
    host::AudioCaptureBegin();
    ASSERT_EQ(hv::test::StartMain(files), 1);
    hv::test::FinishMain();
    const std::vector<int16_t> out = host::AudioCaptureTake();
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    ASSERT_LT(first + 2 * 8000, out.size());
    for (size_t f = 0; f < 8000; ++f) {
        const size_t k = f / 2;
        const int a = 100 + int(k % 4000), b = 100 + int((k + 1) % 4000);
        const double expected = f % 2 ? (a + b) / 2.0 : a;
        ASSERT_NEAR(out[first + 2 * f], expected, 1.0) << f;
        ASSERT_EQ(out[first + 2 * f], out[first + 2 * f + 1]) << f;
    }
}

}  // namespace
