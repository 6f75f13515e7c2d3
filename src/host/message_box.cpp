// Message boxes: SDL's on the main thread, or a line on standard error when headless.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "host/host.h"

namespace host {
namespace {

// The button ids are the answer codes themselves, so the id SDL reports is returned without
// translation.
int ShowSdl(const std::string& text, const std::string& caption, unsigned flags) {
    SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"},
    };
    SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerOk, "OK"},
    };
    // The low four bits pick the button set and the next four the icon: flags 0x34 split into 4
    // and 0x30. Any set other than kMbYesNo gets the single OK button.
    bool askYesNo = (flags & 0xF) == kMbYesNo;
    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    unsigned icon = flags & 0xF0;
    if (icon == kMbIconError) kind = SDL_MESSAGEBOX_ERROR;
    if (icon == kMbIconWarning) kind = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{};
    data.flags = kind;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = askYesNo ? 2 : 1;
    data.buttons = askYesNo ? yesNo : ok;
    int pressed = 0;
    // SDL reports -1 when the box is closed without a button, so an answer code must be above zero
    // to count as a press. Failure and closing both leave the text on standard error and answer
    // No, or OK.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed <= 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return askYesNo ? kAnswerNo : kAnswerOk;
    }
    return pressed;
}

}  // namespace

int ShowMessageBox(const char* textSjis, const char* captionSjis, unsigned flags) {
    // Both strings are locals that the lambda below captures by reference; this holds because
    // CallOnMain returns only once the call has run or left the queue.
    std::string text = SjisToUtf8(textSjis ? textSjis : "");
    std::string caption = SjisToUtf8(captionSjis ? captionSjis : "");
    bool askYesNo = (flags & 0xF) == kMbYesNo;
    if (Options().backEnd == BackEndKind::Headless) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
        if (!askYesNo) return kAnswerOk;
        return Options().answerYes ? kAnswerYes : kAnswerNo;
    }
    // SDL's message boxes belong to the main thread; a quit in the meantime answers No (or OK).
    return CallOnMain([&] { return ShowSdl(text, caption, flags); }, askYesNo ? kAnswerNo : kAnswerOk);
}

}  // namespace host
