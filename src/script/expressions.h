#pragma once
// Expression evaluator: recursive descent directly over the statement text, no heap allocation.

#include <cstddef>
#include <cstdint>

namespace hv {

struct ScriptBlock;

// Every result is a number plus a text of up to 511 bytes (the text carries strings, and a variable operand's name).
constexpr size_t kExprTextSize = 512;

// Evaluates `text` when it begins with a digit, or with '$', '#', '(', '+' or '-' and is at least 3 bytes long;
// returns the result truncated towards zero, and the result text in `outText` (kExprTextSize bytes) when given.
// Any other text is copied to `outText` (cut at 511 bytes) and 0 is returned. `block` (may be null) gives the scope
// for the image functions.
int EvaluateExpression(char* outText, ScriptBlock* block, const char* text);

// The levels, lowest first. Each reads from *cursor and moves it; `textBuf` is a kExprTextSize buffer, or null
// where no text is wanted.
double EvalLogicAssign(ScriptBlock* block, const char** cursor, char* textBuf);
double EvalBinary(ScriptBlock* block, const char** cursor, char* textBuf);
double EvalParenOrAtom(ScriptBlock* block, const char** cursor, char* textBuf);
double EvalAtom(ScriptBlock* block, const char** cursor, char* textBuf);

// A value truncated towards zero into 32 bits: NaN gives 0, values beyond the range give its nearest end.
int32_t ExprTruncate(double value);

}  // namespace hv
