// The wiring fills every step of the engine's chains and every slot of the folders' link records, except those
// that belong to parts of the engine not built yet (marked optional here).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "core/core_links.h"
#include "core/startup.h"
#include "platform/display.h"
#include "platform/platform_links.h"
#include "render/frame_target.h"
#include "resources/resources_links.h"
#include "save/save_links.h"
#include "scene/scene_links.h"
#include "script/script_links.h"
#include "text/text_links.h"

namespace {

// Checks the result of hv::WireSubsystems by comparing the engine's global step tables and link
// records with lists written out by hand. Before each test the fixture copies globals aside and
// runs the wiring, and afterwards it puts the copies back. The first two tests turn their lists
// into Step and Slot entries and hand them to ExpectChainWired and ExpectRecordWired, which report
// an entry that is empty but not marked optional, and a list that no longer fits its table or
// record. The last test goes beyond "not empty" and compares two slots with the exact functions
// expected there.
constexpr bool kOptional = true;
// The two names stand for plain bools so that each row of the tables below says which case it is.
// Required means an empty entry fails the test; optional means the entry passes whether it is
// empty or filled.
constexpr bool kRequired = false;

// One field of a link record, reduced to its bytes so that fields of different types fit in one
// vector. It owns nothing: bytes points into the live record, so the field is read when the check
// runs and not when the Slot is made.
struct Slot {
    const char* name;
    const unsigned char* bytes;
    size_t size;
    // Lifts only the check for an empty slot. The size of an optional slot still counts towards
    // the size of its record.
    bool optional;
};

// Takes the field by reference because its address is kept: a parameter passed by value would
// leave bytes pointing at a dead copy. The field must outlive the Slot, which holds for the global
// records used here.
template <typename Field>
Slot SlotOf(const char* name, const Field& field, bool optional) {
    // Any object may be read through unsigned char pointers, so this cast is valid whatever the
    // field's type. sizeof applied to the reference gives the size of the field itself, not that
    // of a pointer to it.
    return Slot{name, reinterpret_cast<const unsigned char*>(&field), sizeof field, optional};
}

// Builds the label from the source text, so HV_SLOT(g_coreLinks, canOpenFile, kRequired) is named
// "g_coreLinks.canOpenFile" in a failure message. The record must be given as a plain variable
// name, since it is both turned into text and used for the member access.
#define HV_SLOT(record, field, optional) SlotOf(#record "." #field, record.field, optional)

// A slot counts as filled when at least one of its bytes is not zero. This relies on a null
// pointer being stored as all zero bytes, as it is on the usual platforms. It tells only that
// something was stored, not that it is the right function.
bool Filled(const Slot& slot) {
    for (size_t i = 0; i < slot.size; ++i) {
        // The first non-zero byte settles it. The low bytes of a valid address may well be zero,
        // so a zero byte alone proves nothing and the loop has to go on.
        if (slot.bytes[i]) return true;
    }
    // Reached only when every byte was zero, the state of a slot that was zero-initialised and
    // never assigned.
    return false;
}

// The slots of one record; a record whose slots are not all listed fails, so a new slot must be listed here.
template <typename Record>
void ExpectRecordWired(const char* what, const std::vector<Slot>& slots) {
    // Sums the sizes of the listed fields. With two 8-byte slots listed the sum is 16; if the
    // record gains a third such slot, sizeof(Record) becomes 24 and the comparison below fails
    // until the new slot is listed.
    size_t listed = 0;
    for (const Slot& s : slots) listed += s.size;
    // The sum can match only if the record has no padding, so a field of another size or alignment
    // added to a record may break the equality even when it is listed. Record can't be deduced
    // from the slots and must be named by the caller.
    EXPECT_EQ(listed, sizeof(Record)) << what << ": a slot of the record is missing from the test's table";
    // EXPECT and not ASSERT is used in this function, so one run reports every unwired slot of the
    // record, even after the size check has failed.
    for (const Slot& s : slots) {
        if (!s.optional) {
            EXPECT_TRUE(Filled(s)) << s.name << " is not wired and not marked optional";
        }
    }
}

// One expected entry of a chain: index is the enumerator that the engine uses as the position in
// the step table, and name is the text the table must hold at that position. The pair ties the
// order of the enumeration to the order of the table.
struct Step {
    int index;
    const char* name;
    bool optional;
};

// Compares one step table with its expected list. The table must have count + 1 entries, because
// the entry behind the last step is read as well. The ASSERT checks return from this function
// only, so a chain that fails early does not keep the caller from checking the next one.
void ExpectChainWired(const char* what, const hv::EngineStep* table, int count, const std::vector<Step>& steps) {
    // Comes first because a step added to the enumeration changes count, and the list below would
    // then no longer cover the chain. The cast avoids comparing a signed with an unsigned number.
    ASSERT_EQ(static_cast<int>(steps.size()), count) << what;
    // An entry with a null name marks the end of a chain. For a chain of four steps this is
    // table[4], the fifth entry.
    EXPECT_EQ(table[count].name, nullptr) << what << ": the table does not end after its last step";
    for (const Step& s : steps) {
        // A null name at a step's own position means the entry was left out or the table ends too
        // early, so the remaining steps of this chain are not compared.
        ASSERT_NE(table[s.index].name, nullptr) << what << " " << s.name;
        // Compares the characters, not the pointers. If two rows of the table were swapped without
        // swapping their enumerators, both positions would fail here.
        EXPECT_STREQ(table[s.index].name, s.name) << what << ": the table and its enumeration disagree";
        if (!s.optional) {
            // A step may have its name in the table while run is still null, so the name checks
            // alone would not show that the wiring missed it.
            EXPECT_NE(table[s.index].run, nullptr) << what << " step \"" << s.name << "\" is not wired";
        }
    }
}

// Keeps the changes made by the wiring from leaking into other tests of the same program.
// GoogleTest creates a new fixture object for each test, so each one takes its own copies and
// wires again.
class WiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copies have to be taken before WireSubsystems is called at the end; taken later they
        // would hold the wired state, and TearDown would restore that instead of what was there
        // before.
        core_ = hv::g_coreLinks;
        render_ = hv::g_renderLinks;
        resources_ = hv::g_resourcesLinks;
        platform_ = hv::g_platformLinks;
        scene_ = hv::g_sceneLinks;
        script_ = hv::g_scriptLinks;
        // The tables are arrays and can't be assigned like the records, so their bytes are copied.
        // sizeof init_ covers all steps and the closing entry, which requires the member to have
        // the same length as the global table.
        std::memcpy(init_, hv::g_initSteps, sizeof init_);
        std::memcpy(stop_, hv::g_stopSteps, sizeof stop_);
        std::memcpy(restart_, hv::g_restartSteps, sizeof restart_);
        std::memcpy(shutdown_, hv::g_shutdownSteps, sizeof shutdown_);
        // Last step of the set-up: from here on the test body sees the wired globals.
        hv::WireSubsystems();
    }
    // GoogleTest also runs this after a test body that a failed ASSERT has left early, so the
    // copied globals are put back in that case too.
    void TearDown() override {
        hv::g_coreLinks = core_;
        hv::g_renderLinks = render_;
        hv::g_resourcesLinks = resources_;
        hv::g_platformLinks = platform_;
        hv::g_sceneLinks = scene_;
        hv::g_scriptLinks = script_;
        // Same sizes as in SetUp with source and destination exchanged, so the closing entry is
        // written back together with the steps.
        std::memcpy(hv::g_initSteps, init_, sizeof init_);
        std::memcpy(hv::g_stopSteps, stop_, sizeof stop_);
        std::memcpy(hv::g_restartSteps, restart_, sizeof restart_);
        std::memcpy(hv::g_shutdownSteps, shutdown_, sizeof shutdown_);
    }

    // Copies by value, not references: WireSubsystems writes to the globals, and a reference would
    // show the new contents.
    hv::CoreLinks core_;
    hv::RenderLinks render_;
    hv::ResourcesLinks resources_;
    hv::PlatformLinks platform_;
    hv::SceneLinks scene_;
    hv::ScriptLinks script_;
    // One entry more than the number of steps, for the closing entry with the null name.
    hv::EngineStep init_[hv::kInitStepCount + 1];
    hv::EngineStep stop_[hv::kStopStepCount + 1];
    hv::EngineStep restart_[hv::kRestartStepCount + 1];
    hv::EngineStep shutdown_[hv::kShutdownStepCount + 1];
};

