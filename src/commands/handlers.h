// The command handlers, one per word of the dispatcher's table (the words of subsystems not in the engine yet have
// none). Each takes the arguments its row describes.
#pragma once

#include "commands/dispatcher.h"

namespace hv {

// Creation commands.
void CmdCreateName(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Runs only after RebuildReplays has read args.statement back and got equal values, so the handler
// can hand that text to the node as it is. If that check fails, the handler is not called, yet the
// block still goes on behind the argument list.
void CmdCreateAnimation(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateProcess(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateColor(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateFrame(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateTexture(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Nine values by its row, quoted at indexes 0 and 8 and plain between them. Positions in the row
// are the indexes into args.values, so a changed row shifts what the handler reads.
void CmdCreateClipTexture(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateMask(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateScrollbar(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateWindow(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateEffect(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateCamera(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCreateSound(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Values 4 and 5 are flags: TRUE gives 1, FALSE gives 0, and a missing or other word gives -1. No
// node is made when the name does not resolve or the movie does not open. Once SceneCreateMovie is
// called, the handler must not free the movie, even if the node is refused.
void CmdCreateMovie(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoadImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoadClipImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoadColor(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Unlike the other Load rows with a quoted first value, this one makes no rebuild, so
// args.statement is empty here and there is no text for a node to replay.
void CmdLoadHVT(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Button commands.
void CmdCreateChoice(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetNextFocus(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdDisable(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Text commands.
void CmdCreateText(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoadFont(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoadText(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetBaseTextInterval(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetFont(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Setters.
void CmdSetBlur(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// The backlog.
void CmdCreateBacklog(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetScrollbar(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetBacklog(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Its row has an empty list, not a null one: the parentheses are still read, and the handler does
// not run when that fails. args.count is 0.
void CmdClearBacklog(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Object and animation commands.
void CmdMove(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// The point list arrives unsplit as the single value at index 2, with plain values at 1, 3 and 4.
void CmdBezierMove(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdRequest(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdRotate(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// args.count is 9 however many arguments the script wrote, because ReadArgs takes it from the
// row's length. A left-out argument has to be detected from its value, not from the count.
void CmdShake(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdMoveCamera(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdDelete(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdFade(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdZoom(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Node setters and ClearScore.
void CmdSetChip(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetAlias(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetVertex(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetShade(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetTone(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetComposite(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdClearScore(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Sound.
void CmdSetVolume(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetPan(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetFrequency(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetLoop(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSetStream(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// An empty file name returns before the window movie is claimed, so nothing needs releasing. After
// the claim, the window goes to mode 4, the movie plays under the scene lock, the screen is marked
// dirty, and the window goes to mode 3 before the claim is given up. Only TRUE as the second value
// makes the movie stoppable; a missing one counts as 0.
void CmdMoviePlay(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Saves, files, system.
void CmdSave(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdLoad(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// Delete stands earlier in the table but does not catch this word: its 6 letters match, then the
// next byte is S, which is no delimiter.
void CmdDeleteSaveFile(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdCursorPosition(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdDateTime(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWriteFile(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdReset(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdExit(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdSystem(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// Draw and waits.
void CmdDraw(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdDrawEffect(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdDrawTransition(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
// args.next is set before the handler runs and returned afterwards, so a handler that changes it
// moves the point where the block goes on. This does not hold for Draw, whose end comes from
// StatementEnd.
void CmdWait(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitKey(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitMove(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitFade(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitZoom(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitRotate(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitShake(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitPlay(ScriptContext* context, ScriptBlock* block, CommandArgs& args);
void CmdWaitAction(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

}  // namespace hv
