// What the station's window adds to the lines: the count over them, the
// detail under an error or another model, the question before closing while
// loggers are being programmed, and the history of the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/records_command.h"
#include "app/station/history_view.h"
#include "app/station/line_detail.h"
#include "app/station/line_tally.h"
#include "app/station/morvane_dlg.h"
#include "base/file_utils.h"
#include "base/protocol_constants.h"
#include "programming/programming_codes.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/records_secrets.h"
#include "tests/app/app_test_support.h"
#include "tests/support/memory_record_store.h"
#include "tests/support/pdf_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_lines.h"

namespace morvane {
namespace {

using testing::PublishLine;

using testing::ConfigXml;
using testing::HourlyRow;
using testing::IdleWatch;
using testing::InlineDispatcher;
using testing::MemoryRecordStore;
using testing::PdfText;
using testing::RecordingPage;
using testing::ScopedEnv;
using testing::ScriptedDialogs;
using testing::TempFolder;

// TallyLines turns a list of line states into counts and TallyText turns the counts into the
// sentence over the lines. States 0 and -1 add no logger: {4, 4, 2, 0} is four lines but reads "1
// of 3 programmed". A count of zero is left out of the sentence, except the programmed one, which
// stays as "0 of 3".
TEST(LineTally, CountsEachStateAndSaysOnlyWhatIsThere) {
    const struct {
        std::vector<int32_t> states;
        // The separator \xB7 is one byte here, while the text taken from the PDF further down
        // holds it as the two UTF-8 bytes \xC2\xB7. The space after the escape is needed, as a hex
        // escape would swallow a digit that followed it directly.
        const char* text;
    } cases[] = {
        {{}, "No logger connected"},
        {{kSlotSearching, -1}, "No logger connected"},
        {{2, 2, 2, 2, 2, 2, 1, 3}, "6 of 8 programmed \xB7 1 failed \xB7 1 other model"},
        {{4, 4, 2, 0}, "1 of 3 programmed \xB7 2 being programmed"},
        {{2, 2}, "2 of 2 programmed"},
        {{1, 0, 3, 4},
         "0 of 3 programmed \xB7 1 being programmed \xB7 1 failed \xB7 1 other model"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TallyText(TallyLines(c.states)), c.text);
    }
    // Six lines with one in each state: 2, 1, 3 and 4 are counted once each, 0 and -1 not at all,
    // so loggers is 4 and equals the sum of the four other counts.
    LineTally tally = TallyLines({2, 1, 3, 4, 0, -1});
    EXPECT_EQ(tally.loggers, 4);
    EXPECT_EQ(tally.programmed, 1);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.other_model, 1);
    EXPECT_EQ(tally.programming, 1);
}

TEST(LineDetail, SaysWhatHappenedWhereItStoppedAndWhatToDo) {
    FailedAttemptDetail refused{static_cast<int32_t>(0x80020005), "channel limits", 0x0123};
    FailedAttemptDetail no_command{-2, "password", std::nullopt};
    const struct {
        int32_t code;
        const FailedAttemptDetail* attempt;
        std::vector<const char*> parts;
    } cases[] = {
        {static_cast<int32_t>(0x80020005),
         &refused,
         {"The logger refused the command (its status 0x05).",
          "Stopped at: channel limits (command 0123).", "Unplug the logger and plug it in again"}},
        // An attempt that ended with another code does not explain this one.
        {static_cast<int32_t>(0x80080007), &refused, {"did not answer", "another USB port"}},
        {-2,
         &no_command,
         {"password was wrong", "Stopped at: password.", "asked for the password"}},
        {-1, nullptr, {"single use", "Use a new logger."}},
        {-3, nullptr, {"expiry date has passed"}},
        {-213, nullptr, {"configuration cannot be written", "--check-config"}},
        // The range and contradiction faults are profile faults as well.
        {-224, nullptr, {"configuration cannot be written", "--check-config"}},
        {-261, nullptr, {"configuration cannot be written", "--check-config"}},
        {-222, nullptr, {"cannot be read", "beside config.xml"}},
        {13, nullptr, {"may not open the logger", "udev rule"}},
        {0x50000003, nullptr, {"connection to the logger was lost"}},
    };
    for (const auto& c : cases) {
        std::string text = ErrorDetailText(c.code, c.attempt);
        SCOPED_TRACE(text);
        for (const char* part : c.parts) {
            EXPECT_NE(text.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(text.find("kErr"), std::string::npos);
        if (c.attempt != nullptr && c.attempt->code != c.code) {
            EXPECT_EQ(text.find("Stopped at"), std::string::npos);
        }
    }
    EXPECT_EQ(WrongModelDetailText(11, 10),
              "This logger is a KLV21; the selected configuration is for a KLV20. Select a "
              "configuration for KLV21 loggers, or unplug it.");
    EXPECT_NE(WrongModelDetailText(268, 11).find("is a KLV23"), std::string::npos);
}

// Drives a CMorvaneDlg against a recording page and scripted dialogs. IdleWatch is passed as the
// watch, and the tests report line states themselves through SendSlotStatus, then look at the page
// calls right away without waiting.
class StationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, IdleWatch);
        // The dialog is brought up in two steps, first itself and then its page. What both send to
        // the page is dropped afterwards, so that a test sees the calls it caused and can rely on
        // calls[0].
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
        page_.calls.clear();
    }
    // The arguments of the last call of `name`.
    std::vector<std::string> Last(const std::string& name) {
        for (auto it = page_.calls.rbegin(); it != page_.calls.rend(); ++it) {
            if (it->name == name) {
                return it->args;
            }
        }
        return {};
    }

