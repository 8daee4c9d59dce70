// The controller against a recording page and scripted dialogs.
#include "app/station/morvane_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/common/version_text.h"
#include "app/station/queue_dispatcher.h"
#include "app/station/watch_thread.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "programming/programming_codes.h"
#include "sim/simulation_plan.h"
#include "tests/app/app_test_support.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigXml;
using testing::IdleWatch;
using testing::InlineDispatcher;
using testing::ProfileXml;
using testing::RecordingPage;
using testing::ScriptedDialogs;
using testing::TempFolder;

// Drives the controller through its public entry points and checks what it sends to a recording
// page and which dialogs it raises. The fixture writes a configuration file, starts the controller
// on it and runs the dispatcher inline, so the results of a call can be checked as soon as it
// returns. The rule tests need no controller and run tables of inputs through plain functions. The
// thread tests use a queueing dispatcher instead: the test thread acts as the UI thread, and a
// status sent by the watch thread gets through only when the test calls RunPending.
class ControllerTest : public ::testing::Test {
protected:
    // Scripted answers must be set before this call, because the startup prompt has already been
    // answered when it returns. Any config_file in the passed settings is overwritten with the one
    // in the temporary folder.
    void Start(const std::vector<ProfileXml>& profiles, ControllerSettings settings = {}) {
        dir_.Write("config.xml", ConfigXml(profiles));
        settings.config_file = dir_.File("config.xml");
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, IdleWatch);
        dlg_->SetEndDialog([this] { ++ended_; });
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
    }
    const Profile* Selected() { return dlg_->Context().selected_profile.load(); }

    // Members are destroyed in reverse order, so dlg_ goes before the dispatcher, dialogs and page
    // it was built with. Keep it declared after them.
    TempFolder dir_;
    RecordingPage page_;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    std::unique_ptr<CMorvaneDlg> dlg_;
    int ended_ = 0;
};

TEST_F(ControllerTest, StartupWithOneProfileAsksOnceThenListsSelectsAndSummarises) {
    const Profile* selected_during_prompt = reinterpret_cast<const Profile*>(1);
    dialogs_.on_prompt = [&] { selected_during_prompt = Selected(); };
    dialogs_.prompt_answer = "Eve";
    Start({{"Fridge", 10, "cold room", "Warehouse"}});

    ASSERT_EQ(dialogs_.prompts.size(), 1u);
    EXPECT_EQ(dialogs_.prompts[0].text, "Warehouse");
    EXPECT_EQ(dialogs_.prompts[0].label, "");
    EXPECT_FALSE(dialogs_.prompts[0].masked);
    EXPECT_EQ(selected_during_prompt, nullptr)
        << "nothing may be programmed while the prompt is open";

    ASSERT_EQ(page_.Names(), (std::vector<std::string>{"addConfiguration", "selectConfiguration",
                                                       "showConfiguration", "changeBackground"}));
    EXPECT_EQ(page_.calls[0].args, (std::vector<std::string>{"Fridge", "cold room", "(KLV20)"}));
    EXPECT_EQ(page_.calls[1].args, (std::vector<std::string>{"config_Fridge"}));
    EXPECT_NE(page_.calls[2].args[0].find("Eve"), std::string::npos)
        << "the summary shows the name typed at the prompt";
    EXPECT_EQ(page_.calls[3].args, (std::vector<std::string>{"NoProbe"}));
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->name.bytes, "Fridge");
    EXPECT_EQ(Selected()->programmed_by.bytes, "Eve");
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(ControllerTest, StartupWithSeveralProfilesListsAllInFileOrderWithModelTags) {
    dialogs_.prompt_answer = "Eve";
    Start(
        {{"A", 10, "ra", "pa"}, {"B", 11, "rb", "pb"}, {"C", 12, "rc", "pc"}, {"D", 13, "", "pd"}});

    std::vector<std::vector<std::string>> added;
    for (const auto& call : page_.calls) {
        if (call.name == "addConfiguration") {
            added.push_back(call.args);
        }
    }
    EXPECT_EQ(added, (std::vector<std::vector<std::string>>{{"A", "ra", "(KLV20)"},
                                                            {"B", "rb", "(KLV21)"},
                                                            {"C", "rc", "(KLV23)"},
                                                            {"D", "", ""}}));
    EXPECT_EQ(page_.calls[4].name, "selectConfiguration");
    EXPECT_EQ(page_.calls[4].args[0], "config_A");
    EXPECT_EQ(page_.calls.size(), 7u);
    EXPECT_EQ(Selected(), dlg_->Context().Profiles()[0].get());
    // Only the first profile takes the prompt's answer.
    EXPECT_EQ(dlg_->Context().Profiles()[0]->programmed_by.bytes, "Eve");
    EXPECT_EQ(dlg_->Context().Profiles()[1]->programmed_by.bytes, "pb");
    // Who is at the station, whatever profile is selected later.
    EXPECT_EQ(dlg_->Context().CurrentOperator().name.bytes, "Eve");
}

