// Cutting script text into blocks: definitions, parameters, entries, nested definitions, preformatted sections.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/sjis.h"
#include "runner_harness.h"
#include "script/parser.h"

namespace hv::test {
namespace {

// A context of its own holding `text` in slot 0 (or `slot`), parsed.
struct Parsed {
    ScriptContext* context = nullptr;
    // Blocks keep raw pointers into this buffer, so the string must stay unmodified for as long as
    // the context is in use.
    std::string text;
    // 1 when the whole text parsed, 0 when it was refused; finding no definition at all still
    // gives 1.
    int result = 0;
    Parsed(const std::string& source, int slot = 0) : text(source) {
        EnsureScriptEngine();
        context = new ScriptContext;
        // Plain new may leave the fields indeterminate, so everything is zeroed before the reset
        // and the parse read any of it.
        std::memset(static_cast<void*>(context), 0, sizeof *context);
        context->chain = kChainGame;
        ResetScriptContext(context);
        context->inUse = 1;
        // Slots before `slot` are marked taken so that the parse sees the slot it is given.
        context->fileSlots[slot].data = reinterpret_cast<uint8_t*>(text.data());
        std::snprintf(context->fileSlots[slot].path, sizeof context->fileSlots[slot].path, "dir/file.txt");
        result = ParseTopLevel(context, slot, text.c_str());
    }
    ~Parsed() {
        for (auto& record : context->fileSlots) record.data = nullptr;  // the text is ours, not a heap block
        // The head block is a member of the context, so the chain hanging from it has to be
        // released before the context is deleted.
        FreeScriptBlocks(&context->firstBlock);
        delete context;
    }
    std::vector<ScriptBlock*> Blocks() const {
        std::vector<ScriptBlock*> out;
        // The head block exists even when nothing was defined, so the walk filters on inUse
        // instead of expecting an empty chain.
        for (ScriptBlock* b = &context->firstBlock; b; b = b->next)
            if (b->inUse) out.push_back(b);
        return out;
    }
    // Gives the address of the first occurrence, comparable directly with the parser's pointers.
    // The needle must occur in the text, and needs enough context to be unique when a brace or
    // keyword repeats.
    const char* At(const char* needle) const { return text.c_str() + text.find(needle); }
};

// A keyword counts only with something before it: at offset 0 the parse succeeds but yields no
// block, while one leading blank is enough. That is why the other sources here begin with a line
// break or a blank.
TEST(Parser, DefinitionAtTheVeryFirstByteIsNotFound) {
    Parsed first("scene a { $x = 1; }");
    EXPECT_EQ(first.result, 1);
    EXPECT_TRUE(first.Blocks().empty());
    Parsed blank(" scene a { $x = 1; }");
    ASSERT_EQ(blank.Blocks().size(), 1u);
    EXPECT_STREQ(blank.Blocks()[0]->name, "a");
    EXPECT_EQ(blank.Blocks()[0]->kind, kBlockScene);
}

TEST(Parser, BodyEntryAndEnd) {
    Parsed p("\nscene s {\n$a=1;\nbegin:\n$b=2;\n}\ncut c{x}\n");
    auto blocks = p.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    ScriptBlock* s = blocks[0];
    EXPECT_EQ(s->bodyStart, p.At("{\n$a") + 1);
    EXPECT_EQ(s->entry, p.At("begin:") + 6);  // the line break after the colon
    // bodyEnd is inclusive: it points at the last byte before the closing brace, here the line
    // break after $b=2;.
    EXPECT_EQ(s->bodyEnd, p.At("}\ncut") - 1);
    EXPECT_EQ(s->cursor, s->bodyStart);
    EXPECT_EQ(s->resume, s->bodyStart);
    EXPECT_EQ(blocks[1]->kind, kBlockCut);
    EXPECT_EQ(blocks[1]->entry, blocks[1]->bodyStart);  // no begin:
}

// Kind 1 is a quoted parameter, 2 a bare word. lastParamIndex is an index and not a count, so ()
// and ("q") both give 0, and the trailing comma in (a,b,) moves it to 2. Blanks and comments
// before a name are dropped, but a blank after it stays part of the name, as in "a ".
TEST(Parser, FunctionParameters) {
    struct Case {
        const char* source;
        int lastParamIndex;
        std::vector<std::pair<int, std::string>> params;
    } cases[] = {
        {"\nfunction f(a,b) {}", 1, {{2, "a"}, {2, "b"}}},
        {"\nfunction f(\"q\") {}", 0, {{1, "q"}}},
        {"\nfunction f() {}", 0, {}},
        {"\nfunction f(a,b,) {}", 2, {{2, "a"}, {2, "b"}}},
        {"\nfunction f(a ,b) {}", 1, {{2, "a "}, {2, "b"}}},
        {"\nfunction f( /* c */ x) {}", 0, {{2, "x"}}},
    };
    for (const Case& c : cases) {
        Parsed p(c.source);
        ASSERT_EQ(p.result, 1) << c.source;
        ASSERT_EQ(p.Blocks().size(), 1u) << c.source;
        ScriptBlock* f = p.Blocks()[0];
        EXPECT_STREQ(f->name, "f");
        EXPECT_EQ(f->kind, kBlockFunction);
        EXPECT_EQ(f->lastParamIndex, c.lastParamIndex) << c.source;
        // Only the listed parameters are compared; the empty third one of (a,b,) shows up in
        // lastParamIndex alone.
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(f->paramKinds[i], c.params[i].first) << c.source;
            EXPECT_EQ(f->paramNames[i], c.params[i].second) << c.source;
        }
    }
    EXPECT_EQ(Parsed("\nfunction f {}").result, 0);  // no parameter list
}

// The outer body still contains the inner definition's text, so a skip range marks it. The range
// runs from the keyword to the inner closing brace itself, not to the byte after it.
TEST(Parser, NestedDefinitionsGetBlocksAndSkipRanges) {
    Parsed p("\nchapter main {\n$a=1;\n scene inner {\n$b=2;\n}\n$c=3;\n}\n");
    auto blocks = p.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_STREQ(blocks[0]->name, "main");
    EXPECT_STREQ(blocks[1]->name, "inner");
    ASSERT_EQ(blocks[0]->skipCount, 1);
    EXPECT_EQ(blocks[0]->skipRanges[0].skipFrom, p.At("scene inner"));
    EXPECT_EQ(blocks[0]->skipRanges[0].skipTo, p.At("}\n$c"));
    EXPECT_EQ(blocks[1]->skipCount, 0);
}

// Each cut directly inside the chapter takes one skip range: 1024 fit, and one more fails the
// whole parse. Nesting depth is bounded separately; 30 levels pass and 200 are refused, so the
// exact limit is not pinned here.
TEST(Parser, SkipTableAndNestingAreBounded) {
    auto nestedCuts = [](int n) {
        std::string text = "\nchapter main {\n";
        for (int i = 0; i < n; ++i) text += " cut c" + std::to_string(i) + " { }\n";
        return text + "}\n";
    };
    Parsed full(nestedCuts(1024));
    EXPECT_EQ(full.result, 1);
    EXPECT_EQ(full.Blocks()[0]->skipCount, 1024);
    EXPECT_EQ(Parsed(nestedCuts(1025)).result, 0);  // refused, never run as the chapter's own text

    auto deep = [](int n) {
        std::string text = "\n";
        for (int i = 0; i < n; ++i) text += "scene s" + std::to_string(i) + " {\n ";
        for (int i = 0; i < n; ++i) text += "\n}\n";
        return " " + text;
    };
    EXPECT_EQ(Parsed(deep(30)).result, 1);
    EXPECT_EQ(Parsed(deep(200)).result, 0);
}

// In slot 1 the chapter gets no block, yet its body is still searched, so the scene inside becomes
// a top-level block that records slot 1.
TEST(Parser, ChapterCountsOnlyInTheContextsOwnFile) {
    Parsed p("\nchapter c {\n scene s {\n}\n}\n", 1);
    auto blocks = p.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_STREQ(blocks[0]->name, "s");
    EXPECT_EQ(blocks[0]->fileSlot, 1);
}

// Each decoy keyword has a blank before it, so only the quotes or the comment can keep it from
// matching. Finding u shows that scanning resumes properly after all three.
TEST(Parser, KeywordsInsideQuotesAndCommentsDefineNothing) {
    Parsed p("\n$s = \" scene q {}\";\n// scene r {}\n/* scene t {} */\n scene u {}\n");
    auto blocks = p.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_STREQ(blocks[0]->name, "u");
}

// An overlong name does not lose the definition: the block is still made, with the first 255 bytes
// of its name or the first 63 of a parameter's.
TEST(Parser, LongNamesAreCutToTheirFields) {
    std::string name(400, 'n');
    Parsed p("\nscene " + name + " {}\n");
    ASSERT_EQ(p.Blocks().size(), 1u);
    EXPECT_EQ(std::string(p.Blocks()[0]->name), name.substr(0, 255));
    std::string param(100, 'p');
    Parsed f("\nfunction g(" + param + ") {}\n");
    ASSERT_EQ(f.Blocks().size(), 1u);
    EXPECT_EQ(std::string(f.Blocks()[0]->paramNames[0]), param.substr(0, 63));
}

TEST(Parser, BrokenDefinitionsFailTheParse) {
    const char* broken[] = {
        "\nscene a {\n",                   // no closing brace
        "\nscene a\n",                     // no body
        "\nscene   ",                      // keyword followed by blanks only
        "\nscene a { <PRE m> [x] text }",  // PRE without its closing tag
        "\nscene a { scene b { }",         // nested without closing brace
    };
    for (const char* text : broken) EXPECT_EQ(Parsed(text).result, 0) << text;
}

// Each [label] opens a section whose text starts after the blanks behind the bracket. The sections
// form a list in text order, and the whole tagged range is skipped in the scene's body.
TEST(Parser, PreformattedSectionsAndAnonymousBlocks) {
    Parsed p("\nscene s {\n<pre menu>\n[a] first {$x=1;}\r\n{$y=2;}\n[b]second\n</pre>\n$after=1;\n}\n");
    ASSERT_EQ(p.result, 1);
    auto blocks = p.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    ScriptBlock* s = blocks[0];
    ASSERT_NE(s->preSections, nullptr);
    PreSection* a = s->preSections;
    PreSection* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_STREQ(a->preName, "menu");
    EXPECT_STREQ(a->label, "a");
    EXPECT_STREQ(b->label, "b");
    EXPECT_EQ(a->textStart, p.At("first"));
    // The end depends on what follows: before another label it is the byte ahead of the bracket,
    // but for the last section it is the '<' of the closing tag.
    EXPECT_EQ(a->textEnd, p.At("[b]") - 1);
    EXPECT_EQ(b->textStart, p.At("second"));
    EXPECT_EQ(b->textEnd, p.At("</pre>"));
    ASSERT_EQ(s->skipCount, 1);
    EXPECT_EQ(s->skipRanges[0].skipFrom, p.At("<pre"));
    // Unlike the range of a nested definition, this one ends just past the six bytes of the
    // closing tag.
    EXPECT_EQ(s->skipRanges[0].skipTo, p.At("</pre>") + 6);
    // The two brace groups separated by a line break are one anonymous block.
    ScriptBlock* anon = blocks[1];
    EXPECT_EQ(anon->kind, kBlockAnonymous);
    EXPECT_EQ(anon->bodyStart, p.At("{$x") + 1);
    // The body runs from behind the first opening brace to before the last closing one, so it
    // holds the inner "}\r\n{" as well.
    EXPECT_EQ(anon->bodyEnd, p.At("}\n[b]") - 1);
}

// Text before the first opening brace is passed over and depth is counted from there: in a{b{c}d}e
// the brace at 5 closes the inner level and the one at 7 is returned. Braces in quotes or comments
// do not count; a stray closing brace or an unclosed level gives null.
TEST(ScriptText, FindBlockEnd) {
    struct Case {
        const char* text;
        int expected;  // offset of the brace, -1 none
    } cases[] = {
        {"a{b{c}d}e", 7},    {"{\"}\"}", 4},        {"{// }\n}", 6},
        {"{ /* { */ }", 10}, {"{\"\x95\x5C\"}", 5},  // the double-byte character ending in 0x5C does not escape the quote
        {"{\"\\\"}\"}", 6},                          // a one-byte backslash does
        {"}", -1},           {"{{}", -1},
    };
    for (const Case& c : cases) {
        const char* end = FindBlockEndStrict(c.text);
        EXPECT_EQ(end ? static_cast<int>(end - c.text) : -1, c.expected) << c.text;
    }
}

TEST(ScriptText, SkipCommentOrNewline) {
    struct Case {
        const char* text;
        int moved;
        int consumed;
    } cases[] = {
        {"// c\nx", 1, 5}, {"// c\r\nx", 1, 6},       {"/* a /* b */ c */\r\nx", 1, 19},
        {"\r\nx", 1, 2},   {"\n.dot line\nx", 1, 10}, {"x", 0, 0},
        {"/* open", 1, 7},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(SkipCommentOrNewline(&p), c.moved) << c.text;
        EXPECT_EQ(static_cast<int>(p - c.text), c.consumed) << c.text;
    }
}

}  // namespace
}  // namespace hv::test