    TempFolder dir_;
    RecordingPage page_;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    // Declared after the page, the dialogs and the dispatcher so that it is destroyed before them,
    // as it was built on all three.
    std::unique_ptr<CMorvaneDlg> dlg_;
};

// A batch as the watch loop reports it, step by step: each line's text, its
// detail and the count above the lines.
TEST_F(StationControllerTest, LinesCarryTheirDetailAndTheCountFollowsEveryChange) {
    ProgrammingAttempt failed;
    failed.slot = 1;
    failed.result = static_cast<int32_t>(0x80020005);
    failed.step = "channel limits";
    failed.command = 0x0123;
    const struct {
        const ProgrammingAttempt* failed;
        int slot;
        int32_t state, serial, code;
        std::string error, detail_part, count;
    } steps[] = {
        {nullptr, 0, 4, 1001, 0, "0", "", "0 of 1 programmed \xB7 1 being programmed"},
        {nullptr, 1, 4, 1002, 30, "30", "", "0 of 2 programmed \xB7 2 being programmed"},
        {&failed, 1, 1, 0, failed.result, "80020005", "Stopped at: channel limits (command 0123).",
         "0 of 2 programmed \xB7 1 being programmed "
         "\xB7 1 failed"},
        // Another model: the code is the logger's model, which the detail names.
        {nullptr, 2, 3, 0, kLoggerTypeKlv21, "11",
         "This logger is a KLV21; the selected configuration is for a KLV20.",
         "0 of 3 programmed \xB7 1 being programmed \xB7 1 failed \xB7 1 other model"},
        {nullptr, 0, 2, 1001, 0, "0", "", "1 of 3 programmed \xB7 1 failed \xB7 1 other model"},
        // The failed logger is unplugged: its line searches, without the old detail.
        {nullptr, 1, 0, 0, 0, "0", "", "1 of 2 programmed \xB7 1 other model"},
        // Another failure on that line, before programming began: no step of the old attempt.
        {nullptr, 1, 1, 0, failed.result, "80020005", "The logger refused the command",
         "1 of 3 programmed \xB7 1 failed \xB7 1 other model"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.count);
        page_.calls.clear();
        PublishLine(dlg_->Context().lines, step.slot, step.state, step.serial, step.code,
                    step.failed);
        std::vector<std::string> item = Last("updateItem");
        ASSERT_EQ(item.size(), 5u);
        EXPECT_EQ(item[0], std::to_string(step.state));
        EXPECT_EQ(item[2], std::to_string(step.slot));
        EXPECT_EQ(item[3], step.error);
        if (step.detail_part.empty()) {
            EXPECT_EQ(item[4], "");
        } else {
            EXPECT_NE(item[4].find(step.detail_part), std::string::npos) << item[4];
        }
        EXPECT_EQ(item[4].find("Stopped at") != std::string::npos,
                  step.detail_part.find("Stopped at") != std::string::npos)
            << "only the attempt that gave the code tells where it stopped";
        EXPECT_EQ(Last("showCount"), std::vector<std::string>{step.count});
    }
    // An unchanged count is not sent again, and an unchanged line not at all.
    page_.calls.clear();
    PublishLine(dlg_->Context().lines, 0, 2, 1001, kProgrammedVerified);
    EXPECT_EQ(page_.Names(), std::vector<std::string>{"updateItem"});
    page_.calls.clear();
    PublishLine(dlg_->Context().lines, 0, 2, 1001, kProgrammedVerified);
    EXPECT_TRUE(page_.calls.empty());
}

