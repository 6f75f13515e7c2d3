// The typewriter: a text window shows its laid-out text letter by letter, once per frame on the render thread under the
// scene lock. It never blocks: inputs are polled, and waits are the result -4.
#include "text/typewriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "script/script_thread.h"
#include "script/variables.h"
#include "text/backlog.h"
#include "text/text_layout.h"
#include "text/text_node.h"

namespace hv {

namespace {

// The order matches the slots of clickEvents, which TakeClickEvents fills index by index.
constexpr int32_t kClickWaitCodes[4] = {257, 769, 1026, 1282};  // Enter, left button, wheel backward, Down
constexpr int32_t kStepWaiting = -4;

// The last-text buffer: 128 bytes, nothing appended once it holds 120.
std::mutex g_lastTextMutex;
char g_lastText[128];

// While a slot is restored the steps run without waiting and without writing to the backlog.
bool Restoring() { return g_engine.runState == kRunStateRestoring; }

// These punctuation marks do not raise shownCount and so do not lengthen an automatic wait.
bool NotCounted(int32_t code) {
    // 、 。 「 」
    return code == 0x8141 || code == 0x8142 || code == 0x8175 || code == 0x8176;
}

bool HasGlyph(const TextLayout* l, int32_t i) { return i >= 0 && i < kLayoutGlyphs && l->glyphs[i].sprite; }

// An unset hook counts as not playing, so nothing waits for a voice that cannot be asked.
bool VoicePlaying(const SoundChannel* channel) {
    return channel && g_textLinks.voicePlaying && g_textLinks.voicePlaying(channel);
}

// The layout keeps its currentVoice pointer; later code asks VoicePlaying before relying on it.
// The node's sound is dropped only if it is that same channel.
void StopCurrentVoice(SceneNode* node, TextLayout* l) {
    if (l->currentVoice && g_textLinks.voiceStop) g_textLinks.voiceStop(l->currentVoice);
    if (node->sound == l->currentVoice) node->sound = nullptr;
}

void MarkSpriteDirty(const SceneNode* node) {
    if (node && node->sprite) DirtyRectAddSprite(node->sprite);
}

// The parent's sprite is marked, not the window's own.
void ShowTextAgain(SceneNode* node) {
    SetTextErase(0);
    MarkSpriteDirty(node->parent);
}

// Fetched anew at every check because the current input bank may differ from the one at the last
// step. A slot may be null, which the two functions below allow for.
void TakeClickEvents(TextLayout* l) {
    int bank = CurrentInputBank();
    for (int k = 0; k < 4; ++k) l->clickEvents[k] = GetInputEventOfBank(bank, kClickWaitCodes[k]);
}

void ResetClickEvents(TextLayout* l) {
    for (host::Event* e : l->clickEvents) {
        if (e) host::EventReset(e);
    }
}

bool AnyClickEvent(const TextLayout* l) {
    for (host::Event* e : l->clickEvents) {
        if (e && host::EventIsSet(e)) return true;
    }
    return false;
}

// Swaps a click wait for a timed one that grows with the text shown. With an extra wait of 500, 20
// counted characters and 50 per character it becomes 1500. The next step then handles it as an
// ordinary extra wait.
void ConvertToAutoWait(TextLayout* l, int32_t i) {
    int64_t wait = int64_t(l->extraWait[i]) + int64_t(l->shownCount) * g_engine.autoWaitPerCharacter;
    l->extraWait[i] = static_cast<int32_t>(std::min<int64_t>(wait, 0x7FFFFFFF));
    l->clickWait[i] = 0;
}

void ApplyIntervalChange(TextLayout* l) {
    int32_t i = l->current;
    if (i >= 0 && i < kLayoutGlyphs && l->intervalChange[i] != -1) l->intervalOverride = l->intervalChange[i];
}

// Clears the page before the glyph at the display position when it starts one.
void NewPageTest(SceneNode* node, TextLayout* l, bool clearCaptured) {
    int32_t i = l->current;
    // Nothing to clear unless this index starts a page or a clear is pending; -1 means none is
    // pending.
    if (!l->newPage[i] && l->clearPending == -1) return;
    if (l->target && l->target->pixels) {
        std::memset(l->target->pixels, 0,
                    static_cast<size_t>(l->target->bufferWidth) * static_cast<size_t>(l->target->bufferHeight) * 4);
    }
    MarkSpriteDirty(node);
    l->clearPending = -1;
    if (clearCaptured) l->pageCaptured = 0;
    l->shownCount = 0;
    // Used up here, so the same index does not clear the page again.
    l->newPage[i] = 0;
}

// Events that end a run of glyphs shown together.
bool StopsRun(const TextLayout* l, int32_t i, bool intervalStops) {
    // The interval matters only for runs paced by time, where a new one has to take effect from
    // its own glyph on. Runs shown at once ignore it.
    return l->clickWait[i] || l->linkedScript[i] || l->voice[i] || l->extraWait[i] ||
           (intervalStops && l->intervalChange[i] != -1);
}

// Shows the glyph at current and moves on by one, then takes over the interval of the new index.
// In a run the next line break must be logged here, because the run goes on without returning to
// TextDisplayStep.
void ShowOne(SceneNode* node, TextLayout* l, bool multi) {
    NewPageTest(node, l, false);
    TextDrawGlyph(node);
    ++l->current;
    if (l->current >= kLayoutGlyphs) return;
    ApplyIntervalChange(l);
    if (multi && l->logFlag && l->logBreak[l->current]) {
        if (!Restoring()) BacklogAppend('\n', nullptr);
        l->logBreak[l->current] = 0;
    }
}

// False while the time for the next glyph has not come.
bool Reveal(SceneNode* node, TextLayout* l) {
    // Counted from the step time as the earlier steps left it (a wait that just ended restarts it).
    const uint32_t elapsed = host::NowMs() - l->stepTime;
    const bool restoring = Restoring();
    const float textSpeed = g_engine.textSpeedFactor;
    // Everything up to the next stopping event is shown in one step. The first glyph needs no
    // test, as TextDisplayStep has already dealt with the events at its index.
    if (l->revealAll || l->atOnce || (textSpeed == 0.0f && l->intervalOverride == 0)) {
        ShowOne(node, l, true);
        while (l->current < kLayoutGlyphs && HasGlyph(l, l->current) && !StopsRun(l, l->current, false)) {
            ShowOne(node, l, true);
        }
    } else {
        // The speed factor stretches or shrinks the elapsed time, not the interval.
        uint32_t e = static_cast<uint32_t>(static_cast<double>(elapsed) * GetSpeedFactor());
        uint32_t interval = l->intervalOverride != 0
                                ? static_cast<uint32_t>(l->intervalOverride)
                                : static_cast<uint32_t>(static_cast<float>(g_textSettings.interval) * textSpeed);
        // A slot being restored types on at once: no glyph waits for its time there.
        if (e < interval && !restoring) return false;
        // A slow frame catches up: with interval 30 and 95 elapsed, n is 3 and up to three glyphs
        // appear. With interval 0 the elapsed milliseconds themselves are the count.
        uint32_t n = interval ? e / interval : e;
        if (n <= 1 || restoring) {
            ShowOne(node, l, false);
        } else {
            uint32_t limit = std::min<uint32_t>(n, kLayoutGlyphs);
            ShowOne(node, l, true);
            for (uint32_t k = 1; k < limit; ++k) {
                // The run ends before a glyph with a wait, script, voice or new interval, so that
                // the next step can handle it.
                if (l->current >= kLayoutGlyphs || !HasGlyph(l, l->current) || StopsRun(l, l->current, true)) break;
                ShowOne(node, l, true);
            }
        }
    }
    // The clock restarts from now, so a remainder is not carried over: of the 95 above, 5 are
    // lost.
    l->stepTime = restoring ? 0 : host::NowMs();
    return true;
}

}  // namespace

// Code 0 empties the buffer, other codes are appended, and the result is copied to the script
// variable each time. Returns 0 only while a system script runs, leaving buffer and variable
// alone.
int AppendLastText(uint32_t code) {
    if (g_engine.runState == kRunStateSystemScript) return 0;
    std::lock_guard<std::mutex> lock(g_lastTextMutex);
    if (code == 0) {
        g_lastText[0] = 0;
    } else {
        size_t n = std::strlen(g_lastText);
        // At 119 bytes a double-byte character still fits: 121 bytes and the terminator stay
        // within 128.
        if (n >= 120) return 1;
        // High byte first, the byte order of Shift-JIS.
        if (code > 0xFF) g_lastText[n++] = static_cast<char>((code >> 8) & 0xFF);
        g_lastText[n++] = static_cast<char>(code & 0xFF);
        g_lastText[n] = 0;
    }
    if (VariableSlot* slot = VarGetOrCreate("$SYSTEM_last_text")) VarSetString(slot, g_lastText);
    return 1;
}

// Draws the whole reading at once when the display position reaches the first base glyph. It reads
// the slots at current, which must therefore be in range.
int TextDrawRuby(SceneNode* node, Surface* target) {
    TextLayout* l = node->textWindow;
    const int32_t i = l->current;
    const int32_t start = l->rubyStart[i];
    const int32_t count = l->rubyCount[i];
    if (start < 0 || count <= 0 || !target) return 1;
    // The base is the run of glyphs that exist from the display position on, at most the ruby's base length.
    int32_t last = i - 1;
    for (int32_t k = i; k < kLayoutGlyphs && k < i + l->rubyBase[i] && HasGlyph(l, k); ++k) last = k;
    if (last < i) return 1;
    const GlyphSlot& first = l->glyphs[i];
    const GlyphSlot& end = l->glyphs[last];
    // From the left edge of the first base glyph to the right edge of the last.
    const int32_t span = end.sprite->x - first.sprite->x + end.width;
    const int32_t rubySize = RubyHeight(&l->style);
    // Spreads a short reading over the base: span 72 with 2 glyphs of size 10 gives pitch 24 and
    // x0 = 36 - 24 = 12. A long one keeps its glyph size and hangs over evenly: span 24 with 4
    // glyphs gives pitch 10 and x0 = 12 - 20 = -8.
    const int32_t pitch = std::max(span / (count + 1), rubySize);
    const int32_t x0 = (span >> 1) - ((count * pitch) >> 1);
    const int32_t nodeX = node->sprite ? node->sprite->x : 0, nodeY = node->sprite ? node->sprite->y : 0;
    for (int32_t k = 0; k < count && start + k < kLayoutGlyphs; ++k) {
        const GlyphSlot& r = l->ruby[start + k];
        if (!r.sprite || !r.sprite->image) continue;
        int32_t x = first.sprite->x + x0 + k * pitch;
        // Taking off the first glyph's own top offset gives the top of its line, and the ruby row
        // sits rubySize above that.
        int32_t y = first.sprite->y - first.top - rubySize + r.top;
        BlitGlyphAlpha(target, r.sprite->image, x, y);
        DirtyRectAdd(nodeX + x, nodeY + y, r.sprite->image->imageWidth, r.sprite->image->imageHeight);
    }
    return 1;
}

// Copies the glyph at current into the window's image, marks the area for redrawing, moves the
// click icon behind it, then logs and counts it. Moving current on is left to ShowOne.
int TextDrawGlyph(SceneNode* node) {
    TextLayout* l = node->textWindow;
    const int32_t i = l->current;
    if (!HasGlyph(l, i)) return 1;
    GlyphSlot& g = l->glyphs[i];
    Sprite* s = g.sprite;
    if (l->rubyStart[i] != -1) TextDrawRuby(node, l->target);
    if (s->image && l->target) l->copy(l->target, s->image, s->x, s->y);
    const int32_t nodeX = node->sprite ? node->sprite->x : 0, nodeY = node->sprite ? node->sprite->y : 0;
    const int32_t w = s->image ? s->image->imageWidth : 0, h = s->image ? s->image->imageHeight : 0;
    DirtyRectAdd(nodeX + s->x, nodeY + s->y, w, h);
    if (ClickWaitIcon* icon = CurrentClickWaitIcon()) {
        const int32_t targetW = l->target ? l->target->imageWidth : 0;
        // The icon goes to the right of the glyph while that point is still inside the image,
        // otherwise to the window's left edge.
        if (nodeX + s->x + w < nodeX + targetW) {
            icon->x = nodeX + s->x + w;
            icon->y = nodeY + s->y - g.top;
        } else {
            icon->x = nodeX;
            icon->y = nodeY + s->y;
        }
    }
    if (l->logFlag && !Restoring()) BacklogAppend(static_cast<uint32_t>(g.code), nullptr);
    if (!NotCounted(g.code)) ++l->shownCount;
    return 1;
}

// Returns 1 also when there is nothing to start, and 0 only when the thread cannot be started.
int TextStartLinkedScript(SceneNode* node) {
    // After a restore, TextWindowAfterLoad starts the saved script instead.
    if (Restoring()) return 1;
    TextLayout* l = node->textWindow;
    const char* script = l->linkedScript[l->current];
    ScriptContext* context = FindContextById(node->layerId);
    if (!script || !context) return 1;
    // The block is found by comparing pointers to its body, not by comparing script text.
    ScriptBlock* block = &context->firstBlock;
    while (block && block->bodyStart != script) block = block->next;
    if (!block) return 1;
    // The scope has to be in place before the thread starts, since the block may run at once.
    if (context->currentBlock) std::memcpy(block->scope, context->currentBlock->scope, sizeof block->scope);
    host::Thread* thread = ThreadStart(ParallelBlockThread, 1, block);
    if (!thread) return 0;
    block->blockThread = thread;
    l->linkedThread = thread;
    l->linkedBlock = block;
    // Kept apart from current, which can move on in the same step; the entry is cleared through it
    // once the script has ended.
    l->linkedIndex = l->current;
    SetActionsRunning(0);
    return 1;
}

// Advances the window by one step. Returns 1 for progress, -4 while something is waited for, and 0
// at the end of the text or when a linked script cannot start. The blocks run in a fixed order,
// and each clears the event it has handled at the index, so the next step gets past it.
int TextDisplayStep(SceneNode* node) {
    if (!node || !node->textWindow) return 1;
    TextLayout* l = node->textWindow;
    const bool restoring = Restoring();
    const bool skip = g_engine.skipMode != 0;
    const bool autoMode = g_engine.autoMode != 0;
    const uint32_t now = host::NowMs();
    const uint32_t elapsed = now - l->stepTime;
    int result = 0;

    // 1. A script tied to a character runs.
    if (l->linkedThread) {
        if (restoring) return 1;
        if (host::ThreadIsAlive(l->linkedThread)) return kStepWaiting;
        // Without this the same script would start again if current still stands on its index.
        if (l->linkedIndex >= 0 && l->linkedIndex < kLayoutGlyphs) l->linkedScript[l->linkedIndex] = nullptr;
        ThreadForget(ParallelBlockThread, l->linkedThread);
        if (l->linkedBlock) l->linkedBlock->blockThread = nullptr;
        l->pageCaptured = 0;
        l->revealAll = 0;
        l->linkedThread = nullptr;
        l->linkedBlock = nullptr;
        l->linkedIndex = -1;
        // The time the script took must not count towards the next glyph.
        l->stepTime = now;
        MarkSpriteDirty(node);
        SetActionsRunning(1);
        return 1;
    }
    if (l->current < 0 || l->current >= kLayoutGlyphs) return 0;
    const int32_t i = l->current;

    // 2. Backlog line break; 3. interval change.
    if (l->logFlag && l->logBreak[i]) {
        if (!restoring) BacklogAppend('\n', nullptr);
        // Cleared even during a restore, where the break itself is not logged.
        l->logBreak[i] = 0;
    }
    if (l->intervalChange[i] != -1) l->intervalOverride = l->intervalChange[i];

    // 4. Extra wait.
    if (l->extraWait[i] != 0) {
        if (!restoring && static_cast<double>(elapsed) * GetSpeedFactor() < static_cast<double>(l->extraWait[i])) {
            return kStepWaiting;
        }
        // The time is up, but in skip or auto mode a playing voice prolongs the wait unless
        // autoTextBreakVoice allows stopping it. In normal mode the voice does not hold the text.
        if (VoicePlaying(l->currentVoice)) {
            if (skip || autoMode) {
                if (!g_engine.autoTextBreakVoice) return kStepWaiting;
                StopCurrentVoice(node, l);
            } else if (g_engine.autoTextBreakVoice) {
                StopCurrentVoice(node, l);
            }
        }
        // The step goes on from here, and progress is noted in result so that an index without a
        // glyph is passed.
        l->extraWait[i] = 0;
        l->stepTime = now;
        if ((skip || autoMode) && g_engine.textHidden) ShowTextAgain(node);
        SetClickWaitIcon(nullptr);
        result = 1;
    }

    // 5. Click wait.
    if (l->clickWait[i] == 1 && !restoring) {
        // Skip mode drops the wait; the next step carries on from the same index.
        if (skip) {
            l->clickWait[i] = 0;
            l->stepTime = now;
            return kStepWaiting;
        }
        if (autoMode) {
            // The clock restarts below, so the new timed wait runs in full from this moment.
            ConvertToAutoWait(l, i);
            l->stepTime = now;
            return kStepWaiting;
        }
        TakeClickEvents(l);
        // Clears earlier presses, so that one made while the text was typing does not end the wait
        // at once.
        ResetClickEvents(l);
        l->clickWait[i] = 2;
        if (l->iconFlag && l->clickIcon[i]) SetClickWaitIcon(l->clickIcon[i]);
        l->stepTime = now;
        return kStepWaiting;
    }
    if (l->clickWait[i] == 2 && !restoring) {
        TakeClickEvents(l);
        // Polled once per step. Skip ends the wait without a click, and auto mode switched on
        // meanwhile turns it into a timed wait.
        if (!AnyClickEvent(l) && !skip) {
            if (autoMode) ConvertToAutoWait(l, i);
            l->stepTime = now;
            return kStepWaiting;
        }
        ResetClickEvents(l);
        l->clickWait[i] = 0;
        SetClickWaitIcon(nullptr);
        if (VoicePlaying(l->currentVoice)) {
            // The node lets go of the voice in either case, but playback stops only if
            // clickBreakVoice is set.
            if (node->sound == l->currentVoice) node->sound = nullptr;
            if (g_engine.clickBreakVoice && g_textLinks.voiceStop) g_textLinks.voiceStop(l->currentVoice);
        }
        if (g_engine.textHidden) ShowTextAgain(node);
        // The text after the click is captured, paced and counted afresh.
        l->pageCaptured = 0;
        l->revealAll = 0;
        l->shownCount = 0;
        return 1;
    }

    // 6. Voice cue. An index that holds a cue always counts as progress, so a glyph-less one is passed.
    if (VoiceCue* cue = l->voice[i]) {
        // Skip mode starts no voice, yet the cue is still logged below and used up.
        if (cue->mode == 1 && !skip && !restoring) {
            if (l->currentVoice) StopCurrentVoice(node, l);
            if (IsVoiceEnabled(cue->className)) {
                StopVoiceNodes();
                if (cue->channel && g_textLinks.voicePlay) g_textLinks.voicePlay(cue->channel);
            }
            l->currentVoice = cue->channel;
            node->sound = cue->channel;
        }
        if (cue->mode == 1 && !restoring) BacklogAppend(0, cue);
        // Mode 0 marks the cue as played. The record stays in the layout, where the save code
        // still finds its channel.
        cue->mode = 0;
        result = 1;
    }

    // 7. A voice still playing.
    if (node->sound && VoicePlaying(node->sound)) {
        if (!skip) {
            // A playing voice does not hold up the typing; it only lets an index without a glyph
            // be passed.
            result = 1;
        } else {
            StopCurrentVoice(node, l);
            node->sound = nullptr;
        }
    }

    // 8. A script tied to this character.
    if (l->linkedScript[i]) {
        if (!TextStartLinkedScript(node)) return 0;
        result = 1;
    }

    // 9. New page; 10. an index without a glyph.
    NewPageTest(node, l, true);
    if (!HasGlyph(l, i)) {
        // No glyph and nothing handled at this index means the text is finished.
        if (result == 0) return 0;
        if (++l->current >= kLayoutGlyphs) return 0;
        ApplyIntervalChange(l);
        return 1;
    }

    // 11. The page's text for the last-text variable.
    if (!l->pageCaptured && l->logFlag) {
        if (g_engine.runState != kRunStateSystemScript) {
            AppendLastText(0);
            // Takes the glyphs from here to the next page start or the first gap, before they are
            // shown, so the variable holds the page's text ahead of the typing.
            for (int32_t k = i; k < kLayoutGlyphs && HasGlyph(l, k) && (k == i || !l->newPage[k]); ++k) {
                AppendLastText(static_cast<uint32_t>(l->glyphs[k].code));
            }
        }
        l->pageCaptured = 1;
    }

    // 12. Reveal.
    if (!Reveal(node, l)) return kStepWaiting;
    return l->current >= kLayoutGlyphs ? 0 : 1;
}

int NodeTextUpdate(SceneNode* node) { return TextDisplayStep(node); }

void TextWindowRestartClock(TextLayout* window, uint32_t now) {
    // Lets a caller leave out time that should not count as typing time.
    if (window) window->stepTime = now;
}

const char* LastTextBuffer() { return g_lastText; }

}  // namespace hv
