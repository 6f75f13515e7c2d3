// Easing curves and tempo codes.
#include "scene/easing.h"

#include <cmath>
#include <cstddef>

#include "core/heap.h"

namespace hv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Curve value times amplitude, truncated toward zero and kept within the entry's range.
int32_t ToEntry(double v) {
    // NaN compares unequal to itself, so it is caught here. Casting NaN or a value outside the
    // int32_t range is undefined in C++, which is why the checks come before the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// t runs from 0 by 1 / count per entry, accumulated, so the last t may lie an ulp off 1.0 (the last entry can fall
// one short of the amplitude; callers that need the exact end force it).
template <typename Curve>
int Build(EasingTable** table, uint32_t count, int32_t amplitude, Curve f) {
    // A failed allocation has already freed the old table and left the pointer null, so a caller
    // must not expect its former curve to survive a 0.
    if (!EaseTableAlloc(table, count)) return 0;
    EasingTable* e = *table;
    e->amplitude = amplitude < 0 ? 0 : amplitude;
    int32_t* entries = e->Entries();
    const double a = e->amplitude;
    // The count is taken from the table, not from the argument: the allocation raises 0 to 1,
    // which keeps this division finite.
    const double dt = 1.0 / e->count;
    double t = 0.0;
    // The bound is inclusive, so count + 1 entries are written, and the block of 2 x count holds
    // them from count 1 up. A linear curve of 4 frames and amplitude 100 gives 0, 25, 50, 75, 100.
    for (uint32_t i = 0; i <= e->count; ++i) {
        entries[i] = ToEntry(f(t) * a);
        t += dt;
    }
    return 1;
}

}  // namespace

void EaseTableFree(EasingTable** table) {
    if (!table) return;
    HeapFreeSafe(*table);
    *table = nullptr;
}

// The old table goes first, before the count is checked, so each 0 returned for a non-null
// argument comes with a null pointer behind it.
int EaseTableAlloc(EasingTable** table, uint32_t count) {
    if (!table) return 0;
    EaseTableFree(table);
    if (count == 0) count = 1;
    if (count > kEaseMaxCount) return 0;
    const size_t entries = size_t{2} * count;
    auto* e = static_cast<EasingTable*>(HeapAllocZero64(sizeof(EasingTable) + entries * sizeof(int32_t)));
    if (!e) return 0;
    e->count = count;
    int32_t* v = e->Entries();
    // The builder overwrites entries 0 to count; with count 4 the -1 stays in entries 5 to 7.
    for (size_t i = 0; i < entries; ++i) v[i] = -1;
    *table = e;
    return 1;
}

int EaseLinear(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return x; });
}
int EaseQuadIn(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return x * x; });
}
int EaseCubicIn(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return x * x * x; });
}
int EaseQuartIn(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return x * x * x * x; });
}
int EaseSineIn(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return 1.0 - std::cos(x * kPi / 2); });
}
int EaseSineInOut(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return 0.5 - 0.5 * std::cos(x * kPi); });
}
int EaseQuadOut(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return 1.0 - (1.0 - x) * (1.0 - x); });
}
int EaseCubicOut(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return 1.0 - (1.0 - x) * (1.0 - x) * (1.0 - x); });
}
int EaseQuartOut(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) {
        double u = 1.0 - x;
        return 1.0 - u * u * u * u;
    });
}
int EaseSineOut(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) { return std::sin(x * kPi / 2); });
}
// The accumulated t may end just above 1.0: the argument is kept within acos's domain, so the last entry is the
// amplitude rather than not a number.
int EaseAcos(EasingTable** t, uint32_t n, int32_t a) {
    return Build(t, n, a, [](double x) {
        double arg = 1.0 - 2.0 * x;
        if (arg < -1.0) arg = -1.0;
        if (arg > 1.0) arg = 1.0;
        return std::acos(arg) / kPi;
    });
}

// The bytes are summed unsigned, so characters above 127 add rather than subtract. "ab" gives 97 +
// 98 + 97 = 292; a lone double quote gives 34 + 0, as p[1] is then the terminator.
uint32_t TempoCode(const char* name) {
    if (!name || !name[0]) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    uint32_t code = 0;
    for (const unsigned char* c = p; *c; ++c) code += *c;
    return code + (p[0] == '"' ? p[1] : p[0]);
}

EaseBuilder SelectTempoCurve(const char* name) {
    if (!name) return EaseLinear;
    bool isNull = true;
    // The loop stops at the first mismatch, so a name shorter than four characters is not read
    // past its terminator.
    for (int i = 0; i < 4 && isNull; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        isNull = c == "NULL"[i];
    }
    if (isNull) return EaseLinear;
    struct Entry {
        uint32_t code;
        EaseBuilder builder;
    };
    static constexpr Entry kCurves[] = {
        {407, EaseQuadIn},   {408, EaseCubicIn},   {409, EaseQuartIn}, {413, EaseQuadOut}, {414, EaseCubicOut},
        {415, EaseQuartOut}, {654, EaseSineInOut}, {657, EaseAcos},    {767, EaseSineIn},  {773, EaseSineOut},
    };
    const uint32_t code = TempoCode(name);
    for (const Entry& e : kCurves) {
        // The second test accepts the quoted form: two quotes add 34 each, so 407 and 475 choose
        // the same curve. No code in the table equals another one plus 68, so the order of the
        // rows does not matter.
        if (code == e.code || code == e.code + 68) return e.builder;
    }
    return EaseLinear;
}

}  // namespace hv