TEST_F(StationControllerTest, ClosingAsksOnlyWhileLoggersAreBeingProgrammed) {
    EXPECT_TRUE(dlg_->ConfirmClose());
    EXPECT_TRUE(dialogs_.messages.empty()) << "nothing programmed: no question";

    for (int slot = 0; slot < 3; ++slot) {
        PublishLine(dlg_->Context().lines, slot, kSlotProgramming, 1001 + slot, 10);
    }
    PublishLine(dlg_->Context().lines, 3, kSlotProgrammed, 1004, 0);
    EXPECT_EQ(dlg_->LinesBeingProgrammed(), 3);
    const struct {
        int answer;
        bool stops;
    } answers[] = {{kDialogNo, false}, {kDialogYes, true}};
    for (const auto& a : answers) {
        dialogs_.messages.clear();
        dialogs_.message_buttons.clear();
        dialogs_.answers = {a.answer};
        EXPECT_EQ(dlg_->ConfirmClose(), a.stops);
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0],
                  "3 loggers are being programmed. Stop now? Their programming is cut and they "
                  "are not started.");
        EXPECT_EQ(dialogs_.message_buttons[0], MessageButtons::kYesNo);
    }
    EXPECT_FALSE(dlg_->Context().stop.Requested()) << "asking stops nothing by itself";
    // A line being retried shows its error, yet its attempt is under way: it counts.
    for (int slot = 0; slot < 3; ++slot) {
        PublishLine(dlg_->Context().lines, slot, kSlotProgrammed, 1001 + slot, 0);
    }
    PublishLine(dlg_->Context().lines, 4, kSlotError, 1005, kCodeWrongPassword);
    {
        StationRules::Guard retry = dlg_->Context().rules.StartWorker(4, {});
        dialogs_.messages.clear();
        dialogs_.answers = {kDialogNo};
        EXPECT_FALSE(dlg_->ConfirmClose());
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0], CloseQuestionText(1));
    }
    EXPECT_TRUE(dlg_->ConfirmClose());
    EXPECT_EQ(CloseQuestionText(1),
              "1 logger is being programmed. Stop now? Its programming is cut and it is not "
              "started.");
}

// Adds a record of 250 rows, an hour apart, to the station's window. Row 249 is at 2026-12-11
// 09:00 UTC, so row 0 is at 2026-12-01 00:00 UTC; the row numbers expected in the date filters
// follow from that.
class HistoryTest : public StationControllerTest {
protected:
    void SetUp() override {
        StationControllerTest::SetUp();
        for (int i = 0; i < 250; ++i) {
            store_->Write(HourlyRow(i), error_);
        }
        HistoryServices services;
        // Each open hands over a fresh copy of store_, because the window takes ownership of what
        // it gets. last_store_ keeps a plain pointer to the newest copy for reading its counters,
        // and is valid only as long as the window keeps that store.
        services.open = [this](std::unique_ptr<IRecordStore>& store, std::string& description,
                               std::string&) {
            description = "Records of this station";
            auto copy = std::make_unique<MemoryRecordStore>(*store_);
            last_store_ = copy.get();
            store = std::move(copy);
            return true;
        };
        // An empty export_path_ stands for a cancelled file dialog.
        services.choose_export_file = [this](const std::string&) { return export_path_; };
        dlg_->SetHistoryServices(std::move(services));
    }
    int Count(const std::string& name) {
        int count = 0;
        for (const auto& call : page_.calls) {
            count += call.name == name ? 1 : 0;
        }
        return count;
    }
    // Five fields parted by tabs: serial, profile, result, from date, to date. Empty fields do not
    // filter, so four tabs alone match every row.
    void Filter(const std::string& fields) { page_.values["historyFilter"] = fields; }

    std::unique_ptr<MemoryRecordStore> store_ = std::make_unique<MemoryRecordStore>();
    MemoryRecordStore* last_store_ = nullptr;
    std::string error_;
    int opened_ = 0;
    std::optional<std::string> export_path_;
    // Fixes the local zone, as the shown times and the bounds of the dates depend on it. Being a
    // member, it is set before SetUp builds the window.
    ScopedEnv tz_{"TZ", "Europe/Berlin"};
};

