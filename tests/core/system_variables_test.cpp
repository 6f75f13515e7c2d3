// The engine settings carried by #SYSTEM_ / $SYSTEM_ variables: each one's effect, its refusals, the menu reset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core_links.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/system_variables.h"
#include "core/variables.h"
#include "core_test_support.h"
#include "host/host.h"

namespace hv {
namespace {

// What the links above the core were asked to do.
struct Calls {
    int kindFactors = 0;
    std::vector<double> windowFull;
    std::vector<double> aspect;
    int aspectAnswer = -1;  // -1: the mode asked for when it is 1..3, else 0
    int mouseMoves = 0;
    std::vector<int> priorities;
    std::vector<int> intervals;
    std::vector<std::string> lastTexts;
    int saves = 0;
};
// The link lambdas capture nothing, so they report through this global; SetUp assigns a new Calls
// to start the counts at zero.
Calls g_calls;

// Sets up by hand what the settings code works on: zeroed settings, three events and links that
// record their calls. EachSettingTakesEffect calls TearDown and SetUp itself, so the pair must
// stay repeatable within one test: each event created is destroyed again, and saved_ is taken anew
// only after the real links are back.
class SystemVariables : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ResetVariables();
        EngineStateReset();
        std::memset(&g_settings, 0, sizeof g_settings);
        g_calls = Calls{};
        saved_ = g_coreLinks;
        host::SetQuitWord(&g_engine.quitFlag);
        g_engine.QuitEvent = host::EventCreate();
        g_engine.SystemVarsEvent = host::EventCreate();
        g_engine.SkipEvent = host::EventCreate();
        g_engine.runState = kRunStateRunning;
        // The comma operator counts the call and then yields 1 as the link's result, all in one
        // return.
        g_coreLinks.soundUpdateKindFactors = [] { return ++g_calls.kindFactors, 1; };
        g_coreLinks.applyWindowFull = [](double n) { g_calls.windowFull.push_back(n); };
        // What this returns ends up in the variable: 2 gives 2, while 5 lies outside 1..3 and
        // gives 0. A test that sets aspectAnswer to 0 plays a machine that refuses the mode.
        g_coreLinks.applyAspectFixed = [](double n) {
            g_calls.aspect.push_back(n);
            if (g_calls.aspectAnswer >= 0) return g_calls.aspectAnswer;
            const int m = static_cast<int>(n);
            return m >= 1 && m <= 3 ? m : 0;
        };
        g_coreLinks.postMouseMove = [] { ++g_calls.mouseMoves; };
        g_coreLinks.setRenderThreadPriority = [](int low) { return g_calls.priorities.push_back(low), 1; };
        g_coreLinks.setTextInterval = [](int n) { return g_calls.intervals.push_back(n), 1; };
        g_coreLinks.rebuildLastText = [](const char* t) { g_calls.lastTexts.emplace_back(t); };
        g_coreLinks.saveGlobalVariables = [] { return ++g_calls.saves, 1; };
    }
    void TearDown() override {
        g_coreLinks = saved_;
        // The events are destroyed before the state reset, while g_engine still holds the
        // pointers; setting each to null leaves no dangling one behind.
        for (host::Event** e : {&g_engine.QuitEvent, &g_engine.SystemVarsEvent, &g_engine.SkipEvent}) {
            host::EventDestroy(*e);
            *e = nullptr;
        }
        // A refused product code leaves the engine quitting, and the next test must not begin in
        // that state.
        g_engine.quitFlag = 0;
        EngineStateReset();
        test::ResetVariables();
    }
    // ApplySystemVariable gets just the name, so the value has to be stored in the variable first.
    // The default text also overwrites any text left from an earlier assignment. The result is 1
    // for a setting that was handled and 0 for a refused one or a name that is no setting.
    static int Assign(const char* name, double number, const char* text = "") {
        VariableSlot* v = VarGetOrCreate(name);
        VarSetNumber(v, number);
        VarSetString(v, text);
        return ApplySystemVariable(name);
    }
    CoreLinks saved_{};
};

