// Sound nodes: the node owns its channel, the request words and the setters reach it by pattern, and a system script
// pauses effects and voices but not background music.
#include "render/sprite.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "sound_fixtures.h"

namespace {

using namespace hv::test;

// Each test starts with an empty layer 1 and one sound file, on top of the engine state the base
// fixture sets up. Channels come straight from SoundChannelCreate and not from the base's Create,
// because the node takes ownership: a channel also listed in the base would be destroyed twice.
class SoundNodeTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(hv::AddLayer(1), 1);
        // Two seconds of stereo: 88,200 frames of four bytes. The stream position test relies on
        // this length, the frequency test on the rate.
        WriteFile("se.wav", Wav16(Tone(44100, 2, 44100 * 2), 2, 44100));
    }
    void TearDown() override {
        // The layer goes first, while the sound system that its nodes' channels use is still up.
        hv::RemoveLayer(1);
        SoundTest::TearDown();
    }
    // A sound node at `path` over a new channel; the node's channel.
    hv::SoundChannel* MakeNode(const char* path, const char* channelName) {
        hv::SoundChannel* c = hv::SoundChannelCreate(channelName, "se");
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(hv::SceneCreateSound("CreateSound();", 1, "scope", path, c), 1);
        return c;
    }
    static hv::SceneNode* Node(const char* path) { return hv::FindNodeByPath(hv::LayerFirstNode(1), path); }
};

TEST_F(SoundNodeTest, NodeOwnsItsChannelAndItsWordsDriveIt) {
    hv::SoundChannel* c = MakeNode("bgm", "BGM");
    hv::SceneNode* node = Node("bgm");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sound, c);
    EXPECT_EQ(hv::AttachmentOwner(c), node);
    EXPECT_EQ(node->shown, 1);
    struct Step {
        const char* word;
        int result;
        uint8_t state;
    };
    // Each row starts from the state the row before left, so the order matters. Resume is refused
    // on a channel that was never played, a second Pause returns 0 and changes nothing, and Play
    // works again after Stop.
    const Step steps[] = {
        {"Resume", 0, hv::kSoundPrepared}, {"Play", 1, hv::kSoundPlaying},   {"Pause", 1, hv::kSoundPaused},
        {"Pause", 0, hv::kSoundPaused},    {"Resume", 1, hv::kSoundPlaying}, {"Stop", 1, hv::kSoundEnded},
        {"Play", 1, hv::kSoundPlaying},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(node->requestSlot(node, s.word), s.result) << s.word;
        EXPECT_EQ(c->state.load(), s.state) << s.word;
        host::SleepMs(20);
    }
    // This word only sets a flag on the channel and EntrustSuspend clears it. The flag makes a
    // system script suspend even background music, as the last test shows.
    EXPECT_EQ(node->requestSlot(node, "CompulsorySuspend"), 1);
    EXPECT_EQ(c->compulsorySuspend.load(), 1);
    EXPECT_EQ(node->requestSlot(node, "EntrustSuspend"), 1);
    EXPECT_EQ(c->compulsorySuspend.load(), 0);
    // Deleting the node destroys its channel.
    EXPECT_EQ(hv::SceneDelete("bgm", 1), 1);
    EXPECT_EQ(Node("bgm"), nullptr);
}

TEST_F(SoundNodeTest, SettersReachEveryMatchingSoundNode) {
    hv::SoundChannel* a = MakeNode("sea", "SE");
    hv::SoundChannel* b = MakeNode("seb", "SE2");
    EXPECT_EQ(hv::SceneSetVolume("se*", 1, 0, "500", ""), 1);
    EXPECT_EQ(a->volume.load(), 500);
    EXPECT_EQ(b->volume.load(), 500);
    hv::SceneSetPan("sea", 1, 0, "-100", "");
    // The pan reaches the buffer times ten, -100 becoming -1000, with the pan setting at 0. The
    // second node does not match and keeps 0.
    EXPECT_EQ(host::SoundBufferPan(a->buffer), -1000);
    EXPECT_EQ(host::SoundBufferPan(b->buffer), 0);
    hv::SceneSetFrequency("seb", 1, 0, "2000", "");
    // The value is in thousandths of the file's own rate: 44,100 x 2000 / 1000 = 88,200.
    EXPECT_EQ(host::SoundBufferFrequency(b->buffer), 88200u);
    hv::SceneSetLoop("se*", 1, "TRUE");
    // Looping is stored as a play count of -1.
    EXPECT_EQ(a->playCount.load(), -1);
    EXPECT_EQ(b->playCount.load(), -1);
}

TEST_F(SoundNodeTest, StreamPositionWithinTheSoundMovesItAndBeyondLeavesIt) {
    hv::SoundChannel* c = MakeNode("bgm", "BGM");
    hv::SoundChannelPlay(c);
    host::SleepMs(100);
    // 1.25 s: 1 s of frames plus trunc(0.25 x 44100), four bytes a frame.
    hv::SceneSetStream("bgm", 1, 1250);
    // The target is 55,125 frames, 220,500 bytes. A lower bound leaves room for data read after
    // the seek.
    EXPECT_EQ(c->consumed.load() >= (44100u + 11025u) * 4, true);
    EXPECT_EQ(c->state.load(), hv::kSoundPlaying);
    const uint32_t consumed = c->consumed.load();
    // A position equal to the length already counts as beyond the sound, so the byte count must
    // stay.
    hv::SceneSetStream("bgm", 1, 2000);  // the sound lasts 2000 ms
    EXPECT_EQ(c->consumed.load(), consumed);
    EXPECT_EQ(hv::SoundChannelSeekMs(c, 1250), 1);
    EXPECT_EQ(c->consumed.load(), (44100u + 11025u) * 4);
}

TEST_F(SoundNodeTest, SystemScriptPausesEffectsAndVoicesButNotMusic) {
    hv::SoundChannel* bgm = MakeNode("bgm", "BGM");
    hv::SoundChannel* marked = MakeNode("bgm2", "BGM2");
    hv::SoundChannel* se = MakeNode("se", "SE");
    hv::SoundChannel* voice = MakeNode("voice", "VOICE");
    // Only this flag sets the second music channel apart from the first, which plays on.
    hv::SoundChannelSetCompulsorySuspend(marked, 1);
    for (hv::SoundChannel* c : {bgm, marked, se, voice}) hv::SoundChannelPlay(c);
    host::SleepMs(30);
    hv::PauseStreams();
    EXPECT_EQ(bgm->state.load(), hv::kSoundPlaying);
    EXPECT_EQ(marked->state.load(), hv::kSoundSuspended);
    EXPECT_EQ(se->state.load(), hv::kSoundSuspended);
    EXPECT_EQ(voice->state.load(), hv::kSoundSuspended);
    host::SleepMs(30);
    // This call brings the suspended channels back to playing; the untouched music channel must
    // come through it unchanged.
    hv::ResetActionClocks();
    for (hv::SoundChannel* c : {bgm, marked, se, voice}) EXPECT_EQ(c->state.load(), hv::kSoundPlaying);
}

}  // namespace