TEST_F(HistoryTest, OpensNewestFirstInLocalTimeAPageAtATime) {
    Filter("\t\t\t\t");
    dlg_->OnTableCellClick("history_open");
    EXPECT_EQ(page_.calls[0].name, "showHistory");
    EXPECT_EQ(page_.calls[0].args, std::vector<std::string>{"1"}) << "export is offered";
    ASSERT_EQ(Count("addHistoryRow"), 100);
    std::vector<std::string> first;
    for (const auto& call : page_.calls) {
        if (call.name == "addHistoryRow") {
            first = call.args;
            break;
        }
    }
    ASSERT_EQ(first.size(), 14u);
    // Row 249: 2026-12-11 09:00 UTC is 10:00 in Berlin.
    EXPECT_EQ(first[0], "2026-12-11 10:00:00 +01:00");
    EXPECT_EQ(first[1], "5249");
    EXPECT_EQ(first[2], "programmed");
    EXPECT_EQ(first[5], "Ann");
    EXPECT_EQ(first[13], "0");
    EXPECT_EQ(
        Last("endHistoryPage"),
        (std::vector<std::string>{"1", "Records of this station: 100 rows shown, more below"}));

    page_.calls.clear();
    dlg_->OnTableCellClick("history_more");
    dlg_->OnTableCellClick("history_more");
    EXPECT_EQ(Count("addHistoryRow"), 150);
    EXPECT_EQ(Last("endHistoryPage"),
              (std::vector<std::string>{"0", "Records of this station: 250 rows, all shown"}));
    EXPECT_EQ(last_store_->pages_read, 3) << "one read of the store per page";
    page_.calls.clear();
    dlg_->OnTableCellClick("history_more");
    EXPECT_EQ(Count("addHistoryRow"), 0) << "nothing more after the last page";

    page_.calls.clear();
    dlg_->OnTableCellClick("history_close");
    EXPECT_EQ(page_.Names(), std::vector<std::string>{"hideHistory"});
    EXPECT_EQ(dlg_->Context().selected_profile.load()->name.bytes, "Fridge")
        << "a history cell never selects a profile";
}

TEST_F(HistoryTest, FiltersBySerialProfileResultAndLocalDates) {
    dlg_->OnTableCellClick("history_open");
    const struct {
        std::string fields;
        int rows;
        std::string note;
    } cases[] = {
        {"5007\t\t\t\t", 1, "1 row, all shown"},
        {"\tCold room\t\t\t", 100, "100 rows shown, more below"},
        {"\tOLD ROO\t\t\t", 100, "100 rows shown, more below"},  // part of it, any case
        {"\tCold rooms\t\t\t", 0, "no row matches"},
        {"\t\tfailed\t\t", 50, "50 rows, all shown"},
        {"\t\tprogrammed\t2026-12-02\t2026-12-02", 19, "19 rows, all shown"},
        // The local day 2026-12-01 starts at 2026-11-30 23:00 UTC.
        {"\t\t\t\t2026-12-01", 23, "23 rows, all shown"},
        {"\tFreezer\tfailed\t2026-12-03\t2026-12-03", 3, "3 rows, all shown"},
        {"99\t\t\t\t", 0, "no row matches"},
        {"12a\t\t\t\t", 0, "The serial number is a number of up to 10 digits: \"12a\""},
        {"\t\t\t2026-13-01\t", 0, "From takes a date YYYY-MM-DD, not \"2026-13-01\""},
        {"\t\t\t\tincomplete", 0,
         "To is not a whole date: type its day, month and year, or pick it in its calendar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        page_.calls.clear();
        Filter(c.fields);
        dlg_->OnTableCellClick("history_apply");
        EXPECT_EQ(Count("clearHistory"), 1);
        EXPECT_EQ(Count("addHistoryRow"), c.rows);
        std::vector<std::string> end = Last("endHistoryPage");
        ASSERT_EQ(end.size(), 2u);
        EXPECT_NE(end[1].find(c.note), std::string::npos) << end[1];
    }
}

TEST_F(HistoryTest, ExportsEveryMatchingRowAsCsvWhereTheOperatorChose) {
    TempFolder out;
    dlg_->OnTableCellClick("history_open");
    Filter("\t\tfailed\t\t");
    dlg_->OnTableCellClick("history_apply");
    export_path_ = out.File("failed.csv");
    dlg_->OnTableCellClick("history_export");
    std::ifstream file(*export_path_);
    std::stringstream text;
    text << file.rdbuf();
    std::string csv = text.str();
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")).find("started,ended,"), 0u);
    size_t lines = 0;
    for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 51u) << "the header and the 50 failed rows, not only the page shown";
    EXPECT_EQ(csv.find(",\"programmed\","), std::string::npos);
    EXPECT_NE(csv.find(",\"the logger refused\","), std::string::npos);
    ASSERT_FALSE(dialogs_.messages.empty());
    EXPECT_EQ(dialogs_.messages.back(), "50 rows were exported to " + *export_path_ + ".");

    // Cancelled: nothing written, nothing said.
    export_path_.reset();
    dialogs_.messages.clear();
    dlg_->OnTableCellClick("history_export");
    EXPECT_TRUE(dialogs_.messages.empty());

    // A folder that cannot take the file: said, and nothing half-written.
    export_path_ = out.File("missing/folder/x.csv");
    dlg_->OnTableCellClick("history_export");
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_NE(dialogs_.messages[0].find("Nothing was exported"), std::string::npos);

    // Never through a link, never over a file that is no export; both are
    // left as they are, and an earlier export is replaced.
    out.Write("bashrc", "the operator's own");
    std::filesystem::create_symlink(out.File("bashrc"), out.File("link.csv"));
    out.Write("config.xml", "<Profiles/>");
    struct Case {
        const char* name;
        const char* said;
    } cases[] = {
        {"link.csv", "link.csv: is a symbolic link; it is not written through"},
        {"config.xml", "config.xml: exists and is not a CSV export of the record"},
        {"failed.csv", "50 rows were exported to "},
    };
    for (const Case& c : cases) {
        dialogs_.messages.clear();
        export_path_ = out.File(c.name);
        dlg_->OnTableCellClick("history_export");
        ASSERT_EQ(dialogs_.messages.size(), 1u) << c.name;
        EXPECT_NE(dialogs_.messages[0].find(c.said), std::string::npos) << dialogs_.messages[0];
    }
    EXPECT_EQ(testing::ReadFileBytes(out.File("bashrc")), "the operator's own");
    EXPECT_EQ(testing::ReadFileBytes(out.File("config.xml")), "<Profiles/>");
}