// Each row pairs an enumerator with the name its table entry must carry. A new step needs a row
// here, and renaming a step in the table means changing its text here as well. The rows may stand
// in any order, since each is looked up by its index; they follow the chain for ease of reading.
TEST_F(WiringTest, EveryChainStepIsWiredOrNotBuiltYet) {
    using namespace hv;
    ExpectChainWired("start-up", g_initSteps, kInitStepCount,
                     {
                         {kInitEngineStart, "engine start", kRequired},
                         {kInitGreyTables, "grey tables", kRequired},
                         {kInitControlBar, "control bar", kRequired},
                         {kInitWindowProcedures, "window procedures", kRequired},
                         {kInitWindows, "windows", kRequired},
                         {kInitDisplay, "display", kRequired},
                         {kInitSystemInformation, "system information", kRequired},
                         {kInitMultiplyTables, "multiply tables", kRequired},
                         {kInitGlyphCache, "glyph cache", kRequired},
                         {kInitBacklog, "backlog", kRequired},
                         {kInitRestartRequested, "restart requested", kRequired},
                     });
    ExpectChainWired("stop", g_stopSteps, kStopStepCount,
                     {
                         {kStopRenderThread, "render thread", kRequired},
                         {kStopScriptThreads, "script threads", kRequired},
                         {kStopSoundDevice, "sound device", kRequired},
                         {kStopThreadTable, "thread table", kRequired},
                     });
    // Step names are unique only within a chain: "sound device" stands in the stop chain as well
    // as in this one. The first argument goes into each message to tell which of them failed.
    ExpectChainWired("restart", g_restartSteps, kRestartStepCount,
                     {
                         {kRestartStopRunningGame, "stop the running game", kRequired},
                         {kRestartSettings, "settings", kRequired},
                         {kRestartStaleTemporaries, "stale temporaries", kRequired},
                         {kRestartThreadTables, "thread tables", kRequired},
                         {kRestartSoundDevice, "sound device", kRequired},
                         {kRestartTextSettings, "text settings", kRequired},
                         {kRestartSceneAndRenderThread, "scene and render thread", kRequired},
                         {kRestartStartScript, "start script", kRequired},
                         {kRestartRunning, "running", kRequired},
                     });
    ExpectChainWired("shutdown", g_shutdownSteps, kShutdownStepCount,
                     {
                         {kShutdownStopThreads, "stop threads", kRequired},
                         {kShutdownDisplay, "display", kRequired},
                         {kShutdownWindows, "windows", kRequired},
                         {kShutdownControlBar, "control bar", kRequired},
                         {kShutdownBacklog, "backlog", kRequired},
                         {kShutdownEngine, "engine", kRequired},
                     });
}