TEST_F(ControllerTest, CancelledPromptKeepsTheFilesName) {
    Start({{"A", 10, "", "From file"}, {"B", 10, "", "Other"}});
    ASSERT_EQ(dialogs_.prompts.size(), 1u);
    EXPECT_EQ(dlg_->Context().Profiles()[0]->programmed_by.bytes, "From file");
    EXPECT_EQ(dlg_->Context().Profiles()[1]->programmed_by.bytes, "Other");
    EXPECT_EQ(dlg_->Context().CurrentOperator().name.bytes, "") << "nobody gave a name";
    EXPECT_EQ(page_.calls.size(), 5u);
}

TEST_F(ControllerTest, NoProfilesShowsMessage122AndEndsWithoutTouchingThePage) {
    // The message says why: the file's name and the reason.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(), "config.xml: Error document empty."},
        {std::string("<KLV20MorvaneProfile/>"), "config.xml: no list of configurations"},
    };
    // Start() is not used here because each round needs raw file content and a controller of its
    // own. The fixture's page, dialogs, dispatcher and counter are shared by the rounds, so they
    // are reset first.
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content);
        page_.calls.clear();
        dialogs_ = ScriptedDialogs();
        // The dispatcher outlives each round's controller, so a shutdown recorded in one round
        // must not carry over into the next.
        dispatcher_.shut_down = false;
        ended_ = 0;
        dir_.Write("config.xml", content);
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        CMorvaneDlg dlg(page_, dialogs_, dispatcher_, settings, IdleWatch);
        dlg.SetEndDialog([this] { ++ended_; });
        dlg.OnInitDialog();
        dlg.OnDocumentComplete();
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        // rfind with start position 0 can match only at index 0, so this is a "starts with" test.
        // The reason after the blank line is checked separately.
        EXPECT_EQ(dialogs_.messages[0].rfind("No valid configurations found\n\n", 0), 0u);
        EXPECT_NE(dialogs_.messages[0].find(reason), std::string::npos) << dialogs_.messages[0];
        EXPECT_EQ(dialogs_.message_buttons[0], MessageButtons::kOk);
        EXPECT_TRUE(dialogs_.prompts.empty());
        EXPECT_TRUE(page_.calls.empty());
        // Exactly one end request, although both OnInitDialog and OnDocumentComplete have run.
        EXPECT_EQ(ended_, 1);
        EXPECT_TRUE(dlg.EndedEarly());
        EXPECT_EQ(dlg.Context().selected_profile.load(), nullptr);
    }
}