// The window's history and report read the records server that
// MORVANE_RECORDS_URL names, as --records does, although the variable left
// the environment at start.
TEST(HistorySource, TheServerOfTheVariableIsReadAfterItLeftTheEnvironment) {
    TempFolder data;
    ScopedEnv data_home("XDG_DATA_HOME", data.Path());
    ScopedEnv url("MORVANE_RECORDS_URL",
                  std::string("postgresql://station:pw-1@/records?host=") + data.Path());
    TakeRecordsSecretsFromEnvironment();
    EXPECT_EQ(std::getenv("MORVANE_RECORDS_URL"), nullptr);
    std::unique_ptr<IRecordStore> store;
    std::string description;
    std::string error;
    EXPECT_FALSE(OpenHistoryRecord(store, description, error));
    EXPECT_EQ(error.rfind("postgresql://station:***@/records?host=" + data.Path() + ": ", 0), 0u)
        << error;
    EXPECT_EQ(description, "Records of postgresql://station:***@/records?host=" + data.Path());
}

TEST_F(HistoryTest, ARecordThatCannotBeReadIsSaidInTheHistory) {
    // The whole set of services is replaced, so the export chooser from SetUp is gone as well.
    HistoryServices services;
    services.open = [](std::unique_ptr<IRecordStore>&, std::string&, std::string& error) {
        error = "records.sqlite: file is not a database";
        return false;
    };
    dlg_->SetHistoryServices(std::move(services));
    dlg_->OnTableCellClick("history_open");
    EXPECT_EQ(page_.calls[0].args, std::vector<std::string>{"0"}) << "no export without a dialog";
    EXPECT_EQ(Last("endHistoryPage"),
              (std::vector<std::string>{
                  "0", "The record cannot be read: records.sqlite: file is not a database"}));
    // With no store opened and no chooser set, both clicks must still be harmless and add no row.
    dlg_->OnTableCellClick("history_more");
    dlg_->OnTableCellClick("history_export");
    EXPECT_EQ(Count("addHistoryRow"), 0);
}