// Lists the records slot by slot. The order of the rows has no influence, because only the sum of
// their sizes and the contents of each slot are looked at. The type in angle brackets and the
// variable in the rows must belong together: sizeof is taken from the former, the bytes from the
// latter.
TEST_F(WiringTest, EveryLinkSlotIsWiredOrNotBuiltYet) {
    using namespace hv;
    ExpectRecordWired<CoreLinks>("CoreLinks", {
                                                  HV_SLOT(g_coreLinks, archiveScanAll, kRequired),
                                                  HV_SLOT(g_coreLinks, cursorStateInit, kRequired),
                                                  HV_SLOT(g_coreLinks, cursorStateClose, kRequired),
                                                  HV_SLOT(g_coreLinks, makeIconSprite, kRequired),
                                                  HV_SLOT(g_coreLinks, destroySprite, kRequired),
                                                  HV_SLOT(g_coreLinks, dispatchMainMessage, kRequired),
                                                  HV_SLOT(g_coreLinks, loadSlotWithFade, kRequired),
                                                  HV_SLOT(g_coreLinks, startGameScript, kRequired),
                                                  HV_SLOT(g_coreLinks, loadWholeFile, kRequired),
                                                  HV_SLOT(g_coreLinks, canOpenFile, kRequired),
                                                  HV_SLOT(g_coreLinks, createSaveFolders, kRequired),
                                                  HV_SLOT(g_coreLinks, varsInitLoadCommon, kRequired),
                                                  HV_SLOT(g_coreLinks, soundUpdateKindFactors, kRequired),
                                                  HV_SLOT(g_coreLinks, applyWindowFull, kRequired),
                                                  HV_SLOT(g_coreLinks, applyAspectFixed, kRequired),
                                                  HV_SLOT(g_coreLinks, postMouseMove, kRequired),
                                                  HV_SLOT(g_coreLinks, setRenderThreadPriority, kRequired),
                                                  HV_SLOT(g_coreLinks, setTextInterval, kRequired),
                                                  HV_SLOT(g_coreLinks, rebuildLastText, kRequired),
                                                  HV_SLOT(g_coreLinks, saveGlobalVariables, kRequired),
                                              });
    ExpectRecordWired<RenderLinks>("RenderLinks", {
                                                      HV_SLOT(g_renderLinks, begin, kRequired),
                                                      HV_SLOT(g_renderLinks, end, kRequired),
                                                  });
    ExpectRecordWired<ResourcesLinks>("ResourcesLinks", {
                                                            HV_SLOT(g_resourcesLinks, drawDisplayedNodes, kRequired),
                                                            HV_SLOT(g_resourcesLinks, runState, kRequired),
                                                            HV_SLOT(g_resourcesLinks, frameTargetGet, kRequired),
                                                            HV_SLOT(g_resourcesLinks, frameTargetRelease, kRequired),
                                                            HV_SLOT(g_resourcesLinks, gameScreenCapture, kRequired),
                                                        });
    // The slots need not share a type: the check works on their bytes, so a pointer to data is
    // tested in the same way as a pointer to a function.
    ExpectRecordWired<PlatformLinks>("PlatformLinks", {
                                                          HV_SLOT(g_platformLinks, runSystemScript, kRequired),
                                                          HV_SLOT(g_platformLinks, sendFocusInput, kRequired),
                                                          HV_SLOT(g_platformLinks, markFinishedTexts, kRequired),
                                                          HV_SLOT(g_platformLinks, backlogTryOpen, kRequired),
                                                          HV_SLOT(g_platformLinks, backlogIsOpen, kRequired),
                                                          HV_SLOT(g_platformLinks, backlogIsDirty, kRequired),
                                                          HV_SLOT(g_platformLinks, slotExists, kRequired),
                                                          HV_SLOT(g_platformLinks, renderThreadRunning, kRequired),
                                                          HV_SLOT(g_platformLinks, renderThreadEnded, kRequired),
                                                          HV_SLOT(g_platformLinks, clickHeldWord, kRequired),
                                                          HV_SLOT(g_platformLinks, gameWaitsForInput, kRequired),
                                                          HV_SLOT(g_platformLinks, snapshotGameScreen, kRequired),
                                                          HV_SLOT(g_platformLinks, askQuitDuringMovie, kRequired),
                                                          HV_SLOT(g_platformLinks, askStopMovie, kRequired),
                                                      });
    ExpectRecordWired<TextLinks>("TextLinks", {
                                                  HV_SLOT(g_textLinks, voiceCreate, kRequired),
                                                  HV_SLOT(g_textLinks, voicePlay, kRequired),
                                                  HV_SLOT(g_textLinks, voiceStop, kRequired),
                                                  HV_SLOT(g_textLinks, voicePlaying, kRequired),
                                                  HV_SLOT(g_textLinks, voiceDestroy, kRequired),
                                                  HV_SLOT(g_textLinks, voiceRecordWrite, kRequired),
                                                  HV_SLOT(g_textLinks, voiceRecordRead, kRequired),
                                                  HV_SLOT(g_textLinks, voiceState, kRequired),
                                                  HV_SLOT(g_textLinks, voiceAfterLoad, kRequired),
                                                  HV_SLOT(g_textLinks, voicePath, kRequired),
                                              });
    ExpectRecordWired<SceneLinks>("SceneLinks", {
                                                    HV_SLOT(g_sceneLinks, textLayoutDestroy, kRequired),
                                                    HV_SLOT(g_sceneLinks, glyphCacheRemove, kRequired),
                                                    HV_SLOT(g_sceneLinks, nodeTextUpdate, kRequired),
                                                    HV_SLOT(g_sceneLinks, textWindowRestartClock, kRequired),
                                                    HV_SLOT(g_sceneLinks, backlogNodeDraw, kRequired),
                                                    HV_SLOT(g_sceneLinks, backlogDetachView, kRequired),
                                                    HV_SLOT(g_sceneLinks, backlogBindScrollbar, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundChannelDestroy, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundPlay, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundPause, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundResume, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundStop, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSetCompulsorySuspend, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundCompulsorySuspendFlag, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSetVolume, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSetPan, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSetFrequency, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundParseLoopCount, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSeekMs, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundSuspendForSystemScript, kRequired),
                                                    HV_SLOT(g_sceneLinks, soundResumeAfterSystemScript, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieObjRelease, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieFrameUpdate, kRequired),
                                                    HV_SLOT(g_sceneLinks, moviePlay, kRequired),
                                                    HV_SLOT(g_sceneLinks, moviePause, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieResume, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieStop, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieSeekMs, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieSuspendForSystemScript, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieResumeAfterSystemScript, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieRemainingMs, kRequired),
                                                    HV_SLOT(g_sceneLinks, movieDurationMs, kRequired),
                                                    HV_SLOT(g_sceneLinks, findContextById, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockRunsWithoutDrawSync, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockMousePosition, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockEvent, kRequired),
                                                    HV_SLOT(g_sceneLinks, processBlockResume, kRequired),
                                                    HV_SLOT(g_sceneLinks, processBlockStop, kRequired),
                                                    HV_SLOT(g_sceneLinks, processBlockThreadEnded, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockState, kRequired),
                                                    HV_SLOT(g_sceneLinks, setBlockState, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockPastReadMark, kRequired),
                                                    HV_SLOT(g_sceneLinks, blockInWhileLoop, kRequired),
                                                });
    // Holds the one optional row of these tables, movieAfterLoad. It may stay empty, but leaving
    // the row out would make the sum of the sizes too small. Once the slot is wired, marking it
    // kRequired lets the test notice if the wiring is lost again.
    ExpectRecordWired<SaveLinks>("SaveLinks", {
                                                  HV_SLOT(g_saveLinks, textStyleWrite, kRequired),
                                                  HV_SLOT(g_saveLinks, textWindowWrite, kRequired),
                                                  HV_SLOT(g_saveLinks, textWindowRead, kRequired),
                                                  HV_SLOT(g_saveLinks, textWindowAfterLoad, kRequired),
                                                  HV_SLOT(g_saveLinks, soundWrite, kRequired),
                                                  HV_SLOT(g_saveLinks, soundRead, kRequired),
                                                  HV_SLOT(g_saveLinks, soundAfterLoad, kRequired),
                                                  HV_SLOT(g_saveLinks, movieWrite, kRequired),
                                                  HV_SLOT(g_saveLinks, movieRead, kRequired),
                                                  HV_SLOT(g_saveLinks, movieAfterLoad, kOptional),
                                                  HV_SLOT(g_saveLinks, backlogSerialize, kRequired),
                                                  HV_SLOT(g_saveLinks, backlogCheck, kRequired),
                                                  HV_SLOT(g_saveLinks, backlogRestore, kRequired),
                                              });
    ExpectRecordWired<ScriptLinks>("ScriptLinks", {
                                                      HV_SLOT(g_scriptLinks, commandDispatch, kRequired),
                                                      HV_SLOT(g_scriptLinks, resetArrowCursor, kRequired),
                                                      HV_SLOT(g_scriptLinks, backlogClear, kRequired),
                                                      HV_SLOT(g_scriptLinks, backlogLineCount, kRequired),
                                                      HV_SLOT(g_scriptLinks, backlogScrollPosition, kRequired),
                                                  });
}

// The slot test above would accept any non-null function in these two places. This one pins the
// exact functions, so connecting a different source for the picture fails even though the slot is
// filled.
TEST_F(WiringTest, TheGameScreenCaptureIsThePresentedFrame) {
    EXPECT_EQ(hv::g_platformLinks.snapshotGameScreen, hv::DisplaySnapshotFromPresented);
    // The two records get different functions of the display part, so each slot is compared with
    // its own and neither check stands in for the other.
    EXPECT_EQ(hv::g_resourcesLinks.gameScreenCapture, hv::DisplayGameScreenCapture);
}

}  // namespace