TEST_F(ControllerTest, ClicksSelectByNameAfterTheFirstUnderscoreAndAskBeforeReprogramming) {
    Start({{"Dup", 10}, {"Cold_Room_2", 11}, {"Dup", 12}});
    const auto& profiles = dlg_->Context().Profiles();

    struct Case {
        const char* id;
        const Profile* selected;  // nullptr: the click changes nothing
    } cases[] = {
        {"configCold", nullptr},     // no "_"
        {"", nullptr},               // a cell without id
        {"config_Nobody", nullptr},  // no such profile
        {"config_Cold_Room_2", profiles[1].get()},
        {"config_Dup", profiles[0].get()},  // duplicates: always the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        page_.calls.clear();
        dialogs_.messages.clear();
        const Profile* before = Selected();
        dialogs_.answers = {kDialogNo};
        dlg_->OnTableCellClick(c.id);
        if (c.selected == nullptr) {
            EXPECT_TRUE(page_.calls.empty());
            EXPECT_TRUE(dialogs_.messages.empty());
            EXPECT_EQ(Selected(), before);
            continue;
        }
        EXPECT_EQ(Selected(), c.selected);
        ASSERT_EQ(page_.Names(),
                  (std::vector<std::string>{"selectConfiguration", "showConfiguration"}));
        EXPECT_EQ(page_.calls[0].args[0], c.id);
        EXPECT_EQ(dialogs_.messages, (std::vector<std::string>{LoadString(kStrReprogramQuestion)}));
        EXPECT_EQ(dialogs_.message_buttons[0], MessageButtons::kYesNoCancel);
    }
}

TEST_F(ControllerTest, OnlyYesRaisesTheReprogramRequest) {
    Start({{"A", 10}, {"B", 10}});
    // The first click moves the selection from A to B; the later two hit B while it is already
    // selected and must still ask the question. Yes comes last, so a request raised by it cannot
    // be mistaken for the result of No or Cancel.
    for (int answer : {kDialogNo, kDialogCancel, kDialogYes}) {
        SCOPED_TRACE(answer);
        dialogs_.answers = {answer};
        dlg_->OnTableCellClick("config_B");  // also when B is already selected
        // The request reaches the loggers plugged in when the loop takes it.
        StationRules& rules = dlg_->Context().rules;
        rules.TakeReprogramRequest(std::bitset<kStationLines>().set(0));
        EXPECT_EQ(rules.ReprogramPending(0), answer == kDialogYes);
        rules.TakeReprogram(0);
    }
}

