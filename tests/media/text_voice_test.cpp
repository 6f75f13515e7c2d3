// Voices of text windows: a voice cue of the markup makes its channel when the text is laid out, and the typewriter
// plays it when the display reaches its character, stopping the voice that played before.
#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "media/sound.h"
#include "render/sprite.h"
#include "scene/scene_node.h"
#include "sound_fixtures.h"
#include "text/font.h"
#include "text/text_layout.h"
#include "text/text_links.h"
#include "text/typewriter.h"

namespace {

using namespace hv::test;

class TextVoiceTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteFile("v1.wav", Wav16(Tone(44100, 1, 44100 * 2), 1, 44100));
        WriteFile("v2.wav", Wav16(Tone(44100, 1, 44100 * 2), 1, 44100));
        hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
        hv::SetGlyphImageSource(hv::TextGlyphSource());
        hv::g_settings.voiceFolder[0] = 0;
        hv::g_settings.otherVoicesOn = 1;
        // As the wiring does.
        hv::g_textLinks.voiceCreate = hv::SoundChannelCreate;
        hv::g_textLinks.voicePlay = hv::SoundChannelPlay;
        hv::g_textLinks.voiceStop = hv::SoundChannelStop;
        hv::g_textLinks.voicePlaying = [](const hv::SoundChannel* c) { return c->state == hv::kSoundPlaying ? 1 : 0; };
        hv::g_textLinks.voiceDestroy = hv::SoundChannelDestroy;
    }
    void TearDown() override {
        hv::g_textLinks = hv::TextLinks{};
        SoundTest::TearDown();
    }
};

TEST_F(TextVoiceTest, CuesPlayWhenTheirCharacterIsReachedAndStopTheVoiceBefore) {
    hv::Sprite* sprite = hv::SpriteNewSurface(300, 60, 0, 0);
    hv::TextLayout* l = hv::TextLayoutCreate("<VOICE NAME=a,CLASS=Ann,SRC=v1>a<K><VOICE NAME=b,SRC=v2>b", sprite);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->voice[0], nullptr);
    ASSERT_NE(l->voice[1], nullptr);
    hv::SoundChannel* first = l->voice[0]->channel;
    hv::SoundChannel* second = l->voice[1]->channel;
    ASSERT_TRUE(first && second);
    hv::SceneNode node{};
    node.textWindow = l;
    node.sprite = sprite;
    l->owner = &node;
    l->revealAll = 1;
    hv::TextDisplayStep(&node);
    EXPECT_EQ(first->state, hv::kSoundPlaying);
    EXPECT_EQ(node.sound, first);
    EXPECT_EQ(l->current, 1);
    // The click wait, then the second voice cuts the first.
    EXPECT_EQ(hv::TextDisplayStep(&node), -4);
    l->clickWait[1] = 0;
    hv::TextDisplayStep(&node);
    EXPECT_EQ(second->state, hv::kSoundPlaying);
    EXPECT_NE(first->state, hv::kSoundPlaying);
    EXPECT_EQ(node.sound, second);
    node.textWindow = nullptr;
    hv::TextLayoutDestroy(&l);
    hv::SpriteDestroy(&sprite);
}

TEST_F(TextVoiceTest, ACueOfASwitchedOffCharacterIsNotPlayed) {
    std::strcpy(hv::g_settings.voicedNames, "Ann");
    hv::g_settings.enabledVoicedNames[0] = 0;
    hv::Sprite* sprite = hv::SpriteNewSurface(300, 60, 0, 0);
    hv::TextLayout* l = hv::TextLayoutCreate("<VOICE NAME=a,CLASS=Ann,SRC=v1>a", sprite);
    ASSERT_NE(l, nullptr);
    hv::SoundChannel* voice = l->voice[0]->channel;
    hv::SceneNode node{};
    node.textWindow = l;
    node.sprite = sprite;
    l->owner = &node;
    hv::TextDisplayStep(&node);
    EXPECT_NE(voice->state, hv::kSoundPlaying);
    EXPECT_EQ(l->currentVoice, voice);  // still the current voice, as a cue of a switched-off character is
    EXPECT_EQ(l->voice[0]->mode, 0);
    node.textWindow = nullptr;
    hv::TextLayoutDestroy(&l);
    hv::SpriteDestroy(&sprite);
    hv::g_settings.voicedNames[0] = 0;
}

}  // namespace