TEST_F(SystemVariables, EachSettingTakesEffect) {
    struct Case {
        const char* name;
        double number;
        const char* text;
        std::function<void()> check;
    };
    // Many values sit at an edge. Volumes are cut to whole numbers within 0..1000: 1500 gives
    // 1000, -3 gives 0, 640.9 gives 640. Several switches take any nonzero number as on, so 0.5
    // and 3 both store 1. Text speed is divided by 1000, so 250 gives 0.25, and a negative wait
    // becomes 0. The last five rows have an empty check and rely on the result, the single save
    // and the event test in the loop below.
    const Case cases[] = {
        {"#SYSTEM_play_speed", 20, "", [] { EXPECT_EQ(g_engine.playSpeedIndex, 12); }},
        {"#SYSTEM_sound_bgm", 0.5, "", [] { EXPECT_EQ(g_settings.bgmOn, 1); }},
        {"#SYSTEM_sound_se", 1, "", [] { EXPECT_EQ(g_settings.seOn, 1); }},
        {"#SYSTEM_sound_voice", 0, "", [] { EXPECT_EQ(g_settings.voiceOn, 0); }},
        {"#SYSTEM_sound_volume_bgm", 1500, "",
         [] {
             EXPECT_EQ(g_settings.bgmVolume, 1000);
             EXPECT_EQ(VarFind("#SYSTEM_sound_volume_bgm")->number, 1500);  // the variable keeps its value
         }},
        {"#SYSTEM_sound_volume_se", -3, "", [] { EXPECT_EQ(g_settings.seVolume, 0); }},
        {"#SYSTEM_sound_volume_voice", 640.9, "", [] { EXPECT_EQ(g_settings.voiceVolume, 640); }},
        {"#SYSTEM_text_speed", 250, "", [] { EXPECT_FLOAT_EQ(g_engine.textSpeedFactor, 0.25f); }},
        {"#SYSTEM_keep_skip", 3, "", [] { EXPECT_EQ(g_engine.keepSkip, 1); }},
        {"#SYSTEM_skip_absolute", 1, "", [] { EXPECT_EQ(g_engine.skipAbsolute, 1); }},
        {"#SYSTEM_voice_enable_list", 0, "alice,bob", [] { EXPECT_STREQ(g_settings.enabledVoicedNames, "alice,bob"); }},
        {"#SYSTEM_voice_enable_another", 0, "", [] { EXPECT_EQ(g_settings.otherVoicesOn, 0); }},
        {"#SYSTEM_text_interval", 7, "", [] { EXPECT_EQ(g_calls.intervals, std::vector<int>{7}); }},
        {"#SYSTEM_current_path", 0, "dlc/", [] { EXPECT_STREQ(g_settings.dataPathPrefix, "dlc/"); }},
        {"#SYSTEM_auto_wait_per_character", 40, "", [] { EXPECT_EQ(g_engine.autoWaitPerCharacter, 40u); }},
        {"#SYSTEM_auto_wait_per_character", -5, "", [] { EXPECT_EQ(g_engine.autoWaitPerCharacter, 0u); }},
        {"#SYSTEM_auto_text_break_voice", 1, "", [] { EXPECT_EQ(g_engine.autoTextBreakVoice, 1); }},
        {"#SYSTEM_click_break_voice", 1, "", [] { EXPECT_EQ(g_engine.clickBreakVoice, 1); }},
        {"$SYSTEM_last_text", 0, "last words",
         [] { EXPECT_EQ(g_calls.lastTexts, std::vector<std::string>{"last words"}); }},
        {"#SYSTEM_show_cursor", 1, "",
         [] {
             EXPECT_EQ(g_engine.showCursor, 1);
             // The two are separate settings, so turning the cursor on must leave this one alone.
             EXPECT_EQ(g_engine.breakPlayMovie, 0);
             // Turning the cursor on posts one mouse move; the next row turns it off and expects
             // none.
             EXPECT_EQ(g_calls.mouseMoves, 1);
         }},
        {"#SYSTEM_show_cursor", 0, "", [] { EXPECT_EQ(g_calls.mouseMoves, 0); }},
        {"#SYSTEM_break_play_movie", 1, "", [] { EXPECT_EQ(g_engine.breakPlayMovie, 1); }},
        {"#SYSTEM_low_thread_priority", 1, "",
         [] {
             EXPECT_EQ(g_engine.lowThreadPriority, 1);
             EXPECT_EQ(g_calls.priorities, std::vector<int>{1});
         }},
        {"#SYSTEM_low_thread_priority", 2, "",
         [] {
             // Unlike the looser switches, this one takes 2 as off, and with the flag at 0 already
             // the link is not called.
             EXPECT_EQ(g_engine.lowThreadPriority, 0);
             EXPECT_TRUE(g_calls.priorities.empty());
         }},
        {"#SYSTEM_window_full", 1, "", [] { EXPECT_EQ(g_calls.windowFull, std::vector<double>{1}); }},
        {"#SYSTEM_video_aspect_fixed", 2, "",
         [] {
             // The link gets the number as assigned, and its answer is then written back to the
             // variable.
             EXPECT_EQ(g_calls.aspect, std::vector<double>{2});
             EXPECT_EQ(VarFind("#SYSTEM_video_aspect_fixed")->number, 2);
         }},
        {"#SYSTEM_video_aspect_fixed", 5, "", [] { EXPECT_EQ(VarFind("#SYSTEM_video_aspect_fixed")->number, 0); }},
        {"#SYSTEM_backlog_lock", 1, "", [] {}},
        {"#SYSTEM_spt_name", 1, "", [] {}},
        {"#SYSTEM_save_last_select", 1, "", [] {}},
        {"$SYSTEM_save_lock", 1, "", [] {}},
        {"$SYSTEM_load_lock", 1, "", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.number));
        // Each row needs the state of a new test: without this, saves would add up from row to row
        // and a value left by one row could satisfy the check of another. TearDown comes first
        // because gtest has already run SetUp once; gtest's own TearDown later closes the last
        // round.
        TearDown();
        SetUp();
        g_settings.bgmOn = g_settings.seOn = g_settings.voiceOn = 0;
        // The voice_enable_another row expects 0, which zeroed settings would show even if nothing
        // had happened; starting from 1 makes it prove a change.
        g_settings.otherVoicesOn = 1;
        // Cleared so that a signal found after the assignment can only come from the assignment.
        host::EventReset(g_engine.SystemVarsEvent);
        EXPECT_EQ(Assign(c.name, c.number, c.text), 1);
        c.check();
        EXPECT_EQ(g_calls.saves, 1);                               // one write of the globals per applied setting
        EXPECT_FALSE(host::EventIsSet(g_engine.SystemVarsEvent));  // pulsed, not left signalled
    }
}