// Each failure text is told once, however many calls fail with it (a page
// whose web process ended fails them all).
TEST_F(ControllerTest, ScriptFailuresAreShownOnceWithTheirLiteralTextsAndStartUpGoesOn) {
    struct Case {
        ScriptStatus status;
        const char* text;
    } cases[] = {{ScriptStatus::kNoScript, "Cannot get script"},
                 {ScriptStatus::kNoFunction, "Cannot find javascript function"},
                 {ScriptStatus::kCallFailed, "Cannot invoke javascript function"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingPage page;
        InlineDispatcher dispatcher;
        page.failing_function = "addConfiguration";
        page.failure = c.status;
        ScriptedDialogs dialogs;
        dir_.Write("config.xml", ConfigXml({{"A", 10}, {"B", 10}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        CMorvaneDlg dlg(page, dialogs, dispatcher, settings, IdleWatch);
        dlg.OnDocumentComplete();
        EXPECT_EQ(dialogs.messages, (std::vector<std::string>{c.text}));
        EXPECT_EQ(page.calls.back().name, "changeBackground");
        EXPECT_FALSE(dlg.CallScript("addConfiguration", {}));
        page.failing_function = "selectConfiguration";
        dlg.OnScriptFailed(c.status);  // a posted call's failure, found later
        EXPECT_FALSE(dlg.CallScript("selectConfiguration", {"config_A"}));
        EXPECT_EQ(dialogs.messages.size(), 1u);
        // Loaded again, the page may fail anew: told again, once.
        dlg.OnPageReloaded();
        EXPECT_FALSE(dlg.CallScript("selectConfiguration", {"config_A"}));
        EXPECT_EQ(dialogs.messages, (std::vector<std::string>{c.text, c.text, kPageReloadedText}));
    }
}

TEST_F(ControllerTest, AboutCommandShowsTheOverlayEveryTime) {
    Start({{"A", 10}});
    page_.calls.clear();
    // The low four bits of a system command do not count: 0x1F masked with 0xFFF0 is 0x10, which
    // is 16, the About command. 32 is 0x20 and stays a different command. The result tells whether
    // the command was handled here.
    EXPECT_TRUE(dlg_->OnSysCommand(16));
    EXPECT_TRUE(dlg_->OnSysCommand(16));
    EXPECT_TRUE(dlg_->OnSysCommand(0x1F));
    EXPECT_FALSE(dlg_->OnSysCommand(0xF060));  // close: default handling
    EXPECT_FALSE(dlg_->OnSysCommand(32));
    ASSERT_EQ(page_.calls.size(), 3u);
    for (const auto& call : page_.calls) {
        EXPECT_EQ(call.name, "showAbout");
        EXPECT_EQ(
            call.args,
            (std::vector<std::string>{"<img class='vcenter' src='res://morvane.exe/JPEG/141'/>"}));
    }
}

TEST_F(ControllerTest, InitialProfileByName) {
    ControllerSettings settings;
    settings.initial_profile = "B";
    dialogs_.prompt_answer = "Eve";
    Start({{"A", 10, "", "pa"}, {"B", 12, "", "pb"}}, settings);
    EXPECT_EQ(Selected()->name.bytes, "B");
    EXPECT_EQ(dialogs_.prompts[0].text, "pb");
    EXPECT_EQ(dlg_->Context().Profiles()[1]->programmed_by.bytes, "Eve");
    EXPECT_EQ(page_.calls[2].args[0], "config_B");
    EXPECT_EQ(page_.calls.back().args[0], "KLV23");
}

// Type 12 gives KLV23 whatever the probe fields hold. For types 10 and 11 the sensor number counts
// only when external_sensor is set: 162 gives SKB15 with it and NoProbe without. An external
// sensor number with no picture, such as 170, also falls back to NoProbe.
TEST(ControllerRules, BackgroundFollowsModelAndProbe) {
    struct Case {
        int32_t type;
        bool external;
        uint8_t sensor;
        const char* background;
    } cases[] = {
        {10, false, 162, "NoProbe"}, {10, true, 162, "SKB15"},   {11, true, 160, "SKA10"},
        {11, true, 161, "SKA10"},    {10, true, 163, "SKB21"},   {10, true, 164, "SKD40"},
        {11, true, 165, "SKD40"},    {10, true, 170, "NoProbe"}, {12, false, 0, "KLV23"},
        {12, true, 162, "KLV23"},
    };
    for (const auto& c : cases) {
        Profile profile;
        profile.logger_type = c.type;
        profile.external_sensor = c.external;
        profile.sensor_type = c.sensor;
        // The cast to int makes the sensor number print as digits; a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(ChooseBackground(profile), c.background)
            << c.type << " " << c.external << " " << int(c.sensor);
    }
}

TEST(ControllerRules, VersionText) {
    struct Case {
        int major, minor, a, b;
        const char* text;
    } cases[] = {{1, 4, 2, 0, "V1.4.2"}, {1, 4, 2, 7, "V1.4.2.7"}, {1, 4, 0, 3, "V1.4.0.3"},
                 {1, 4, 0, 0, "V1.4"},   {0, 0, 0, 0, "V0.0"},     {12, 345, 6, 0, "V12.345.6"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MakeVersionText(c.major, c.minor, c.a, c.b), c.text);
    }
    EXPECT_EQ(MakeWindowTitle().rfind("morvane V", 0), 0u);
}

TEST(ControllerRules, StatusCodeTexts) {
    EXPECT_EQ(ProgrammingCodeText(-1), LoadString(kStrAlreadyProgrammed));
    EXPECT_EQ(ProgrammingCodeText(-2), "The password is wrong");
    EXPECT_EQ(ProgrammingCodeText(-3), LoadString(kStrExpired));
    EXPECT_EQ(ProgrammingCodeText(0), "0");
    // Codes without a text of their own appear as lowercase hexadecimal without a prefix. The cast
    // is needed because 0x80080002 does not fit a positive int32_t.
    EXPECT_EQ(ProgrammingCodeText(static_cast<int32_t>(0x80080002)), "80080002");
    EXPECT_EQ(ProgrammingCodeText(0x5000000A), "5000000a");
    // The value next to the known codes has no text, so its 32-bit two's complement pattern is
    // shown.
    EXPECT_EQ(ProgrammingCodeText(-4), "fffffffc");
}

TEST_F(ControllerTest, SlotStatusBecomesUpdateItem) {
    Start({{"A", 10}});
    page_.calls.clear();
    // Serial numbers are unsigned: 2^31 and more never show as negative.
    LineState programmed;
    programmed.state = kSlotProgrammed;
    programmed.serial = 3000000000u;
    LineState refused;
    refused.state = kSlotError;
    refused.failure = LineFailure::Code(-2);
    LineState silent;
    silent.state = kSlotError;
    silent.serial = 7;
    silent.failure = LineFailure::Code(static_cast<int32_t>(0x80080002));
    LineBoard& board = dlg_->Context().lines;
    board.Publish(2, programmed);
    board.Publish(0, refused);
    board.Publish(1, silent);
    // Each line with its detail (empty unless it explains an error), then the count.
    std::vector<std::vector<std::string>> items;
    for (const auto& call : page_.calls) {
        if (call.name == "updateItem") {
            ASSERT_EQ(call.args.size(), 5u);
            items.push_back({call.args.begin(), call.args.begin() + 4});
        }
    }
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (std::vector<std::string>{"2", "3000000000", "2", "0"}));
    EXPECT_EQ(items[1], (std::vector<std::string>{"1", "0", "0", "The password is wrong"}));
    EXPECT_EQ(items[2], (std::vector<std::string>{"1", "7", "1", "80080002"}));
    EXPECT_EQ(page_.calls[0].args[4], "");
    EXPECT_NE(page_.calls[2].args[4].find("password"), std::string::npos);
    EXPECT_EQ(page_.calls.back().name, "showCount");
    EXPECT_EQ(page_.calls.back().args[0], "1 of 3 programmed \xB7 2 failed");
}

// The watch thread on a real dispatcher: publishing a line never waits for
// the UI thread, a question does until shutdown releases it, and shutdown
// neither deadlocks nor frees profiles the thread still reads.
TEST(ControllerThreads, ShutdownReleasesAWatchThreadWaitingForTheUiThenFreesProfiles) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"A", 10}}));
    RecordingPage page;
    ScriptedDialogs dialogs;
    QueueDispatcher dispatcher([] {});
    std::promise<void> sending;
    std::atomic<int> dialog_result{0};
    std::atomic<bool> profile_valid_after_stop{false};
    ControllerSettings settings;
    settings.config_file = dir.File("config.xml");
    auto watch = [&](WatchContext& context) {
        while (context.selected_profile.load() == nullptr) {
            if (context.stop.WaitFor(1)) {
                return 0;
            }
        }
        // The UI thread never runs RunPending: the line is left on the board
        // at once, the question waits until shutdown releases it.
        LineState searching;
        context.lines.Publish(0, searching);
        sending.set_value();
        dialog_result =
            context.owner->Dialogs().MessageBox("question", MessageButtons::kYesNoCancel);
        context.stop.WaitFor(3600 * 1000);
        profile_valid_after_stop = context.selected_profile.load()->name.bytes == "A";
        return 0;
    };
    auto dlg = std::make_unique<CMorvaneDlg>(page, dialogs, dispatcher, settings, watch);
    dlg->OnInitDialog();
    dlg->OnDocumentComplete();
    ASSERT_EQ(sending.get_future().wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);

    auto start = std::chrono::steady_clock::now();
    dlg->OnDestroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(dialog_result, kDialogCancel);
    EXPECT_TRUE(profile_valid_after_stop);
    EXPECT_TRUE(dlg->Context().Profiles().empty());
    EXPECT_TRUE(dialogs.messages.empty()) << "no dialog after shutdown began";
}

