/*
 * Stores a text node as a plain run of words and texts without field names, so the reader has to
 * take the window's words in exactly the order the writer put them out. Loading has two stages.
 * TextWindowRecordRead checks the record, replays the typewriter to the saved glyph and parks the
 * linked script's id in the layout; TextWindowAfterLoad then starts that script's thread and
 * resumes voices. Voice channels are reached through the g_textLinks hooks, which may be unset.
 */
#include "text/text_record.h"

#include <cstring>

#include "core/record_bytes.h"
#include "core/settings.h"
#include "core/threads.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "script/script_thread.h"
#include "text/font.h"
#include "text/text_layout.h"
#include "text/text_links.h"
#include "text/typewriter.h"

namespace hv {

namespace {

// One past the last glyph index, so the reader's range test turns it down and currentVoice stays
// as it is.
constexpr int32_t kNoVoice = kLayoutGlyphs;
constexpr uint8_t kChannelEnded = 0, kChannelPrepared = 2;

// A null channel or an unset hook gives 0, the value of kChannelEnded, so the writer treats both
// as having nothing to save.
int32_t StateOf(const SoundChannel* c) { return c && g_textLinks.voiceState ? g_textLinks.voiceState(c) : 0; }

// The index must lie within the layout. Null stands for no cue as well as for a cue without a
// channel.
SoundChannel* CueChannel(const TextLayout* l, int32_t i) { return l->voice[i] ? l->voice[i]->channel : nullptr; }

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

int TextStyleRecordWrite(const SceneNode* node, RecordWriter* w) {
    if (!node || !node->textWindow || !w) return 0;
    const TextStyle& s = node->textWindow->style;
    w->I32(static_cast<int32_t>(s.flags));
    w->I32(static_cast<int32_t>(s.mainColour));
    w->I32(static_cast<int32_t>(s.outlineColour));
    w->I32(s.logFont.height);
    w->I32(s.logFont.weight);
    w->U8(s.logFont.italic);
    w->U8(s.logFont.underline);
    w->U8(s.logFont.strikeOut);
    w->Str(s.logFont.faceName, sizeof s.logFont.faceName - 1);
    return w->ok ? 1 : 0;
}

int TextWindowRecordWrite(const SceneNode* node, RecordWriter* w) {
    if (!node || !node->textWindow || !w) return 0;
    const TextLayout* l = node->textWindow;
    // The reader takes these eight words as head[0] to head[7], for example head[4] for shownCount
    // and head[5] for current; the closing 0 lands in reservedWord.
    for (int32_t v :
         {l->revealAll, l->logFlag, l->iconFlag, l->pageCaptured, l->shownCount, l->current, l->clearPending, 0})
        w->I32(v);
    w->I32s(l->clickWait, kLayoutGlyphs);
    w->I32s(l->extraWait, kLayoutGlyphs);
    w->I32(l->linkedIndex);
    // A thread handle means nothing in another run: the word only says that the linked script ran its own thread.
    w->I32(l->linkedThread ? 1 : -1);
    w->U32(l->linkedThread && l->linkedBlock ? l->linkedBlock->savedId : 0);
    const SoundChannel* sound = node->sound;
    if (w->Opt(sound && StateOf(sound) != kChannelEnded)) {
        // Stays at kNoVoice when the node's sound belongs to no cue of this window.
        int32_t index = kNoVoice;
        for (int32_t i = 0; i < kLayoutGlyphs && index == kNoVoice; ++i)
            if (CueChannel(l, i) == sound) index = i;
        w->I32(index);
    }
    for (int32_t i = 0; i < kLayoutGlyphs; ++i) {
        const SoundChannel* c = CueChannel(l, i);
        const int32_t state = StateOf(c);
        // Each index gets a presence word even when it has no voice state, which lets the reader
        // walk the same count of entries.
        if (!w->Opt(c && state != kChannelEnded && state != kChannelPrepared)) continue;
        if (!g_textLinks.voiceRecordWrite || !g_textLinks.voiceRecordWrite(c, w)) return 0;
    }
    return w->ok ? 1 : 0;
}

// A null node means the record is read and checked but applied to nothing, leaving the reader
// behind it. A node without a text window is refused.
int TextWindowRecordRead(SceneNode* node, RecordReader* r) {
    if (!r || (node && !node->textWindow)) return 0;
    TextLayout* l = node ? node->textWindow : nullptr;
    int32_t head[8];
    // The fixed part goes into locals first, so a short or out-of-range record is refused before
    // the window has changed.
    for (int32_t& v : head) v = r->I32();
    int32_t clickWait[kLayoutGlyphs], extraWait[kLayoutGlyphs];
    r->I32s(clickWait, kLayoutGlyphs);
    r->I32s(extraWait, kLayoutGlyphs);
    const int32_t linkedIndex = r->I32(), linkedThread = r->I32();
    const uint32_t linkedBlock = r->U32();
    const int32_t current = head[5];
    // A current equal to kLayoutGlyphs is valid and means the typing had reached the end; a
    // linkedIndex of -1 means no linked script.
    if (!r->ok || !InRange(current, 0, kLayoutGlyphs) || !InRange(linkedIndex, -1, kLayoutGlyphs - 1)) return 0;
    for (int32_t v : clickWait)
        if (!InRange(v, 0, 2)) return 0;
    if (!l) {
        if (r->Opt()) r->I32();
        for (int32_t i = 0; i < kLayoutGlyphs && r->ok; ++i)
            if (r->Opt() && (!g_textLinks.voiceRecordRead || !g_textLinks.voiceRecordRead(nullptr, r))) return 0;
        return r->ok ? 1 : 0;
    }

    // These are set before the replay because the typing steps consult them: a clearPending other
    // than -1, for instance, makes the first shown glyph clear the page.
    l->revealAll = head[0];
    l->logFlag = head[1];
    l->iconFlag = head[2];
    l->clearPending = head[6];
    l->reservedWord = head[7];
    std::memcpy(l->clickWait, clickWait, sizeof clickWait);
    std::memcpy(l->extraWait, extraWait, sizeof extraWait);
    // Typed on to the saved glyph: while a slot is restored each step shows one glyph and passes every wait; a step
    // that finishes or waits ends the typing there.
    for (int32_t guard = 0; l->current < current && guard <= 4 * kLayoutGlyphs; ++guard) {
        const int step = TextDisplayStep(node);
        if (step == 0 || step == kNodeTextTyping) {
            // Typing could not go further by itself, so the position is set by hand to agree with
            // the record.
            l->current = current;
            break;
        }
    }
    // Overwrites the count the replay built up, since automatic waits are computed from it.
    l->shownCount = head[4];
    // State 2 is a click wait already under way. The typewriter sets the icon when it goes from 1
    // to 2, which will not happen again here.
    if (l->iconFlag && l->current < kLayoutGlyphs && l->clickWait[l->current] == 2 && l->clickIcon[l->current])
        SetClickWaitIcon(l->clickIcon[l->current]);
    l->linkedIndex = linkedIndex;
    // Parked for TextWindowAfterLoad; no thread is started at this point.
    l->savedLinkedThread = linkedThread == -1 ? -1 : 1;
    l->savedLinkedBlock = linkedBlock;

    int32_t voiceIndex = kNoVoice;
    if (r->Opt()) voiceIndex = r->I32();
    for (int32_t i = 0; i < kLayoutGlyphs && r->ok; ++i) {
        if (!r->Opt()) continue;
        SoundChannel* c = CueChannel(l, i);
        // State saved for a channel the window does not have cannot be applied, so the load fails
        // here.
        if (!c || !g_textLinks.voiceRecordRead || !g_textLinks.voiceRecordRead(c, r)) return 0;
    }
    if (!r->ok) return 0;
    if (voiceIndex >= 0 && voiceIndex < kLayoutGlyphs && CueChannel(l, voiceIndex))
        l->currentVoice = CueChannel(l, voiceIndex);
    return 1;
}

// A node without a text window has nothing to resume and counts as success.
int TextWindowAfterLoad(SceneNode* node) {
    if (!node || !node->textWindow) return 1;
    TextLayout* l = node->textWindow;
    int result = 1;
    if (l->savedLinkedThread != -1) {
        // Cleared before the start, so a second call does not run the script twice.
        l->savedLinkedThread = -1;
        ScriptBlock* block = FindBlockById(l->savedLinkedBlock);
        host::Thread* thread = block ? ThreadStart(ParallelBlockThread, 1, block) : nullptr;
        if (thread) {
            block->blockThread = thread;
            // From here TextDisplayStep polls the thread and holds the typing until it has ended.
            l->linkedThread = thread;
            l->linkedBlock = block;
        } else {
            l->linkedThread = nullptr;
            l->linkedBlock = nullptr;
            l->linkedIndex = -1;
            result = 0;
        }
        SetActionsRunning(0);
    }
    // The loop has no early exit: if several cues qualify, the last one becomes the current voice.
    for (int32_t i = 0; i < kLayoutGlyphs; ++i) {
        SoundChannel* c = CueChannel(l, i);
        const int32_t state = StateOf(c);
        if (state != 17 && state != 19 && state != 20) continue;
        if (!IsVoiceEnabled(l->voice[i]->className)) continue;
        if (g_textLinks.voiceAfterLoad) g_textLinks.voiceAfterLoad(c);
        l->currentVoice = c;
        node->sound = c;
    }
    return result;
}

}  // namespace hv