// The report from the window: the rows gathered as --report gathers them,
// printed or saved as a PDF where the operator chose.
class WindowReportTest : public StationControllerTest {
protected:
    // Does not call the base SetUp: row 7001 has to be in the record before the window is built,
    // as building it selects the first profile and starts the batch. A second profile is there to
    // switch to.
    void SetUp() override {
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10}, {"Freezer", 10}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        auto earlier = std::chrono::system_clock::now();
        // One millisecond before a time that was itself taken before the window exists, so the row
        // cannot share its start with the batch.
        Write(7001, "Fridge", earlier - std::chrono::milliseconds(1));
        // Selected at start: the batch begins.
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, IdleWatch);
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
        HistoryServices services;
        // A filled fail_ makes the open fail with that text. Otherwise the window gets a copy of
        // store_ as it is at that moment, so rows a test writes between two reports show up in the
        // second.
        services.open = [this](std::unique_ptr<IRecordStore>& store, std::string& description,
                               std::string& error) {
            description = "Records";
            if (!fail_.empty()) {
                error = fail_;
                return false;
            }
            store = std::make_unique<MemoryRecordStore>(store_);
            return true;
        };
        services.choose_report_file = [this](const std::string& suggested) {
            suggested_ = suggested;
            return report_path_;
        };
        services.print_report = [this](const BatchReport& report, std::string&) {
            printed_.push_back(report);
            return true;
        };
        dlg_->SetHistoryServices(std::move(services));
        page_.calls.clear();
    }
    // Writes one row to store_, by default for this station and as a success. Start and end are
    // the same time, and the USB position is spread over 1 to 8 by the serial: 7002 leaves 2 when
    // divided by 8 and goes to position 3.
    void Write(int64_t serial, const std::string& profile,
               std::chrono::system_clock::time_point started, int32_t result = 0,
               const std::string& station = StationName()) {
        ProgrammingRecord row;
        row.started_utc = row.ended_utc = UtcTimeText(started);
        row.serial = serial;
        row.station = station;
        row.model = "KLV20";
        row.profile_name = profile;
        row.result_code = result;
        row.result_text = result == 0 ? "programmed" : "The password is wrong";
        row.usb_position = static_cast<int>(serial % 8) + 1;
        std::string error;
        store_.Write(row, error);
    }
    // The serials of the last printed report, in its order.
    std::vector<std::string> PrintedSerials() {
        std::vector<std::string> serials;
        if (!printed_.empty()) {
            for (const BatchReportRow& row : printed_.back().rows) {
                serials.push_back(row.serial);
            }
        }
        return serials;
    }

    MemoryRecordStore store_;
    std::string fail_;
    std::optional<std::string> report_path_;
    std::string suggested_;
    std::vector<BatchReport> printed_;
};