TEST(ControllerThreads, StatusFromTheWatchThreadRunsOnTheUiThread) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"A", 10}}));
    RecordingPage page;
    ScriptedDialogs dialogs;
    QueueDispatcher dispatcher([] {});
    ControllerSettings settings;
    settings.config_file = dir.File("config.xml");
    std::atomic<bool> sent{false};
    auto watch = [&](WatchContext& context) {
        while (!context.stop.WaitFor(1)) {
            if (context.selected_profile.load() != nullptr && !sent) {
                LineState programmed;
                programmed.state = kSlotProgrammed;
                programmed.serial = 4711;
                context.lines.Publish(0, programmed);
                sent = true;
            }
        }
        return 0;
    };
    CMorvaneDlg dlg(page, dialogs, dispatcher, settings, watch);
    dlg.OnInitDialog();
    dlg.OnDocumentComplete();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    auto shown = [&] { return !page.calls.empty() && page.calls.back().name == "showCount"; };
    while (!shown() && std::chrono::steady_clock::now() < deadline) {
        dispatcher.RunPending();
        std::this_thread::sleep_for(1ms);
    }
    dlg.OnDestroy();
    ASSERT_TRUE(sent);
    ASSERT_GE(page.calls.size(), 2u);
    const testing::PageCall& item = page.calls[page.calls.size() - 2];
    EXPECT_EQ(item.name, "updateItem");
    EXPECT_EQ(item.args, (std::vector<std::string>{"2", "4711", "0", "0", ""}));
    EXPECT_EQ(page.calls.back().name, "showCount");
}

