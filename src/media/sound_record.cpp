/*
 * Moves a sound channel's playback state to and from a save record in two stages. A write emits
 * fixed-order fields, and the matching read takes them in the same order into plain structs,
 * checks them, and only then touches the live channel, so a record that fails its check leaves the
 * channel as it was. Node channels also carry a play count and three fades; voice channels carry
 * neither. Reading only restores values and the state word; the after-load calls must come later,
 * as they use that state to decide whether to start playback.
 */
#include "media/sound_record.h"

#include <algorithm>
#include <cstdio>

#include "core/record_bytes.h"
#include "host/host.h"
#include "host/sound.h"
#include "media/sound.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

bool KnownState(uint8_t state) {
    return state == kSoundEnded || state == kSoundPrepared || state == kSoundPlaying || state == kSoundPaused ||
           state == kSoundSuspended;
}

void WriteChannel(RecordWriter& w, const SoundChannel* c, bool withPlays) {
    w.U8(c->state.load());
    if (withPlays) {
        // The plays still to come: the index of the current play is not part of the record.
        const int32_t count = c->playCount.load(), index = c->playIndex.load();
        // With 5 plays and the third under way, 5 - 3 + 1 = 3 is written. A count of 1 or less is
        // written unchanged, and the floor of 1 holds if the index has run past the count.
        w.I32(count > 1 && index > 1 ? std::max(1, count - index + 1) : count);
    }
    w.I32(c->volume.load());
    w.I32(c->frequency.load());
    w.I32(c->pan.load());
    w.U32(c->consumed.load());
    w.I32(c->compulsorySuspend.load());
}

struct SavedChannel {
    uint8_t state = 0;
    int32_t plays = 0, volume = 0, frequency = 0, pan = 0, compulsory = 0;
    uint32_t consumed = 0;
};

// Reads the fields in WriteChannel's order, so withPlays must match the value used when writing or
// every later field shifts. The reader's ok flag is tested once, after the last read. Plays,
// frequency, consumed and the suspend flag are not range-checked here.
bool ReadChannel(RecordReader& r, SavedChannel* s, bool withPlays) {
    s->state = r.U8();
    if (withPlays) s->plays = r.I32();
    s->volume = r.I32();
    s->frequency = r.I32();
    s->pan = r.I32();
    s->consumed = r.U32();
    s->compulsory = r.I32();
    return r.ok && KnownState(s->state) && s->volume >= 0 && s->volume <= 1000 && s->pan >= host::kPanLeft &&
           s->pan <= host::kPanRight;
}

// The fields into the channel; a stopped one is stopped, and the saved position is read from at the next prefill.
void ApplyChannel(SoundChannel* c, const SavedChannel& s, bool withPlays) {
    if (withPlays) c->playCount.store(s.plays);
    c->volume.store(s.volume);
    c->frequency.store(s.frequency);
    c->pan.store(s.pan);
    // A position at or past the end of the data, as when the sound file is now shorter, restarts
    // from 0.
    c->consumed.store(s.consumed < c->dataSize.load() ? s.consumed : 0);
    c->compulsorySuspend.store(s.compulsory);
    if (s.state == kSoundEnded) SoundChannelStop(c);
    // Stored last, so the saved state stands whatever the stop above leaves in the word.
    c->state.store(s.state);
}

void WriteFade(RecordWriter& w, const FadeRecord& f) {
    // A finished fade is written as absent even while its thread pointer is still set; an absent
    // fade has no fields after its presence word.
    if (!w.Opt(f.thread != nullptr && !f.done.load())) return;
    w.I32(f.start);
    w.I32(f.target);
    w.I32(f.duration);
    w.I32(f.step);
    w.U32(f.position.load());
    w.Str(f.curveName, sizeof f.curveName - 1);
}

struct SavedFade {
    bool present = false;
    int32_t start = 0, target = 0, duration = 0, step = 0;
    uint32_t position = 0;
    char curve[16] = {};
};

void ReadFade(RecordReader& r, SavedFade* f) {
    f->present = r.Opt();
    if (!f->present) return;
    f->start = r.I32();
    f->target = r.I32();
    f->duration = r.I32();
    f->step = r.I32();
    f->position = r.U32();
    r.Str(f->curve, sizeof f->curve);
}

