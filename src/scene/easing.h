// Easing tables: for every frame of a timed change, how far the value has travelled from its start. A change picks
// its curve by a tempo word; the word is known only by its code (the byte sum plus the first letter once more).
//
// Used by the node animators, the rule-image transition, the screen effects and the sound fades.
#pragma once

#include <cstdint>

namespace hv {

// One heap block: this header, then 2 x count entries. Entries 0..count hold the curve (entry i is the offset after i
// frames, from 0 up to about the amplitude); the entries after it read -1. The block belongs to whoever holds the
// pointer and is freed with EaseTableFree.
struct EasingTable {
    uint32_t count;
    int32_t amplitude;
    int32_t* Entries() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* Entries() const { return reinterpret_cast<const int32_t*>(this + 1); }
    // Entry i, for i from 0 to count (a larger index reads the last curve entry).
    int32_t At(uint32_t i) const { return Entries()[i <= count ? i : count]; }
};

// Frees the old table, allocates and fills a new one for count frames (at least 1) and amplitude a (not negative);
// 1, or 0 with the pointer null when the allocation fails or the count is beyond any change's length.
using EaseBuilder = int (*)(EasingTable** table, uint32_t count, int32_t amplitude);

// The step every builder shares: free the old table, allocate room for 2 x count entries and set them to -1.
int EaseTableAlloc(EasingTable** table, uint32_t count);
void EaseTableFree(EasingTable** table);

int EaseLinear(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseQuadIn(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseCubicIn(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseQuartIn(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseSineIn(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseSineInOut(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseQuadOut(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseCubicOut(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseQuartOut(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseSineOut(EasingTable** table, uint32_t count, int32_t amplitude);
int EaseAcos(EasingTable** table, uint32_t count, int32_t amplitude);

// The code of a tempo word: the sum of its bytes, plus its first byte again (its second when the first is a double
// quote, so a quoted word scores 68 more than the bare one). 0 for null or empty.
uint32_t TempoCode(const char* name);
// The builder of a tempo word: null, "NULL" in any case (whatever follows) and every unknown code give EaseLinear.
EaseBuilder SelectTempoCurve(const char* name);

// The largest frame count a table is built for.
inline constexpr uint32_t kEaseMaxCount = 1u << 24;

}  // namespace hv
