// Easing tables and tempo codes.
#include <gtest/gtest.h>

#include <vector>

#include "scene/easing.h"

using namespace hv;

namespace {

// Copies entries 0 to count inclusive, so a successful build gives count + 1 values. A refused
// build gives an empty vector, which fails the callers' comparisons instead of reading through a
// null table.
std::vector<int32_t> Entries(EaseBuilder build, uint32_t count, int32_t amplitude) {
    EasingTable* table = nullptr;
    std::vector<int32_t> out;
    if (!build(&table, count, amplitude)) return out;
    for (uint32_t i = 0; i <= count; ++i) out.push_back(table->At(i));
    EaseTableFree(&table);
    return out;
}

struct CurveCase {
    const char* name;
    EaseBuilder build;
    // Quad out at 1/4 is 1 - (3/4)^2 = 0.4375, stored as 437; arc cosine there is acos(0.5) / pi =
    // 1/3, stored as 333.
    std::vector<int32_t> entries;  // 4 frames, amplitude 1000: f(0), f(1/4), f(1/2), f(3/4), f(1), truncated
};

TEST(Easing, EveryCurveOverFourFrames) {
    const CurveCase cases[] = {
        {"linear", EaseLinear, {0, 250, 500, 750, 1000}},
        {"quad in", EaseQuadIn, {0, 62, 250, 562, 1000}},
        {"cubic in", EaseCubicIn, {0, 15, 125, 421, 1000}},
        {"quart in", EaseQuartIn, {0, 3, 62, 316, 1000}},
        // 1 - cos(pi/2) is one ulp below 1 in doubles.
        {"sine in", EaseSineIn, {0, 76, 292, 617, 999}},
        // 0.5 - 0.5 cos(pi/2) lies just below 0.5.
        {"sine in-out", EaseSineInOut, {0, 146, 499, 853, 1000}},
        {"quad out", EaseQuadOut, {0, 437, 750, 937, 1000}},
        {"cubic out", EaseCubicOut, {0, 578, 875, 984, 1000}},
        {"quart out", EaseQuartOut, {0, 683, 937, 996, 1000}},
        {"sine out", EaseSineOut, {0, 382, 707, 923, 1000}},
        {"arc cosine", EaseAcos, {0, 333, 500, 666, 1000}},
    };
    for (const CurveCase& c : cases) EXPECT_EQ(Entries(c.build, 4, 1000), c.entries) << c.name;
}

TEST(Easing, AccumulatedStepsAndTheFillAfterTheCurve) {
    // Ten additions of 1/10 in binary floating point end just short of 1, so the last entry
    // truncates to 99. Quarter steps are exact, which is why linear over four frames reaches its
    // full amplitude.
    EXPECT_EQ(Entries(EaseLinear, 10, 100), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 89, 99}));
    EXPECT_EQ(Entries(EaseQuadIn, 10, 100), (std::vector<int32_t>{0, 1, 4, 9, 16, 25, 36, 48, 63, 80, 99}));
    EXPECT_EQ(Entries(EaseLinear, 1, 37), (std::vector<int32_t>{0, 37}));
    EXPECT_EQ(Entries(EaseCubicOut, 3, 0), (std::vector<int32_t>{0, 0, 0, 0}));
    EasingTable* table = nullptr;
    ASSERT_EQ(EaseLinear(&table, 5, 50), 1);
    // The curve's last value is entry 5; the slots checked after it must hold -1.
    for (uint32_t i = 6; i < 10; ++i) EXPECT_EQ(table->Entries()[i], -1) << i;
    // Building again replaces the table.
    ASSERT_EQ(EaseQuadOut(&table, 2, 8), 1);
    EXPECT_EQ(table->count, 2u);
    EXPECT_EQ(table->At(2), 8);
    EaseTableFree(&table);
    // Freeing also clears the caller's pointer.
    EXPECT_EQ(table, nullptr);
}

TEST(Easing, ArcCosineEndsAtItsAmplitudeWhenTheLastStepOvershoots) {
    // After 60 steps of 1/60 the accumulated t lies above 1.0.
    for (uint32_t count : {9u, 11u, 20u, 25u, 60u}) {
        std::vector<int32_t> v = Entries(EaseAcos, count, 255);
        // Must stop the test on failure, because back() on an empty vector is undefined.
        ASSERT_EQ(v.size(), count + 1);
        EXPECT_EQ(v.back(), 255) << count;
        // An arc cosine argument pushed below -1 yields NaN, so the range is checked on every
        // entry as well as the end.
        for (int32_t e : v) EXPECT_TRUE(e >= 0 && e <= 255) << count;
    }
}

TEST(Easing, CountsBeyondAnyChangeAreRefused) {
    EasingTable* table = nullptr;
    EXPECT_EQ(EaseLinear(&table, kEaseMaxCount + 1, 10), 0);
    // A refusal leaves the pointer null, so there is nothing to free.
    EXPECT_EQ(table, nullptr);
}

TEST(TempoCodes, WordsSelectTheirCurves) {
    // Words made to score the codes of the table; the same words in double quotes score 68 more.
    const struct {
        const char* word;
        // The expected codes add up the characters and count the first one after any opening quote
        // twice: EYZZ is 69 + 69 + 89 + 90 + 90 = 407, and two quotes of 34 make it 475.
        uint32_t code;
        // Codes that match no curve fall back to linear, as 441 does with its single quote.
        EaseBuilder build;
    } cases[] = {
        {"EYZZ", 407, EaseQuadIn},     {"EZZZ", 408, EaseCubicIn},    {"FYZZ", 409, EaseQuartIn},
        {"HYZZ", 413, EaseQuadOut},    {"HZZZ", 414, EaseCubicOut},   {"IYZZ", 415, EaseQuartOut},
        {"qkkkk", 654, EaseSineInOut}, {"qqjjj", 657, EaseAcos},      {"qqkkkk", 767, EaseSineIn},
        {"qqqkkk", 773, EaseSineOut},  {"\"EYZZ\"", 475, EaseQuadIn}, {"\"qqqkkk\"", 841, EaseSineOut},
        {"\"EYZZ", 441, EaseLinear},   {"", 0, EaseLinear},           {"eyzz", 567, EaseLinear},
        {"NULL", 393, EaseLinear},     {"nUlLEYZZ", 0, EaseLinear},   {"xyz", 483, EaseQuartOut},
    };
    // "xyz" happens to score the quoted code of one curve: words are known only by their codes.
    for (const auto& c : cases) {
        // Rows with code 0 check only the selected curve, not the code.
        if (c.code) {
            EXPECT_EQ(TempoCode(c.word), c.code) << c.word;
        }
        EXPECT_EQ(SelectTempoCurve(c.word), c.build) << c.word;
    }
    EXPECT_EQ(SelectTempoCurve(nullptr), EaseLinear);
    EXPECT_EQ(TempoCode(nullptr), 0u);
}

}  // namespace
