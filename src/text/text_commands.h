// What the text command words do once their arguments are read and the object name is resolved: the command
// dispatcher reads the arguments, resolves names against the block's scope and records the statement; these routines
// make the objects and nodes.
#pragma once

#include <cstdint>

namespace hv {

struct Sprite;
struct TextLayout;

// Weight words (first letters compared, any case: DONTCARE 0 ... HEAVY 900), else a number, else 400.
int32_t TextWeightWord(const char* word);
// Direction words (the whole word, any case: LEFT 0x1 ... AROUND 0x1111), else 0: the style's shading flags.
uint32_t TextDirectionWord(const char* word);

// CreateText: the message window for `text` with a width and a height that are numbers or AUTO (the measured size;
// a number given with AUTO on the other side bounds the measure). On success the caller owns both objects and hands
// them to SceneCreateText; 0 leaves nothing behind.
int TextMakeMessageWindow(const char* text, const char* width, const char* height, Sprite** sprite,
                          TextLayout** layout);

// LoadFont: renders every character of `characters` into the glyph cache with the font described; the ids end with
// a 0 entry (a heap block of the engine's heap, freed with HeapFreeSafe), null when an argument is refused or a glyph
// cannot be rendered (the glyphs added so far stay cached until their ids are removed).
uint32_t* TextLoadFontGlyphs(const char* face, const char* size, const char* colour, const char* shadowColour,
                             const char* weight, const char* direction, const char* characters);
// The font node that holds the ids (the node frees them); 0 leaves the ids to the caller.
int SceneLoadFont(const char* statement, int32_t layerId, const char* scope, const char* path, uint32_t* glyphIds);

// LoadText: the letter spacing, line height and box of the arguments (missing or NULL: the settings' margins; a
// missing box side: 800 or 600).
struct TextWindowArgs {
    int32_t letterSpacing, lineHeight, boxWidth, boxHeight;
};
TextWindowArgs TextWindowArguments(const char* width, const char* height, const char* spacing, const char* lineHeight);
// One section [start, end]: measured (the measured size only grows from section to section), then laid out into an
// image of the measured size. 0 leaves nothing behind.
int TextMakeSectionWindow(const char* start, const char* end, const TextWindowArgs& args, int32_t* measuredWidth,
                          int32_t* measuredHeight, int32_t* endX, int32_t* endY, Sprite** sprite, TextLayout** layout);

// SetBaseTextInterval: trailing blanks removed; a number sets the interval (negative values are refused).
int TextSetBaseInterval(const char* argument);
// SetFont: the default font of new text windows and the backlog; 0 when a colour or the size is refused.
int TextSetDefaultFont(const char* face, const char* size, const char* colour, const char* shadowColour,
                       const char* weight, const char* direction);

}  // namespace hv