TEST_F(SystemVariables, SoundSettingsRecomputeTheKindFactors) {
    for (const char* name : {"#SYSTEM_sound_bgm", "#SYSTEM_sound_se", "#SYSTEM_sound_voice", "#SYSTEM_sound_volume_bgm",
                             "#SYSTEM_sound_volume_se", "#SYSTEM_sound_volume_voice"})
        Assign(name, 1);
    // An on/off switch and a volume for each of three kinds, with one recompute apiece; a setting
    // that left it out would bring this down to 5.
    EXPECT_EQ(g_calls.kindFactors, 6);
}

TEST_F(SystemVariables, SkipAndTextSwitches) {
    VarGetOrCreate("$SYSTEM_skip");
    VarGetOrCreate("$SYSTEM_text_erase");
    // The slot pointer is used again after $SYSTEM_menu_lock has been created, so the test relies
    // on slots staying where they are.
    VariableSlot* autoVar = VarGetOrCreate("$SYSTEM_text_auto");

    EXPECT_EQ(Assign("$SYSTEM_skip", 1), 1);
    EXPECT_EQ(g_engine.skipMode, 1);
    // This event stays signalled, so a thread that starts to wait later still gets through; a
    // pulse would be missed.
    EXPECT_TRUE(host::EventIsSet(g_engine.SkipEvent));
    EXPECT_EQ(Assign("$SYSTEM_text_erase", 1), 1);
    EXPECT_EQ(g_engine.textHidden, 1);
    // A menu lock stops skipping and shows the text again.
    EXPECT_EQ(Assign("$SYSTEM_menu_lock", 1), 1);
    EXPECT_EQ(g_engine.skipMode, 0);
    // The variable is written back as well, so reading it does not show a skip that has already
    // ended.
    EXPECT_EQ(VarFind("$SYSTEM_skip")->number, 0);
    EXPECT_EQ(g_engine.textHidden, 0);
    EXPECT_EQ(VarFind("$SYSTEM_text_erase")->number, 0);

    VarSetNumber(autoVar, 1);
    EXPECT_EQ(ApplySystemVariable("$SYSTEM_text_auto"), 1);
    EXPECT_EQ(g_engine.autoMode, 1);

    // The locks: hidden text and skipping cannot be had while they are set.
    Assign("$SYSTEM_skip", 1);
    EXPECT_EQ(Assign("#SYSTEM_skip_lock", 1), 1);
    EXPECT_EQ(g_engine.skipLock, 1);
    EXPECT_EQ(g_engine.skipMode, 0);
    EXPECT_EQ(Assign("#SYSTEM_text_erase_lock", 1), 1);
    // The result is 1 although the text stays visible: a locked setting counts as handled, not as
    // an unknown name.
    EXPECT_EQ(Assign("$SYSTEM_text_erase", 1), 1);
    EXPECT_EQ(g_engine.textHidden, 0);
}

