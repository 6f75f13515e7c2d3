#include "commands/dispatcher.h"

#include <cstdint>
#include <cstring>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "scene/scene_node.h"
#include "script/context.h"

namespace hv {

#define HV_ROW(word, args, rebuild, handler) \
    { word, sizeof(word) - 1, args, rebuild, handler }

// Compared in this order; a word counts only when a delimiter follows it, so the order decides nothing but the time
// spent. Reading modes: q quoted, p plain, n name, r point list.
const CommandRow kCommandTable[kCommandWordCount] = {
    // Creation.
    HV_ROW("CreateName", "q", true, CmdCreateName),
    HV_ROW("CreateAnimation", "qpppq", true, CmdCreateAnimation),
    HV_ROW("CreateProcess", "qpppq", true, CmdCreateProcess),
    HV_ROW("CreateColor", "qpppppp", true, CmdCreateColor),
    HV_ROW("CreateEffect", "qpppppq", true, CmdCreateEffect),
    HV_ROW("CreateFrame", "qpppqq", true, CmdCreateFrame),
    HV_ROW("CreateTexture", "qpppq", true, CmdCreateTexture),
    HV_ROW("CreateClipTexture", "qpppppppq", true, CmdCreateClipTexture),
    HV_ROW("CreateMask", "qpppqp", true, CmdCreateMask),
    HV_ROW("CreateMovie", "qpppppq", true, CmdCreateMovie),
    HV_ROW("CreateSound", "qpq", true, CmdCreateSound),
    HV_ROW("CreateText", "qpppppq", true, CmdCreateText),
    HV_ROW("CreateWindow", "qpppppp", true, CmdCreateWindow),
    HV_ROW("CreateCamera", "qppp", true, CmdCreateCamera),
    HV_ROW("CreateChoice", "q", true, CmdCreateChoice),
    HV_ROW("CreateBacklog", "qp", true, CmdCreateBacklog),
    HV_ROW("CreateScrollbar", "qpppppppq", true, CmdCreateScrollbar),
    // Loads.
    HV_ROW("LoadImage", "qq", true, CmdLoadImage),
    HV_ROW("LoadClipImage", "qppppq", true, CmdLoadClipImage),
    HV_ROW("LoadColor", "qppp", true, CmdLoadColor),
    HV_ROW("LoadFont", "qqpppppq", true, CmdLoadFont),
    HV_ROW("LoadText", "qqpppp", true, CmdLoadText),
    HV_ROW("LoadHVT", "q", false, CmdLoadHVT),
    // Objects and animations.
    HV_ROW("Move", "qppppp", false, CmdMove),
    HV_ROW("BezierMove", "qprpp", false, CmdBezierMove),
    HV_ROW("Request", "qq", false, CmdRequest),
    HV_ROW("Rotate", "qpppppp", false, CmdRotate),
    HV_ROW("Shake", "qpppppppp", false, CmdShake),
    HV_ROW("MoveCamera", "qpppppp", false, CmdMoveCamera),
    HV_ROW("Delete", "q", false, CmdDelete),
    HV_ROW("Disable", "q", false, CmdDisable),
    HV_ROW("Fade", "qpppp", false, CmdFade),
    // Setters.
    HV_ROW("SetChip", "qpppp", false, CmdSetChip),
    HV_ROW("SetAlias", "qq", false, CmdSetAlias),
    HV_ROW("SetVertex", "qpp", false, CmdSetVertex),
    HV_ROW("SetShade", "qp", false, CmdSetShade),
    HV_ROW("SetTone", "qp", false, CmdSetTone),
    HV_ROW("SetImage", "qq", false, CmdSetImage),
    HV_ROW("SetComposite", "qppq", false, CmdSetComposite),
    HV_ROW("SetBlur", "qpppp", false, CmdSetBlur),
    HV_ROW("SetStream", "qp", false, CmdSetStream),
    HV_ROW("SetNextFocus", "qqp", false, CmdSetNextFocus),
    HV_ROW("SetScrollbar", "qq", false, CmdSetScrollbar),
    HV_ROW("SetBacklog", "qqq", false, CmdSetBacklog),
    HV_ROW("Zoom", "qppppp", false, CmdZoom),
    // Draw and waits.
    HV_ROW("Draw", nullptr, false, CmdDraw),
    HV_ROW("DrawEffect", "qpqppp", false, CmdDrawEffect),
    HV_ROW("DrawTransition", "qpppppqp", false, CmdDrawTransition),
    HV_ROW("Wait", "p", false, CmdWait),
    HV_ROW("WaitKey", "p", false, CmdWaitKey),
    HV_ROW("WaitMove", "qp", false, CmdWaitMove),
    HV_ROW("WaitFade", "qp", false, CmdWaitFade),
    HV_ROW("WaitZoom", "qp", false, CmdWaitZoom),
    HV_ROW("WaitRotate", "qp", false, CmdWaitRotate),
    HV_ROW("WaitShake", "qp", false, CmdWaitShake),
    HV_ROW("WaitPlay", "qp", false, CmdWaitPlay),
    HV_ROW("WaitAction", "qp", false, CmdWaitAction),
    // Sound, movies, variables, text.
    HV_ROW("SetVolume", "qppp", false, CmdSetVolume),
    HV_ROW("SetPan", "qppp", false, CmdSetPan),
    HV_ROW("SetFrequency", "qppp", false, CmdSetFrequency),
    HV_ROW("SetLoop", "qp", false, CmdSetLoop),
    HV_ROW("MoviePlay", "qp", false, CmdMoviePlay),
    HV_ROW("ClearScore", "p", false, CmdClearScore),
    HV_ROW("ClearBacklog", "", false, CmdClearBacklog),
    HV_ROW("SetBaseTextInterval", "p", false, CmdSetBaseTextInterval),
    HV_ROW("SetFont", "qppppp", false, CmdSetFont),
    // Saves, files, system.
    HV_ROW("Save", "p", false, CmdSave),
    HV_ROW("Load", "p", false, CmdLoad),
    HV_ROW("DeleteSaveFile", "p", false, CmdDeleteSaveFile),
    HV_ROW("CursorPosition", "nn", false, CmdCursorPosition),
    HV_ROW("DateTime", "nnnnnn", false, CmdDateTime),
    HV_ROW("WriteFile", "qq", false, CmdWriteFile),
    HV_ROW("Reset", "", false, CmdReset),
    HV_ROW("Exit", "", false, CmdExit),
    HV_ROW("System", "qqq", false, CmdSystem),
};

#undef HV_ROW

namespace {

// Every command word begins with one of these capitals.
bool MayStartCommand(char c) {
    switch (c) {
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'L':
        case 'M':
        case 'R':
        case 'S':
        case 'W':
        case 'Z': return true;
        default: return false;
    }
}

// A statement run outside any script (the node restore replays a rebuilt statement through a bare block): its values
// are the literal values the command was first given, so nothing in it is substituted again.
bool IsReplay(const ScriptBlock* block) { return block->bodyStart == nullptr; }

// Reads the arguments of the row; the rebuild, when the row makes one, ends up in args->statement.
void ReadArgs(const CommandRow& row, ScriptBlock* block, char* buffer, bool substitute, CommandArgs* args) {
    std::string* rebuild = nullptr;
    if (row.rebuild) {
        args->statement.reserve(row.length + 64);
        args->statement.assign(row.word, row.length);
        args->statement.push_back('(');
        rebuild = &args->statement;
    }
    const int count = static_cast<int>(std::strlen(row.args));
    char* p = buffer;
    for (int i = 0; i < count && i < kMaxCommandArgs; ++i) {
        ArgMode mode = static_cast<ArgMode>(row.args[i]);
        char terminator = rebuild ? (i + 1 == count ? ')' : ',') : 0;
        args->values[i] =
            mode == kArgRaw ? CmdRawArg(&p) : CmdNextArg(&p, block, rebuild, terminator, mode, substitute);
    }
    args->count = count;
}

// The rebuilt statement is kept only when it fits the node's field and, read again, gives the very values the
// command was given. A value that a substitution brought in can hold a separator or a quote that would read back
// differently; such a command is refused rather than recorded with a statement that recreates another node.
bool RebuildReplays(const CommandRow& row, const CommandArgs& args) {
    if (args.statement.size() >= static_cast<size_t>(kNodeStatementSize)) return false;
    const char* p = args.statement.c_str();
    char buffer[kArgTextSize];
    if (!CmdArgList(&p, buffer)) return false;
    CommandArgs again;
    CommandRow plain = row;
    plain.rebuild = false;
    ReadArgs(plain, nullptr, buffer, false, &again);
    for (int i = 0; i < args.count; ++i) {
        const char* a = args.values[i];
        const char* b = again.values[i];
        if ((a == nullptr) != (b == nullptr) || (a && std::strcmp(a, b) != 0)) return false;
    }
    return true;
}

const char* RunCommand(const CommandRow& row, ScriptContext* context, ScriptBlock* block, const char* word) {
    CommandArgs args;
    args.word = word;
    if (!row.args) {
        if (row.handler) row.handler(context, block, args);
        return StatementEnd(word);
    }
    char buffer[kArgTextSize];
    const char* position = word;
    // A list that cannot be read is passed over up to the statement's end, never run as statements of its own.
    if (!CmdArgList(&position, buffer)) return StatementEnd(word);
    ReadArgs(row, block, buffer, !IsReplay(block), &args);
    // Behind the closing parenthesis and one byte more, so that a ';' written right after it is passed over.
    args.next = *position ? position + 1 : position;
    bool run = row.handler && (!row.rebuild || RebuildReplays(row, args));
    if (run) row.handler(context, block, args);
    return args.next;
}

}  // namespace

bool IsCommandDelimiter(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    return c == '(' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
           (c == 0x81 && static_cast<unsigned char>(p[1]) == 0x40);
}

namespace {

// The rows of the table by their first letter, each letter's rows in table order.
struct WordIndex {
    uint8_t first[27] = {};  // rows of letter c are rows[first[c - 'A']] .. rows[first[c - 'A' + 1] - 1]
    uint8_t rows[kCommandWordCount] = {};
    WordIndex() {
        int n = 0;
        for (int letter = 0; letter < 26; ++letter) {
            first[letter] = static_cast<uint8_t>(n);
            for (int i = 0; i < kCommandWordCount; ++i) {
                if (kCommandTable[i].word[0] == 'A' + letter) rows[n++] = static_cast<uint8_t>(i);
            }
        }
        first[26] = static_cast<uint8_t>(n);
    }
};
static_assert(kCommandWordCount < 256);

const WordIndex& Index() {
    static const WordIndex index;
    return index;
}

}  // namespace

const CommandRow* MatchCommandWord(const char* p) {
    if (!MayStartCommand(*p)) return nullptr;
    // Every word starts with a capital (MayStartCommand), so only the rows of that letter can match.
    const WordIndex& index = Index();
    const int letter = *p - 'A';
    for (int k = index.first[letter]; k < index.first[letter + 1]; ++k) {
        const CommandRow& row = kCommandTable[index.rows[k]];
        if (row.word[1] == p[1] && std::strncmp(row.word, p, row.length) == 0 && IsCommandDelimiter(p + row.length))
            return &row;
    }
    return nullptr;
}

int ScriptCommandDispatch(ScriptBlock* block, ScriptContext* context, const char** cursor) {
    const char* p = *cursor;
    if (const CommandRow* row = MatchCommandWord(p)) {
        *cursor = RunCommand(*row, context, block, p);
        return 1;
    }
    *cursor = CallUserFunction(context, block, p);
    return 0;
}

}  // namespace hv