TEST_F(WindowReportTest, TheBatchHoldsTheLoggersOfThisStationSinceTheProfileWasSelected) {
    auto now = std::chrono::system_clock::now();
    Write(7002, "Fridge", now);
    Write(7003, "Fridge", now, -2);
    // Same profile and time as the rows above, so the station's name alone keeps it out of the
    // batch.
    Write(7004, "Fridge", now, 0, "another-station");  // the records server's rows of others

    TempFolder out;
    report_path_ = out.File("batch.pdf");
    dlg_->OnTableCellClick("report_batch_save");
    EXPECT_EQ(suggested_.rfind("batch-report-", 0), 0u) << suggested_;
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    // Two loggers out of four rows: 7001 started before the batch and 7004 belongs to another
    // station.
    EXPECT_EQ(dialogs_.messages[0],
              "The report (2 loggers \xB7 1 programmed \xB7 1 failed) was "
              "saved to " +
                  *report_path_ + ".");
    std::string text = PdfText(*report_path_);
    for (const char* expected : {"7002", "7003", "Fridge", "The password is wrong",
                                 "Total: 2 loggers \xC2\xB7 1 programmed \xC2\xB7 1 failed"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    for (const char* absent : {"7001", "7004"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    }
    // No partial file may be left beside the finished report.
    EXPECT_FALSE(PathExists(*report_path_ + ".part"));

    // Printing takes the same rows.
    dlg_->OnTableCellClick("report_batch_print");
    EXPECT_EQ(PrintedSerials(), (std::vector<std::string>{"7002", "7003"}));
    EXPECT_EQ(printed_.back().header.profiles.size(), 1u);
    EXPECT_FALSE(printed_.back().header.profiles[0].summary.empty()) << "with its summary";

    // Another profile selected: a new batch, which holds what is programmed from then on.
    auto before = std::chrono::system_clock::now();
    dlg_->OnTableCellClick("config_Freezer");
    auto after = std::chrono::system_clock::now();
    Write(7005, "Fridge", before - std::chrono::milliseconds(1));
    Write(7006, "Freezer", after);
    dlg_->OnTableCellClick("report_batch_print");
    EXPECT_EQ(PrintedSerials(), std::vector<std::string>{"7006"});
    EXPECT_EQ(printed_.back().header.profiles[0].name, "Freezer");
}

TEST_F(WindowReportTest, TheHistorysDatesBoundTheReport) {
    // Drops row 7001 from SetUp, which started today and would appear in the reports that reach up
    // to now.
    store_ = MemoryRecordStore();
    // This fixture sets no time zone. At 10:00 UTC it is 2 March from UTC-10 to UTC+13, so the
    // local date matches the filter on nearly any machine.
    Write(8001, "Fridge",
          std::chrono::system_clock::from_time_t(1583143200));  // 2020-03-02 10:00 UTC
    // Expected in the reports that include today although it comes from another station: unlike
    // the batch, a report by dates is not limited to this one.
    Write(8002, "Fridge", std::chrono::system_clock::now(), 0, "another-station");
    const struct {
        std::string from, to;
        std::vector<std::string> serials;
    } cases[] = {
        {"2020-03-02", "2020-03-02", {"8001"}},
        {"2020-03-03", "2020-03-04", {}},
        // Without From: the To day alone when it is before today, else from today on.
        {"", "2020-03-02", {"8001"}},
        {"", "", {"8002"}},
        {"2020-01-01", "", {"8001", "8002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to);
        // Three tabs leave serial, profile and result empty and put the dates in the fourth and
        // fifth field.
        page_.values["historyFilter"] = "\t\t\t" + c.from + "\t" + c.to;
        printed_.clear();
        dialogs_.messages.clear();
        dlg_->OnTableCellClick("report_dates_print");
        if (c.serials.empty()) {
            EXPECT_TRUE(printed_.empty()) << "no empty report";
            EXPECT_EQ(
                dialogs_.messages,
                std::vector<std::string>{"No report was made: the record holds no logger for it."});
            continue;
        }
        ASSERT_EQ(printed_.size(), 1u);
        EXPECT_EQ(PrintedSerials(), c.serials);
    }
    // Nothing recorded because recording is off: the operator learns why.
    dir_.Write("morvane.ini", "[Records]\nEnabled=0\n");
    page_.values["historyFilter"] = "\t\t\t2020-03-03\t2020-03-04";
    dialogs_.messages.clear();
    dlg_->OnTableCellClick("report_dates_print");
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{"No report was made: the record holds no logger for it. "
                                       "Recording is off in morvane.ini ([Records] Enabled=0)."});
    // A date that is none: said in the history, no report.
    printed_.clear();
    page_.values["historyFilter"] = "\t\t\t2020-13-01\t";
    dlg_->OnTableCellClick("report_dates_print");
    EXPECT_TRUE(printed_.empty());
    EXPECT_EQ(Last("endHistoryPage"),
              (std::vector<std::string>{"0", "From takes a date YYYY-MM-DD, not \"2020-13-01\""}));
}

TEST_F(WindowReportTest, NothingIsSavedHalfAndEveryFailureIsSaid) {
    Write(7002, "Fridge", std::chrono::system_clock::now());
    TempFolder out;
    const struct {
        std::optional<std::string> path;
        std::string fail;
        std::string said;
    } cases[] = {
        {std::nullopt, "", ""},  // the save dialog was cancelled
        {out.File("missing/r.pdf"), "",
         "No report was saved: " + out.File("missing/r.pdf") + ": cannot be written"},
        {out.File("r.pdf"), "records.sqlite: file is not a database",
         "No report was made: the record cannot be read: records.sqlite: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        report_path_ = c.path;
        fail_ = c.fail;
        dialogs_.messages.clear();
        dlg_->OnTableCellClick("report_batch_save");
        if (c.said.empty()) {
            EXPECT_TRUE(dialogs_.messages.empty());
        } else {
            ASSERT_EQ(dialogs_.messages.size(), 1u);
            EXPECT_EQ(dialogs_.messages[0].rfind(c.said, 0), 0u) << dialogs_.messages[0];
        }
        if (c.path) {
            EXPECT_FALSE(PathExists(*c.path));
            EXPECT_FALSE(PathExists(*c.path + ".part"));
        }
    }

    // Never through a link, never over a file that is not a PDF.
    fail_.clear();
    out.Write("victim", "the operator's own");
    std::filesystem::create_symlink(out.File("victim"), out.File("link.pdf"));
    out.Write("config.xml", "<Profiles/>");
    for (const char* name : {"link.pdf", "config.xml"}) {
        report_path_ = out.File(name);
        dialogs_.messages.clear();
        dlg_->OnTableCellClick("report_batch_save");
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].rfind("No report was saved: " + out.File(name) + ": ", 0),
                  0u)
            << dialogs_.messages[0];
    }
    EXPECT_EQ(testing::ReadFileBytes(out.File("victim")), "the operator's own");
    EXPECT_EQ(testing::ReadFileBytes(out.File("config.xml")), "<Profiles/>");
}

// With true as second argument the result is the start of the following local day, which is the
// excluded end of the given one. For 2026-03-29 the two bounds are 23:00 on the 28th and 22:00 on
// the 29th in UTC.
TEST(HistoryTimes, LocalDaysBoundTheDateRange) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    EXPECT_EQ(LocalDateStartUtc("2026-03-29", false), "2026-03-28T23:00:00.000Z");
    EXPECT_EQ(LocalDateStartUtc("2026-03-29", true), "2026-03-29T22:00:00.000Z")
        << "the day the clocks go forward has 23 hours";
    EXPECT_EQ(LocalDateStartUtc("2026-12-31", true), "2026-12-31T23:00:00.000Z");
    EXPECT_EQ(LocalDateStartUtc("2999-12-31", true), "2999-12-31T23:00:00.000Z")
        << "past 2262, where a nanosecond clock ends";
    // Refused are an empty text, a month of one digit, a month or day out of range, anything after
    // the date, and words. The result is then empty rather than a nearby date.
    for (const char* bad : {"", "2026-1-01", "2026-00-10", "2026-01-32", "2026-01-01x", "today"}) {
        EXPECT_EQ(LocalDateStartUtc(bad, false), std::nullopt) << bad;
    }
}

// --since and --until read dates as the operator reads times: local, unless
// --utc or a Z says UTC; a day given to --until counts to its end.
TEST(HistoryTimes, DateOptionsAreLocalUnlessUtcIsSaid) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    const struct {
        std::string text;
        // The bound matters for a plain day: kFrom gives its start, kUntil the start of the next
        // one, so 2026-12-31 in UTC becomes 2027-01-01T00:00. A text with a time is taken as it is
        // under both. Berlin is two hours ahead of UTC in July and one in January.
        DateBound bound;
        bool in_utc;
        std::string utc;
    } cases[] = {
        {"2026-07-01", DateBound::kFrom, false, "2026-06-30T22:00:00.000Z"},
        {"2026-07-01", DateBound::kUntil, false, "2026-07-01T22:00:00.000Z"},
        {"2026-07-01T08:30", DateBound::kFrom, false, "2026-07-01T06:30:00.000Z"},
        {"2026-01-15 08:30:15", DateBound::kUntil, false, "2026-01-15T07:30:15.000Z"},
        {"2026-07-01T08:30Z", DateBound::kFrom, false, "2026-07-01T08:30:00.000Z"},
        {"2026-07-01T08:30", DateBound::kFrom, true, "2026-07-01T08:30:00.000Z"},
        {"2026-07-01", DateBound::kFrom, true, "2026-07-01T00:00:00.000Z"},
        {"2026-12-31", DateBound::kUntil, true, "2027-01-01T00:00:00.000Z"},
        {"2999-01-01", DateBound::kFrom, false, "2998-12-31T23:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string utc;
        std::ostringstream err;
        // The kUntil cases run under the name "--since" as well and still count to the end of the
        // day: the bound is what decides, not the option's name.
        EXPECT_TRUE(ReadDateOption("--since", c.text, c.bound, c.in_utc, utc, err)) << err.str();
        EXPECT_EQ(utc, c.utc);
    }
    std::string utc;
    std::ostringstream err;
    // A refused text returns false and writes one line to err that names the option, the accepted
    // forms and the text as it was typed.
    EXPECT_FALSE(ReadDateOption("--until", "2026-02-30T25:00", DateBound::kUntil, false, utc, err));
    EXPECT_EQ(err.str(),
              "morvane: --until takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (local time; UTC "
              "with a Z at its end), not '2026-02-30T25:00'\n");
}

}  // namespace
}  // namespace morvane