// The fade starts again from its saved start towards its target, then takes up its saved position. Volume fades walk
// the channel's volume (0..1000), pan fades the buffer's pan units and frequency fades hertz, as they did when saved.
void RestartFade(SoundChannel* c, int which, const SavedFade& s) {
    if (!s.present || s.duration <= 0) return;
    const char* curve = s.curve[0] ? s.curve : nullptr;
    FadeRecord* f = nullptr;
    if (which == 0) {
        // The start value is put in the channel only while the fade is being set up, then the
        // saved volume returns. A fade from 200 to 800 saved at 500 is set up from 200, and the
        // channel then holds 500 again.
        const int32_t keep = c->volume.load();
        c->volume.store(std::clamp(s.start, 0, 1000));
        char target[16];
        std::snprintf(target, sizeof target, "%d", std::clamp(s.target, 0, 1000));
        SoundChannelSetVolume(target, c, s.duration, curve);
        c->volume.store(keep);
        f = &c->volumeFade;
    } else if (which == 1) {
        host::SoundBufferSetPan(c->buffer, std::clamp(s.start, host::kPanLeft, host::kPanRight));
        SoundChannelPanTo(c, std::clamp(s.target, host::kPanLeft, host::kPanRight), s.duration, curve);
        f = &c->panFade;
    } else {
        if (s.start > 0) host::SoundBufferSetFrequency(c->buffer, static_cast<uint32_t>(s.start));
        SoundChannelFrequencyTo(c, s.target, s.duration, curve);
        f = &c->frequencyFade;
    }
    // Without a thread no fade is running, so there is no progress to restore. Step and position
    // are set after the start call so that its own initial values do not replace them.
    if (f->thread) {
        f->step = s.step;
        f->position.store(s.position);
    }
}

// Plays a restored channel again: a paused one is paused once its play has begun, so it stays where it was.
int PlayAgain(SoundChannel* c) {
    // The state is taken before playback starts, because the pause decision below needs the saved
    // value. Ended and prepared channels are left alone and count as success; a suspended one is
    // played without a pause.
    const uint8_t state = c->state.load();
    if (state != kSoundPlaying && state != kSoundPaused && state != kSoundSuspended) return 1;
    if (!SoundChannelPlay(c)) return 0;
    if (state == kSoundPaused) SoundChannelPause(c);
    return 1;
}

}  // namespace

int SoundNodeRecordWrite(const SceneNode* node, RecordWriter* w) {
    const SoundChannel* c = node ? node->sound : nullptr;
    if (!c || !w) return 0;
    WriteChannel(*w, c, true);
    WriteFade(*w, c->volumeFade);
    WriteFade(*w, c->panFade);
    WriteFade(*w, c->frequencyFade);
    return w->ok ? 1 : 0;
}

// A null node still consumes the whole part, which keeps the reader aligned with what follows,
// while a node without a channel fails before anything is read.
int SoundNodeRecordRead(SceneNode* node, RecordReader* r) {
    SoundChannel* c = node ? node->sound : nullptr;
    if ((node && !c) || !r) return 0;
    SavedChannel saved;
    if (!ReadChannel(*r, &saved, true)) return 0;
    SavedFade fades[3];
    // The order is volume, pan, frequency, as written; the index later selects the branch in
    // RestartFade.
    for (SavedFade& f : fades) ReadFade(*r, &f);
    if (!r->ok) return 0;
    if (!c) return 1;
    ApplyChannel(c, saved, true);
    for (int i = 0; i < 3; ++i) RestartFade(c, i, fades[i]);
    // Comes after the fades, since restarting the pan and frequency fades sets the buffer to their
    // start values.
    return SoundChannelReapply(c);
}

int SoundNodeAfterLoad(SceneNode* node) { return node && node->sound ? PlayAgain(node->sound) : 1; }

int VoiceChannelRecordWrite(const SoundChannel* c, RecordWriter* w) {
    if (!c || !w) return 0;
    WriteChannel(*w, c, false);
    return w->ok ? 1 : 0;
}

int VoiceChannelRecordRead(SoundChannel* c, RecordReader* r) {
    if (!r) return 0;
    SavedChannel saved;
    if (!ReadChannel(*r, &saved, false)) return 0;
    if (!c) return 1;
    ApplyChannel(c, saved, false);
    return SoundChannelReapply(c);
}

int32_t SoundChannelStateOf(const SoundChannel* c) { return c ? c->state.load() : 0; }

int VoiceChannelAfterLoad(SoundChannel* c) { return c ? PlayAgain(c) : 1; }

}  // namespace hv
