// Text settings and the layout of message text: a Shift-JIS text with markup becomes glyph sprites placed in a box,
// with per-character events (waits, interval changes, click waits, pages, ruby, voice cues, backlog line breaks,
// scripts in braces) that the typewriter replays.
#pragma once

#include <cstdint>

#include "text/font.h"
#include "text/text_links.h"

namespace host {
struct Event;
struct Thread;
}  // namespace host

namespace hv {

struct SceneNode;
struct Sprite;
struct Surface;
struct SoundChannel;
struct ScriptBlock;

inline constexpr int kLayoutGlyphs = 2048;
inline constexpr int kSubstitutionSize = 512;
inline constexpr int kTagValueSize = 512;  // attribute texts and values: 511 bytes and a NUL
inline constexpr int kVoicePathSize = 260;

struct TextSettings {
    int32_t interval;  // ms per character
    char badStart[256];
    int32_t marginRow;
    int32_t marginLine;
    float rubyRate;
    char badEnd[256];
};
extern TextSettings g_textSettings;

struct VoiceCue {
    int32_t mode;  // 1 until used; 0 after MODE=OFF
    char name[32];
    char className[64];
    SoundChannel* channel;  // null when no sound subsystem made one
};

using TextCopyRoutine = int (*)(Surface* destination, const Surface* source, int32_t x, int32_t y);

struct TextLayout {
    SceneNode* owner;
    int32_t revealAll;
    int32_t ownsText;
    int32_t logFlag;
    int32_t iconFlag;
    int32_t atOnce;
    int32_t pageCaptured;
    int32_t preformatted;
    int32_t shownCount;
    int32_t current;  // during layout the next free glyph index; afterwards the next glyph to show
    int32_t intervalOverride;
    int32_t clearPending;
    int32_t boxWidth, boxHeight;
    uint32_t stepTime;
    uint32_t* targetPixels;
    const char* text;
    const char* cursor;
    int32_t clickWait[kLayoutGlyphs];  // 0 none, 1 a wait comes before the glyph, 2 in progress
    host::Event* clickEvents[4];
    int32_t reservedWord;
    int32_t linkedIndex;
    host::Thread* linkedThread;  // null: no linked script runs
    int32_t contextId;
    ScriptBlock* linkedBlock;
    TextStyle style;
    Sprite** clickIcon[kLayoutGlyphs];
    GlyphSlot glyphs[kLayoutGlyphs];
    GlyphSlot ruby[kLayoutGlyphs];
    int32_t intervalChange[kLayoutGlyphs];  // -1 none
    int32_t extraWait[kLayoutGlyphs];
    int32_t rubyStart[kLayoutGlyphs];  // -1 none
    int32_t rubyBase[kLayoutGlyphs];
    int32_t rubyCount[kLayoutGlyphs];
    uint8_t logBreak[kLayoutGlyphs];
    uint8_t newPage[kLayoutGlyphs];
    const char* linkedScript[kLayoutGlyphs];
    VoiceCue* voice[kLayoutGlyphs];
    SoundChannel* currentVoice;
    Surface* target;
    TextCopyRoutine copy;
    int (*destroy)(TextLayout** layout);
    // After a slot load until the scene comes back to life: whether a linked script ran its own thread when the game
    // was saved (-1 none), and that block's identifier in the saved script state.
    int32_t savedLinkedThread;
    uint32_t savedLinkedBlock;
    // Layout only: the next free ruby slot, and the end of what the cursor reads (one past its last character).
    int32_t rubyUsed;
    const char* textEnd;
};

// Settings.
int LoadTextSettings();
int SetTextInterval(int32_t ms);
int IsLineStartForbidden(uint32_t code);
int IsLineEndForbidden(uint32_t code);
int32_t RubyHeight(const TextStyle* style);

// Layouts. The message layout: text given as an argument, into the sprite's image.
TextLayout* TextLayoutCreate(const char* text, Sprite* sprite);
int TextMeasure(const char* text, int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight);
// The text-window layout of a preformatted section [start, end] (end is the last character).
TextLayout* TextWindowLayoutCreate(Sprite* sprite, const char* start, const char* end, int32_t* endX, int32_t* endY,
                                   int32_t letterSpacing, int32_t minLineHeight, int32_t boxWidth, int32_t boxHeight);
int TextWindowMeasure(const char* start, const char* end, int32_t* width, int32_t* height, int32_t letterSpacing,
                      int32_t lineHeight, int32_t boxWidth, int32_t boxHeight);
// Reads one tag at the layout's cursor (on its '<'); the cursor ends behind it. 0 when malformed.
int TextParseTag(TextLayout* layout, char* substitution, int32_t* centre, int32_t* middle, int create);
int TextLayoutDestroy(TextLayout** layout);

// Copies a glyph image into the text image, clipped on every side (a glyph left of the image keeps its visible part).
int TextBlitClipped(Surface* destination, const Surface* source, int32_t x, int32_t y);

}  // namespace hv