// The whole station across its threads (also under ThreadSanitizer): the
// watch thread and its workers on simulated loggers, their status lines and
// the password prompt through the dispatcher on the UI thread. The operator
// cancels the prompt: that logger is not asked again while plugged in and its
// line says why; the other logger's line goes on meanwhile.
TEST(ControllerThreads, CancelledPasswordStaysAnErrorWhileTheOtherLoggerIsProgrammed) {
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"A", 10}}));
    RecordingPage page;
    ScriptedDialogs dialogs;  // the prompt cancelled
    QueueDispatcher dispatcher([] {});
    ControllerSettings settings;
    settings.config_file = dir.File("config.xml");
    WatchThreadOptions options;
    SimulationPlan plan;
    std::string error;
    dir.Write("plan.json", R"([{"password": "secret"}, {}])");
    ASSERT_TRUE(ParseSimulationPlan(dir.File("plan.json"), plan, error)) << error;
    options.simulate = plan;
    options.working_directory = dir.Path();
    CMorvaneDlg dlg(page, dialogs, dispatcher, settings, MakeWatchThread(options));
    dlg.OnInitDialog();
    dlg.OnDocumentComplete();
    std::map<std::string, std::string> details;
    auto last_line = [&](const std::string& slot) {
        std::vector<std::string> last;
        for (const auto& call : page.calls) {
            if (call.name == "updateItem" && call.args[2] == slot) {
                last = call.args;
            }
        }
        details[slot] = last.size() > 4 ? last[4] : "";
        last.resize(std::min<size_t>(last.size(), 4));  // the line without its detail
        return last;
    };
    // The line names its logger (the first of the simulation plan's serials).
    const std::vector<std::string> refused = {"1", "1001", "0", "The password is wrong"};
    auto run_until = [&](const std::function<bool()>& done, std::chrono::milliseconds most) {
        auto deadline = std::chrono::steady_clock::now() + most;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            dispatcher.RunPending();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    EXPECT_TRUE(run_until(
        [&] {
            return last_line("0") == refused && !last_line("1").empty() && last_line("1")[0] == "2";
        },
        10s));
    // Some cycles more: the prompt does not come back.
    run_until([] { return false; }, 500ms);
    dlg.OnDestroy();
    EXPECT_EQ(last_line("0"), refused);
    EXPECT_NE(details["0"].find("to be asked for the password again"), std::string::npos)
        << details["0"];
    std::vector<std::string> passwords;  // the labels of the password prompts
    for (const PromptRequest& prompt : dialogs.prompts) {
        if (prompt.masked) {
            passwords.push_back(prompt.label);
        }
    }
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_EQ(passwords[0].rfind("USB position 1: ", 0), 0u) << passwords[0];
}

}  // namespace
}  // namespace morvane
