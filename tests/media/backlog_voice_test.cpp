// Voices read back from the backlog: pressing a row's voice icon plays that row's voice once per press on a voice
// channel of its own; a name longer than a channel's path is not played.
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/video.h"
#include "media/sound.h"
#include "scene/render_thread.h"
#include "sound_fixtures.h"
#include "text/backlog.h"
#include "text/font.h"
#include "text/text_layout.h"
#include "text/text_links.h"

namespace {

using namespace hv::test;

// A 20 x 20 24-bit BMP of one colour.
std::vector<uint8_t> Bmp(uint8_t shade) {
    const int w = 20, h = 20, row = w * 3;
    std::vector<uint8_t> b(54 + static_cast<size_t>(row) * h, shade);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memset(b.data(), 0, 54);
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return b;
}

class BacklogVoiceTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("v1.wav", Wav16(Tone(44100, 1, 44100 * 2), 1, 44100));
        WriteFile("v2.wav", Wav16(Tone(44100, 1, 44100 * 2), 1, 44100));
        for (int i = 0; i < 3; ++i) WriteFile("icon" + std::to_string(i) + ".bmp", Bmp(static_cast<uint8_t>(80 * i)));
        hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
        hv::g_textLinks.voiceCreate = hv::SoundChannelCreate;
        hv::g_textLinks.voicePlay = hv::SoundChannelPlay;
        hv::g_textLinks.voiceStop = hv::SoundChannelStop;
        hv::g_textLinks.voiceDestroy = hv::SoundChannelDestroy;
        hv::g_textLinks.voicePath = [](const hv::SoundChannel* c) -> const char* { return c->path; };
        hv::BacklogFree();
        const std::string ini = std::string("[") +
                                "\x83o\x83"
                                "b\x83N\x83\x8D\x83O" +
                                "]\r\nicon_voice=icon%d.bmp#3\r\n";
        ASSERT_EQ(hv::BacklogInitFromText(ini.c_str()), 1);
        host::detail::SetCachedWindowSize(800, 600);
    }
    void TearDown() override {
        hv::Scene().clickHeld = 0;
        hv::BacklogFree();
        hv::g_textLinks = hv::TextLinks{};
        SoundTest::TearDown();
    }
    // The mouse over row `row`'s icon, the button held or not; the icons follow, the page is drawn.
    void Press(int row, bool held) {
        host::detail::SetCachedMouse(hv::kBacklogIconX + 5, hv::kBacklogRowOrigin + hv::kBacklogRowHeight * row + 5);
        hv::Scene().clickHeld = held ? 1 : 0;
        hv::BacklogUpdateIcons();
        hv::BacklogRenderPage();
    }
    static void Line(const char* text, const char* voice) {
        hv::VoiceCue cue{};
        std::strcpy(cue.className, "Ann");
        if (voice) hv::BacklogAppend(0, &cue, voice);
        for (const char* p = text; *p; ++p) hv::BacklogAppend(static_cast<unsigned char>(*p), nullptr);
        hv::BacklogAppend('\n', nullptr);
    }
};

TEST_F(BacklogVoiceTest, APressedIconPlaysItsRowsVoiceOncePerPress) {
    ASSERT_NE(hv::Backlog()->iconImages[2], nullptr);
    Line("first", "v1");
    Line("no voice", nullptr);
    // A cue of a message names its channel's file.
    hv::SoundChannel* cueChannel = Create("VOICE", "v2");
    hv::VoiceCue cue{};
    cue.channel = cueChannel;
    hv::BacklogAppend(0, &cue);
    Line("third", nullptr);
    ASSERT_EQ(hv::BacklogAttachView(), 1);
    hv::BacklogRenderPage();
    EXPECT_EQ(hv::Backlog()->rows[0].hasVoice, 1);
    EXPECT_EQ(hv::Backlog()->rows[1].hasVoice, 0);

    Press(0, false);
    EXPECT_EQ(hv::Backlog()->rows[0].iconState, 1);
    EXPECT_EQ(hv::Backlog()->replay, nullptr);
    Press(0, true);
    EXPECT_EQ(hv::Backlog()->rows[0].iconState, 2);
    hv::SoundChannel* replay = hv::Backlog()->replay;
    ASSERT_NE(replay, nullptr);
    EXPECT_STREQ(replay->path, "./v1.wav");
    EXPECT_EQ(replay->kind, hv::kSoundKindVoice);
    EXPECT_EQ(replay->state, hv::kSoundPlaying);
    // Held on: the same voice goes on; pressed again: it starts anew.
    Press(0, true);
    EXPECT_EQ(hv::Backlog()->replay, replay);
    Press(0, false);
    Press(0, true);
    ASSERT_NE(hv::Backlog()->replay, nullptr);
    EXPECT_EQ(hv::Backlog()->replay->state, hv::kSoundPlaying);

    // A row without a voice has no icon to press; the cue's row plays the cue's file.
    Press(1, true);
    EXPECT_EQ(hv::Backlog()->rows[1].iconState, 0);
    Press(2, false);
    Press(2, true);
    ASSERT_NE(hv::Backlog()->replay, nullptr);
    EXPECT_STREQ(hv::Backlog()->replay->path, "./v2.wav");
    hv::BacklogDetachView();
    EXPECT_EQ(hv::Backlog()->replay, nullptr);
}

TEST_F(BacklogVoiceTest, ANameLongerThanAChannelPathIsNotPlayed) {
    const std::string longName = std::string(300, 'v');
    Line("long", longName.c_str());
    ASSERT_EQ(hv::BacklogAttachView(), 1);
    hv::BacklogRenderPage();
    Press(0, false);
    Press(0, true);
    EXPECT_EQ(hv::Backlog()->rows[0].iconState, 2);
    EXPECT_EQ(hv::Backlog()->replay, nullptr);
    hv::BacklogDetachView();
}

}  // namespace
