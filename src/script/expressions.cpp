#include "script/expressions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "core/system_variables.h"
#include "host/host.h"
#include "platform/input.h"
#include "resources/file_record.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "script/context.h"
#include "script/script_links.h"
#include "script/variables.h"

// The evaluator works in place over the statement text. Every level gets a text buffer of kExprTextSize bytes that
// is empty on entry; right operands are evaluated into buffers of their own on the stack, so nothing is allocated.

namespace hv {

namespace {

constexpr size_t kTextMax = kExprTextSize - 1;  // 511 characters
constexpr size_t kConcatLimit = 128;            // a concatenation stops when the text reaches 128 characters
// Nesting bound (parentheses, chained comparisons): each level costs about one text buffer of stack.
constexpr int kMaxDepth = 128;

struct Eval {
    ScriptBlock* block;
    int depth;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end a name or a bare word; '(' only for the first operand of a level.
bool IsOperatorChar(char c, bool firstOperand) {
    switch (c) {
        case '\0':
        case '!':
        case '%':
        case '&':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case '<':
        case '=':
        case '>':
        case '|': return true;
        case '(': return firstOperand;
        default: return false;
    }
}

const char* WordEnd(const char* p, bool firstOperand) {
    while (!IsOperatorChar(*p, firstOperand)) {
        if (SjisIsLead(static_cast<unsigned char>(*p)) && p[1] != '\0') p += 2;
        else ++p;
    }
    return p;
}

void TextClear(char* text) {
    if (text) text[0] = '\0';
}

// Copies [source, source + length) cut at 511 bytes (never inside a double-byte character).
void TextSetRange(char* text, const char* source, size_t length) {
    if (!text) return;
    const size_t limit = length < kTextMax ? length : kTextMax;
    size_t n = 0;
    while (n < limit && source[n] != '\0') {
        const size_t step =
            SjisIsLead(static_cast<unsigned char>(source[n])) && n + 1 < length && source[n + 1] != '\0' ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    std::memmove(text, source, n);
    text[n] = '\0';
}

void TextSet(char* text, const char* source) { TextSetRange(text, source, kTextMax + 1); }

void Concat(char* text, const char* source) {
    if (!text) return;
    size_t n = strnlen(text, kTextMax);
    while (*source != '\0' && n < kConcatLimit) {
        if (SjisIsLead(static_cast<unsigned char>(*source)) && source[1] != '\0') {
            if (n + 2 > kConcatLimit) break;
            text[n++] = *source++;
        }
        text[n++] = *source++;
    }
    text[n] = '\0';
}

void ConcatInt(char* text, double value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(ExprTruncate(value)));
    Concat(text, digits);
}

// Integer value of a text's leading digits (an optional sign first), saturating at the 32-bit range.
int32_t LeadingInt(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t v = 0;
    while (IsDigit(*text) && v <= 2147483648LL) v = v * 10 + (*text++ - '0');
    if (negative) v = -v;
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483648LL) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

bool HasSystemPrefix(const char* name) { return name[0] != '\0' && std::strncmp(name + 1, "SYSTEM_", 7) == 0; }

void VariableChanged(VariableSlot* slot) {
    if (HasSystemPrefix(slot->name)) ApplySystemVariable(slot->name);
}

// A function argument used as a name: a string variable stands for its string.
const char* NameArgument(const char* arg) {
    if (const VariableSlot* v = VarFind(arg))
        if (v->type == kVarString) return v->text;
    return arg;
}

struct DepthGuard {
    Eval& ev;
    bool ok;
    explicit DepthGuard(Eval& e) : ev(e), ok(++e.depth <= kMaxDepth) {}
    ~DepthGuard() { --ev.depth; }
};

// Too deep: the rest of the text is given up, every level above sees its end.
double GiveUp(const char** cursor) {
    *cursor += std::strlen(*cursor);
    return 0;
}

double LogicAssign(Eval& ev, const char** cursor, char* text);
double Binary(Eval& ev, const char** cursor, char* text);
double Atom(Eval& ev, const char** cursor, char* text, bool firstOperand);

double ParenOrAtom(Eval& ev, const char** cursor, char* text) {
    if (**cursor != '(') return Atom(ev, cursor, text, false);
    const char* p = *cursor + 1;
    double v = LogicAssign(ev, &p, text);
    if (*p == ')') ++p;
    else v = 0;
    *cursor = p;
    return v;
}

// ---- Built-in functions ----
enum Builtin {
    kRandom,
    kRemainTime,
    kDurationTime,
    kPassageTime,
    kImageHorizon,
    kImageVertical,
    kEnableBacklog,
    kExistSave,
    kReadFile,
    kBacklogRow,
    kBacklogLine,
    kScrollbarValue,
    kTime,
    kInteger,
    kEnableDirect3DHAL,
    kBuiltinCount
};

// In the order they are tried.
constexpr const char* kBuiltinNames[kBuiltinCount] = {
    "Random",        "RemainTime",     "DurationTime", "PassageTime", "ImageHorizon",
    "ImageVertical", "EnableBacklog",  "ExistSave",    "ReadFile",    "BacklogRow",
    "BacklogLine",   "ScrollbarValue", "Time",         "Integer",     "EnableDirect3DHAL",
};

int MatchBuiltin(const char* p) {
    for (int i = 0; i < kBuiltinCount; ++i) {
        const size_t n = std::strlen(kBuiltinNames[i]);
        if (std::strncmp(p, kBuiltinNames[i], n) == 0 && p[n] == '(') return i;
    }
    return -1;
}

// The image name below the block's scope, cut to the text size.
void ScopedName(ScriptBlock* block, const char* name, char* out) {
    out[0] = '\0';
    if (block != nullptr && block->scope[0] != '\0') {
        TextSetRange(out, block->scope, strnlen(block->scope, sizeof block->scope));
        Concat(out, "/");  // the scope is below 128 bytes, so the separator always fits
        const size_t n = std::strlen(out);
        TextSetRange(out + n, name, kTextMax - n);
    } else {
        TextSet(out, name);
    }
}

// *cursor stands at the '(' of the argument. Returns the result; the text is cleared except by ReadFile.
__attribute__((noinline)) double CallBuiltin(Eval& ev, int which, const char** cursor, char* text, char sign) {
    char arg[kExprTextSize];
    arg[0] = '\0';
    const double a = ParenOrAtom(ev, cursor, arg);
    double v = 0;
    switch (which) {
        case kRandom: {
            const int32_t n = ExprTruncate(a);
            // A divisor that truncates to 0 gives 0, like an argument of 0.
            v = n == 0 ? 0 : RandomSeeded(static_cast<int>(host::NowMs())) % n;
            break;
        }
        case kRemainTime: v = QueryRemainTime(NameArgument(arg)); break;
        case kDurationTime: v = QueryDurationTime(NameArgument(arg)); break;
        case kPassageTime:
            v = static_cast<double>(QueryDurationTime(NameArgument(arg))) - QueryRemainTime(NameArgument(arg));
            break;
        case kImageHorizon:
        case kImageVertical: {
            char scoped[kExprTextSize];
            ScopedName(ev.block, NameArgument(arg), scoped);
            const Surface* image = FindNodeImage(scoped, nullptr, -1);
            if (image) v = which == kImageHorizon ? image->imageWidth : image->imageHeight;
            break;
        }
        // The backlog and the save folder answer through the input code's links (null: no backlog, no slot).
        case kEnableBacklog: v = g_platformLinks.backlogIsOpen ? (g_platformLinks.backlogIsOpen() ? 1 : 0) : 0; break;
        case kExistSave:
            v = g_platformLinks.slotExists ? (g_platformLinks.slotExists(ExprTruncate(a)) ? 1 : 0) : 0;
            break;
        case kReadFile:
            if (text) {
                // At most 511 bytes of content, so the text stays terminated.
                std::memset(text, 0, kExprTextSize);
                FileReadToBuffer(NameArgument(arg), kTextMax, text);
            }
            return a;
        // The backlog's line count and scroll position (null: no backlog, 0).
        case kBacklogRow: v = g_scriptLinks.backlogLineCount ? g_scriptLinks.backlogLineCount() : 0; break;
        case kBacklogLine: v = g_scriptLinks.backlogScrollPosition ? g_scriptLinks.backlogScrollPosition() : 0; break;
        case kScrollbarValue: v = QueryScrollbarValue(NameArgument(arg)); break;
        case kTime: v = static_cast<double>(host::UnixSeconds()); break;
        case kInteger: v = std::trunc(a); break;
        case kEnableDirect3DHAL: v = g_engine.direct3DUsable.load(std::memory_order_relaxed) ? 1 : 0; break;
        default: break;
    }
    if (sign == '!') v = v == 0 ? 1 : 0;
    TextClear(text);
    return v;
}

// Appends what a right text stands for: a variable's string or its number in decimal, else the text itself.
void ConcatResolved(char* text, const char* rightText) {
    if (const VariableSlot* n = VarFind(rightText)) {
        if (n->type == kVarString) Concat(text, n->text);
        else ConcatInt(text, n->number);
    } else {
        Concat(text, rightText);
    }
}

// A string variable after its name: '+=' and '.=' append, the other compound forms are passed over.
__attribute__((noinline)) void StringPostfix(Eval& ev, VariableSlot* slot, const char** cursor) {
    const char* p = *cursor;
    if ((p[0] == '+' && p[1] == '+') || (p[0] == '-' && p[1] == '-') ||
        ((p[0] == '-' || p[0] == '*' || p[0] == '/') && p[1] == '=')) {
        *cursor = p + 2;
        return;
    }
    if ((p[0] == '+' || p[0] == '.') && p[1] == '=') {
        p += 2;
        char right[kExprTextSize];
        right[0] = '\0';
        Binary(ev, &p, right);
        *cursor = p;
        char joined[kExprTextSize];
        TextSet(joined, slot->text);
        ConcatResolved(joined, right);
        VarSetString(slot, joined);
        VariableChanged(slot);
    }
}

// A numeric (or not yet assigned) variable after its name; returns the atom's value before the sign.
__attribute__((noinline)) double NumberPostfix(Eval& ev, VariableSlot* slot, const char** cursor) {
    const char* p = *cursor;
    const double old = slot->number;
    if ((p[0] == '+' && p[1] == '+') || (p[0] == '-' && p[1] == '-')) {
        VarSetNumber(slot, old + (p[0] == '+' ? 1 : -1));
        VariableChanged(slot);
        *cursor = p + 2;
        return old;
    }
    if ((p[0] != '+' && p[0] != '-' && p[0] != '*' && p[0] != '/' && p[0] != '%') || p[1] != '=') return old;
    const char op = p[0];
    p += 2;
    char right[kExprTextSize];
    right[0] = '\0';
    double r = op == '+' ? ParenOrAtom(ev, &p, right) : Binary(ev, &p, right);
    *cursor = p;
    double v = slot->number;  // the right side may have changed the variable itself
    switch (op) {
        case '+': v += r; break;
        case '-': v -= r; break;
        case '*': v *= r; break;
        case '/': v /= (r == 0 ? 1 : r); break;
        case '%': {
            int64_t d = ExprTruncate(r);
            if (d == 0) d = 1;
            v = static_cast<double>(static_cast<int64_t>(ExprTruncate(v)) % d);
            break;
        }
        default: break;
    }
    VarSetNumber(slot, v);
    VariableChanged(slot);
    return v;
}

double Atom(Eval& ev, const char** cursor, char* text, bool firstOperand) {
    const char* p = *cursor;
    int preStep = 0;
    char sign = 0;
    if (((p[0] == '+' && p[1] == '+') || (p[0] == '-' && p[1] == '-')) && (p[2] == '#' || p[2] == '$')) {
        preStep = p[0] == '+' ? 1 : -1;
        p += 2;
    } else if (p[0] == '!' || p[0] == '+' || p[0] == '-') {
        sign = p[0];
        if (p[1] == '(') {
            p += 2;
            double v = LogicAssign(ev, &p, text);
            if (*p == ')') ++p;
            else v = 0;
            TextClear(text);
            *cursor = p;
            if (sign == '-') return -v;
            if (sign == '!') return v == 0 ? 1 : 0;
            return v;
        }
    }
    const char* q = sign ? p + 1 : p;

    if (IsDigit(*q)) {
        double v = 0;
        while (IsDigit(*q)) v = v * 10 + (*q++ - '0');
        if (*q == '.') {
            ++q;
            double scale = 1;
            while (IsDigit(*q)) {
                scale *= 0.1;
                v += (*q++ - '0') * scale;
            }
        }
        *cursor = q;
        if (sign == '-') return -v;
        if (sign == '!') return v == 0 ? 1 : 0;
        return v;
    }

    const int builtin = MatchBuiltin(q);
    if (!text) {
        // Without a text buffer no other atom has a value; the cursor still moves over it.
        *cursor = builtin >= 0 ? q + std::strlen(kBuiltinNames[builtin]) : WordEnd(q, firstOperand);
        return 0;
    }
    if (builtin >= 0) {
        *cursor = q + std::strlen(kBuiltinNames[builtin]);
        return CallBuiltin(ev, builtin, cursor, text, sign);
    }

    if (MatchWordNoCase(q, "TRUE")) {
        TextClear(text);
        *cursor = q + 4;
        return sign == '!' ? 0 : 1;
    }
    if (MatchWordNoCase(q, "FALSE")) {
        TextClear(text);
        *cursor = q + 5;
        return sign == '!' ? 1 : 0;
    }

    bool literal = false;
    if (*q == '"') {
        // A '"' after a backslash does not close the literal (the backslash stays); double-byte characters are
        // taken whole, so a trail byte of 0x5C never escapes the closing quote.
        literal = true;
        const char* s = q + 1;
        size_t n = 0;
        while (*s != '\0' && *s != '"') {
            size_t step = 1;
            if (SjisIsLead(static_cast<unsigned char>(*s)) && s[1] != '\0') step = 2;
            else if (*s == '\\' && s[1] == '"') step = 2;
            if (n + step <= kTextMax) {
                std::memcpy(text + n, s, step);
                n += step;
            }
            s += step;
        }
        text[n] = '\0';
        p = *s == '"' ? s + 1 : s;
    } else {
        const char* start = sign == '+' ? p : q;  // a leading '+' stays part of the word
        p = WordEnd(q, firstOperand);
        TextSetRange(text, start, static_cast<size_t>(p - start));
    }

    VariableSlot* slot = VarGetOrCreate(text);
    if (slot == nullptr) {
        *cursor = p;
        return 0;  // a bare word
    }
    if (slot->type == kVarString || (literal && slot->type == kVarUnset)) {
        StringPostfix(ev, slot, &p);
        *cursor = p;
        TextSet(text, slot->text);
        return 0;
    }
    if (preStep) {
        VarSetNumber(slot, slot->number + preStep);
        VariableChanged(slot);
    }
    double v = NumberPostfix(ev, slot, &p);
    *cursor = p;
    TextSet(text, slot->name);
    if (sign == '-') return -v;
    if (sign == '!') return v == 0 ? 1 : 0;
    return v;
}

// `+` with left value/text and right value/text; the result text goes to `text`, the sum is returned.
double Plus(double left, char* text, double right, const char* rightText) {
    if (rightText[0] == '\0') {
        if (const VariableSlot* s = text[0] ? VarFind(text) : nullptr) {
            if (s->type == kVarString) {
                TextSet(text, s->text);
                ConcatInt(text, right);
            }
        }
        return left + right;
    }
    VariableSlot* target = text[0] ? VarFind(text) : nullptr;
    if (target == nullptr && (text[0] == '#' || text[0] == '$')) target = VarGetOrCreate(text);
    if (target != nullptr) {
        const VariableSlot* n = VarFind(rightText);
        if (target->type == kVarNumber) {
            if (n != nullptr) {
                TextClear(text);
                return target->number + (n->type == kVarString ? LeadingInt(n->text) : n->number);
            }
            TextClear(text);
            ConcatInt(text, target->number);
            Concat(text, rightText);
            return target->number + right;
        }
        TextSet(text, target->text);
        ConcatResolved(text, rightText);
        return left + right;
    }
    const VariableSlot* n = VarFind(rightText);
    if (n != nullptr && n->type != kVarString) {
        // A plain number plus a numeric variable is a sum, not a text.
        if (text[0] == '\0') return left + n->number;
        ConcatInt(text, n->number);
        return left + n->number;
    }
    if (text[0] == '\0') ConcatInt(text, left);
    Concat(text, n != nullptr ? n->text : rightText);
    return left + right;
}

// `==`: 1 when equal. `noted` is the level's first operand when it was an existing variable and nothing was applied
// to it before the comparison.
bool Equal(const VariableSlot* noted, double left, const char* levelText, double right, const char* rightText) {
    if (const VariableSlot* n = rightText[0] ? VarFind(rightText) : nullptr)
        rightText = n->type == kVarString ? n->text : "";
    const char* leftText = levelText;
    if (noted != nullptr) leftText = noted->type == kVarString ? noted->text : "";
    else if (leftText[0] != '\0' && VarFind(leftText) != nullptr)
        leftText = "";  // a computed value whose text still names its first operand: compare the value
    if (leftText[0] != '\0' && rightText[0] != '\0') return std::strcmp(leftText, rightText) == 0;
    if (noted != nullptr) return noted->type != kVarString && ExprTruncate(noted->number) == ExprTruncate(right);
    if (leftText[0] != '\0') return LeadingInt(leftText) == ExprTruncate(right);
    return ExprTruncate(left) == ExprTruncate(right);
}

double Binary(Eval& ev, const char** cursor, char* text) {
    DepthGuard guard(ev);
    if (!guard.ok) return GiveUp(cursor);
    TextClear(text);
    const char* p = *cursor;

    VariableSlot* noted = nullptr;
    if (*p == '#' || *p == '$') {
        const char* end = WordEnd(p, true);
        if (static_cast<size_t>(end - p) < kVarNameSize) {
            char name[kVarNameSize];
            std::memcpy(name, p, static_cast<size_t>(end - p));
            name[end - p] = '\0';
            noted = VarFind(name);
        }
    }
    double left;
    if (*p == '(') {
        ++p;
        left = LogicAssign(ev, &p, text);
        if (*p == ')') ++p;
        else left = 0;
    } else {
        left = Atom(ev, &p, text, true);
    }
    if (noted != nullptr) TextSet(text, noted->name);
    bool alone = true;  // no operator applied to the first operand yet

    char right[kExprTextSize];
    for (;;) {
        const char c = p[0], c1 = c ? p[1] : '\0';
        right[0] = '\0';
        if ((c == '*' || c == '/' || c == '%') && c1 != '=') {
            ++p;
            double r;
            if (*p == '(') {
                ++p;
                r = LogicAssign(ev, &p, right);
                if (*p == ')') {
                    ++p;
                } else {
                    r = 0;
                    if (c != '*') {
                        *cursor = p;
                        return 0;
                    }
                }
            } else {
                r = Atom(ev, &p, right, false);
            }
            if (c == '*') {
                left *= r;
            } else if (c == '/') {
                if (r == 0) {
                    *cursor = p;
                    return 0;
                }
                left /= r;
            } else {
                const int64_t d = ExprTruncate(r);
                if (d == 0) {
                    *cursor = p;
                    return 0;
                }
                left = static_cast<double>(static_cast<int64_t>(ExprTruncate(left)) % d);
            }
            TextClear(text);
            alone = false;
        } else if (c == '-' && c1 != '=' && c1 != '-') {
            ++p;
            left -= ParenOrAtom(ev, &p, right);
            TextClear(text);
            alone = false;
        } else if (c == '+' && c1 != '=' && c1 != '+') {
            ++p;
            const double r = ParenOrAtom(ev, &p, right);
            left = Plus(left, text, r, right);
            alone = false;
        } else if ((c == '=' || c == '!') && c1 == '=') {
            p += 2;
            const double r = Binary(ev, &p, right);
            const bool equal = Equal(alone ? noted : nullptr, left, text, r, right);
            left = (equal == (c == '=')) ? 1 : 0;
            // The result is a plain number: a text still naming a string operand would make an assignment copy
            // that string instead of the truth value.
            TextClear(text);
            break;
        } else if (c == '<' || c == '>') {
            p += c1 == '=' ? 2 : 1;
            const int32_t a = ExprTruncate(left), b = ExprTruncate(Binary(ev, &p, right));
            bool result;
            if (c == '<') result = c1 == '=' ? a <= b : a < b;
            else result = c1 == '=' ? a >= b : a > b;
            left = result ? 1 : 0;
            TextClear(text);
            break;
        } else {
            break;
        }
    }
    *cursor = p;
    return left;
}

void Assign(const char* targetName, double value, const char* rightText) {
    VariableSlot* target = VarGetOrCreate(targetName);
    if (target == nullptr) return;
    const VariableSlot* source = rightText[0] ? VarFind(rightText) : nullptr;
    if (source != nullptr) {
        if (source->type == kVarString) {
            VarSetString(target, source->text);
        } else {
            VarSetNumber(target, value);
        }
    } else if (rightText[0] == '\0' || MatchWordNoCase(rightText, "TRUE") || MatchWordNoCase(rightText, "FALSE")) {
        if (target->type == kVarString) TextSet(target->text, rightText);
        VarSetNumber(target, value);
    } else if (target->type == kVarString || (rightText[0] != '#' && rightText[0] != '$')) {
        VarSetString(target, rightText);
    } else {
        VarSetNumber(target, value);
    }
    VariableChanged(target);
}

double LogicAssign(Eval& ev, const char** cursor, char* text) {
    DepthGuard guard(ev);
    if (!guard.ok) return GiveUp(cursor);
    const char* p = *cursor;
    char ownText[kExprTextSize];
    if (!text) {
        ownText[0] = '\0';
        text = ownText;
    }
    double left = Binary(ev, &p, text);
    for (;;) {
        if ((p[0] == '&' && p[1] == '&') || (p[0] == '|' && p[1] == '|')) {
            const bool isAnd = p[0] == '&';
            p += 2;
            TextClear(text);
            const double r = Binary(ev, &p, text);
            const bool l = ExprTruncate(left) != 0;
            left = (isAnd ? (l && r != 0) : (l || r != 0)) ? 1 : 0;
        } else if (p[0] == '=' && p[1] != '=' && p[1] != '\0') {
            ++p;
            char right[kExprTextSize];
            right[0] = '\0';
            const double r = Binary(ev, &p, right);
            Assign(text, r, right);
            TextSet(text, right);
            left = r;
        } else {
            break;
        }
    }
    *cursor = p;
    return left;
}

}  // namespace

int32_t ExprTruncate(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

int EvaluateExpression(char* outText, ScriptBlock* block, const char* text) {
    if (text == nullptr) {
        TextClear(outText);
        return 0;
    }
    const char c = text[0];
    const bool evaluate =
        IsDigit(c) || ((c == '$' || c == '#' || c == '(' || c == '+' || c == '-') && strnlen(text, 3) >= 3);
    if (!evaluate) {
        TextSet(outText, text);
        return 0;
    }
    char result[kExprTextSize];
    result[0] = '\0';
    Eval ev{block, 0};
    const char* p = text;
    const double v = LogicAssign(ev, &p, result);
    TextSet(outText, result);
    return ExprTruncate(v);
}

double EvalLogicAssign(ScriptBlock* block, const char** cursor, char* textBuf) {
    Eval ev{block, 0};
    return LogicAssign(ev, cursor, textBuf);
}

double EvalBinary(ScriptBlock* block, const char** cursor, char* textBuf) {
    Eval ev{block, 0};
    char own[kExprTextSize];
    return Binary(ev, cursor, textBuf ? textBuf : own);
}

double EvalParenOrAtom(ScriptBlock* block, const char** cursor, char* textBuf) {
    Eval ev{block, 0};
    return ParenOrAtom(ev, cursor, textBuf);
}

double EvalAtom(ScriptBlock* block, const char** cursor, char* textBuf) {
    Eval ev{block, 0};
    return Atom(ev, cursor, textBuf, false);
}

}  // namespace hv