TEST_F(SystemVariables, NamesThatAreNoSettings) {
    // Exact bytes after the prefix: other cases, longer or shorter names, other prefixes, plain variables.
    for (const char* name : {"#SYSTEM_SKIP", "#SYSTEM_skip2", "#SYSTEM_ski", "#system_skip", "#SYSTEMXskip",
                             "#SYSTEM_menu_enable", "#SYSTEM_", "#skip"}) {
        SCOPED_TRACE(name);
        // Assign creates the variable first, so 0 here is a verdict on the name. The missing
        // variable is tried separately below.
        EXPECT_EQ(Assign(name, 1), 0);
    }
    EXPECT_EQ(g_engine.skipMode, 0);
    EXPECT_EQ(ApplySystemVariable("#SYSTEM_text_speed"), 0);  // no such variable
    EXPECT_EQ(ApplySystemVariable(nullptr), 0);
    // None of the refused calls may cause a write of the globals.
    EXPECT_EQ(g_calls.saves, 0);
}

TEST_F(SystemVariables, AspectRefusedByTheMachineStoresZero) {
    g_calls.aspectAnswer = 0;  // no hardware interpolation here
    // The request for mode 1 counts as handled, but the link's answer of 0 replaces it in the
    // variable.
    EXPECT_EQ(Assign("#SYSTEM_video_aspect_fixed", 1), 1);
    EXPECT_EQ(VarFind("#SYSTEM_video_aspect_fixed")->number, 0);
}

TEST_F(SystemVariables, ProductCode) {
    EXPECT_EQ(std::strlen(kProductCode), 21u);
    EXPECT_EQ(CheckProductCode(kProductCode), 1);
    // The code travels in the text; the number plays no part in the match.
    EXPECT_EQ(Assign("#SYSTEM_product_code", 0, kProductCode), 1);
    EXPECT_FALSE(EngineQuitting());
    // Script data of another build ends the program.
    EXPECT_EQ(Assign("#SYSTEM_product_code", 0, ""), 0);
    EXPECT_TRUE(EngineQuitting());
    // The one save belongs to the accepted code above; the refused one writes nothing.
    EXPECT_EQ(g_calls.saves, 1);
}

TEST_F(SystemVariables, MenuVariablesResetAfterALoad) {
    VariableSlot* menu = VarGetOrCreate("$SYSTEM_menu_enable");
    // The values go in through the slots without being applied, so any change seen below is the
    // work of the reset.
    VarSetNumber(menu, 1);
    VarSetString(menu, "on");
    VariableSlot* lock = VarGetOrCreate("$SYSTEM_save_lock");
    VarSetNumber(lock, 1);
    VariableSlot* other = VarGetOrCreate("$SYSTEM_menu_lock");
    VarSetNumber(other, 1);
    EXPECT_EQ(ResetMenuVariables(), 1);
    EXPECT_EQ(menu->number, 0);
    EXPECT_STREQ(menu->text, "");
    EXPECT_EQ(lock->number, 0);
    EXPECT_EQ(other->number, 1);                       // not a menu variable
    EXPECT_EQ(VarFind("$SYSTEM_load_lock"), nullptr);  // only existing ones are touched
    // Left signalled here, unlike the pulse that follows an applied setting.
    EXPECT_TRUE(host::EventIsSet(g_engine.SystemVarsEvent));
}

}  // namespace
}  // namespace hv
