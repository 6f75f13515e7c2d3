// Sound commands run from script fixtures: a sound node over its channel, and the setters reaching it by pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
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
    for (uint32_t i = 0; i < rate; ++i) put16(uint16_t(i * 7));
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

}  // namespace
