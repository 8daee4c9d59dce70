// Signing the history's report in the real engine: "Sign ..." with the
// meaning chosen beside it, the signer signing in again (a wrong password,
// Cancel, the right one), two signatures shown as two blocks in the saved
// report, and a row changed afterwards found by --verify-records, which
// names the signature. The record is a real SQLite file with sealed rows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

#include "app/station/morvane_dlg.h"
#include "app/window/web_page_host.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/sqlite_record_store.h"
#include "tests/app/app_test_support.h"
#include "tests/app/program_run.h"
#include "tests/support/fake_accounts.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"
#include "tests/support/pdf_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sqlite_exec.h"

namespace morvane {
namespace {

using testing::ConfigXml;
using testing::FakeAccounts;
using testing::IdleWatch;
using testing::InlineDispatcher;
using testing::IterateUntil;
using testing::PdfText;
using testing::ScriptedDialogs;
using testing::SqliteExec;
using testing::TempFolder;

class Events : public IPageEvents {
public:
    void OnDocumentComplete() override { ++completed; }
    void OnTableCellClick(const std::string& id) override {
        if (dlg != nullptr) {
            dlg->OnTableCellClick(id);
        }
    }
    bool OnSysCommand(unsigned) override { return false; }
    int completed = 0;
    CMorvaneDlg* dlg = nullptr;
};

class ReportSigningTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10, "", "", true, 162}}));
        std::filesystem::create_directories(dir_.File("data"));
        records_ = dir_.File("data/morvane/records.sqlite");
        page_ = std::make_unique<WebPageHost>();
        page_->SetEvents(&events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 894, 701);
        gtk_container_add(GTK_CONTAINER(window_), page_->Widget());
        gtk_widget_show_all(window_);
        page_->Load();
        ASSERT_TRUE(IterateUntil([&] { return events_.completed == 1; }));
    }
    void TearDown() override {
        dlg_.reset();
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
        page_.reset();
    }

    // Sealed rows of loggers programmed now, as the station writes them.
    void Program(int64_t first_serial, int count) {
        std::string error;
        std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(records_, true, error);
        ASSERT_TRUE(store) << error;
        for (int i = 0; i < count; ++i) {
            ProgrammingRecord row;
            row.attempt_id = NewAttemptId();
            row.started_utc = row.ended_utc = UtcTimeText(std::chrono::system_clock::now());
            row.station = "line-1";
            row.model = "KLV21";
            row.serial = first_serial + i;
            row.usb_position = i + 1;
            row.profile_name = "Fridge";
            row.profile_sha256 = std::string(64, 'b');
            row.result_code = 0;
            row.result_text = "programmed";
            row.operator_name = "Ann Example";
            row.operator_login = "ann";
            row.verified = "yes";
            ASSERT_TRUE(store->Write(row, error) && store->Seal(row.attempt_id, error)) << error;
        }
    }

    void StartController(bool accounts) {
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        settings.settings_folder = dir_.Path();
        if (accounts) {
            settings.sign_in.mode = SignInMode::kAccount;
            settings.sign_in.records_path = records_;
            accounts_.accounts["bob"].full_name = "Bob Berger";  // a block on one line
            settings.accounts = &accounts_;
            // The station's own sign-in, before the window is used.
            dialogs_.prompt_answers = {"ann", "ann-pw"};
        }
        dlg_ = std::make_unique<CMorvaneDlg>(*page_, dialogs_, dispatcher_, settings, IdleWatch);
        events_.dlg = dlg_.get();
        HistoryServices services;
        const std::string records = records_;
        services.open = [records](std::unique_ptr<IRecordStore>& store, std::string& description,
                                  std::string& error) {
            description = "this station's record";
            store = SqliteRecordStore::Open(records, false, error);
            return store != nullptr;
        };
        services.open_signing_record = [records](std::string& error) {
            return std::unique_ptr<IRecordStore>(SqliteRecordStore::Open(records, false, error));
        };
        services.choose_report_file = [this](const std::string&) {
            return std::optional<std::string>(dir_.File("report.pdf"));
        };
        dlg_->SetHistoryServices(std::move(services));
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
        Js("$('history_open').click(); ''");
        ASSERT_TRUE(IterateUntil([&] { return Js("$('historyNote').textContent") != ""; }));
    }

    std::string Js(const std::string& script) {
        auto value = testing::RunPageScript(*page_, script);
        EXPECT_TRUE(value.has_value()) << script;
        return value.value_or("<threw>");
    }

    // Clicks "Sign ..." with `meaning` chosen and waits until the prompts
    // given have all been taken and the outcome is told (or, after Cancel,
    // nothing more is asked).
    void Sign(const std::string& meaning, std::deque<std::optional<std::string>> answers) {
        const size_t told = dialogs_.messages.size();
        const bool cancelled = !answers.back().has_value();
        dialogs_.prompt_answers = std::move(answers);
        Js("$('historyMeaning').value = '" + meaning + "'; $('report_dates_sign').click(); ''");
        ASSERT_TRUE(IterateUntil([&] {
            return dialogs_.prompt_answers.empty() &&
                   (cancelled || (!dialogs_.messages.empty() &&
                                  dialogs_.messages.back().rfind("Signed", 0) == 0));
        })) << (dialogs_.messages.size() > told ? dialogs_.messages.back() : "nothing told");
    }

    // The signatures the record holds.
    std::vector<RecordEvent> Signatures() {
        std::string error;
        std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(records_, false, error);
        std::vector<RecordEvent> events;
        EventQuery query;
        query.kind = kEventReportSigned;
        EXPECT_TRUE(store && store->ReadEvents(query, events, error)) << error;
        return events;
    }

    std::string SaveReport() {
        const size_t told = dialogs_.messages.size();
        Js("$('report_dates_save').click(); ''");
        EXPECT_TRUE(IterateUntil([&] { return dialogs_.messages.size() > told; }));
        return PdfText(dir_.File("report.pdf"));
    }

    TempFolder dir_;
    std::string records_;
    Events events_;
    std::unique_ptr<WebPageHost> page_;
    GtkWidget* window_ = nullptr;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    FakeAccounts accounts_;
    std::unique_ptr<CMorvaneDlg> dlg_;
};

TEST_F(ReportSigningTest, TheSignerSignsInAgainAndTwoSignaturesShowAsTwoBlocks) {
    // The time of signing is local, with its offset (January: CET, +01:00).
    testing::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    Program(5100, 3);
    StartController(true);
    EXPECT_NE(Js("getComputedStyle($('report_dates_sign')).display"), "none");
    EXPECT_EQ(Js("Array.from($('historyMeaning').options).map(o => o.value).join()"),
              "Reviewed,Approved,Responsible");

    // A wrong password is told and asked again; Cancel then records nothing.
    Sign("Reviewed", {"ann", "wrong-pw", std::nullopt});
    EXPECT_EQ(dialogs_.messages.back(), "Not signed in: wrong account name or password.");
    EXPECT_EQ(dialogs_.prompts.back().label, kAccountLabel);
    EXPECT_TRUE(Signatures().empty());

    // Signed in again although signed in already, as the account checked.
    const size_t prompts = dialogs_.prompts.size();
    Sign("Reviewed", {"ann", "ann-pw"});
    EXPECT_EQ(dialogs_.prompts.size(), prompts + 2);
    EXPECT_TRUE(dialogs_.prompts[prompts + 1].masked) << "the password is not shown";
    EXPECT_EQ(dialogs_.messages.back().rfind("Signed 3 rows. Electronically signed by Ann Example "
                                             "(ann) on ",
                                             0),
              0u)
        << dialogs_.messages.back();
    Sign("Approved", {"bob", "bob-pw"});

    std::vector<RecordEvent> signatures = Signatures();
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[0].login, "ann");
    EXPECT_EQ(signatures[0].full_name, "Ann Example");
    EXPECT_EQ(FieldOf(signatures[0], "meaning"), "Reviewed");
    EXPECT_EQ(FieldOf(signatures[0], "rows"), "3");
    EXPECT_EQ(FieldOf(signatures[0], "bound"), "3 line-1");
    EXPECT_FALSE(FieldOf(signatures[0], "until").empty()) << "the open end closed at signing";
    EXPECT_TRUE(std::regex_match(FieldOf(signatures[0], "signed_local"),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+01:00)")))
        << FieldOf(signatures[0], "signed_local");
    EXPECT_EQ(FieldOf(signatures[0], "rows_sha256"), FieldOf(signatures[1], "rows_sha256"));

    const std::string report = SaveReport();
    const std::string ann = "Electronically signed by Ann Example (ann) on " +
                            FieldOf(signatures[0], "signed_local") + ". Meaning: Reviewed.";
    const std::string bob = "Electronically signed by Bob Berger (bob) on " +
                            FieldOf(signatures[1], "signed_local") + ". Meaning: Approved.";
    EXPECT_NE(report.find(ann), std::string::npos) << report;
    EXPECT_NE(report.find(bob), std::string::npos) << report;
    EXPECT_LT(report.find(ann), report.find(bob)) << "oldest first";

    // A logger programmed later is not among the rows signed: the report of
    // today now covers other rows and shows neither signature.
    Program(5200, 1);
    EXPECT_EQ(SaveReport().find("Electronically signed"), std::string::npos);
    testing::ProgramRun verify = testing::RunProgram(dir_.Path(), {"--verify-records"});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("2 signatures of reports: their rows are unchanged"),
              std::string::npos)
        << verify.output;

    // A signed row changed behind the record's back is found and the
    // signatures over it are named.
    ASSERT_EQ(SqliteExec(records_,
                         "DROP TRIGGER programming_record_sealed_update;"
                         "UPDATE programming_record SET result_text = 'failed', result_code = 5 "
                         "WHERE serial = 5101"),
              "");
    verify = testing::RunProgram(dir_.Path(), {"--verify-records"});
    EXPECT_EQ(verify.status, 1) << verify.output;
    for (const RecordEvent& event : signatures) {
        SCOPED_TRACE(event.login);
        const std::string named = "the signature of " + event.full_name + " (" + event.login +
                                  ") on " + FieldOf(event, "signed_local") + ", meaning " +
                                  FieldOf(event, "meaning") + ": its rows were changed";
        EXPECT_NE(verify.output.find(named), std::string::npos) << verify.output;
    }
}

TEST_F(ReportSigningTest, WithTypedNamesThereIsNoSignButton) {
    Program(5100, 1);
    StartController(false);
    EXPECT_EQ(Js("getComputedStyle($('report_dates_sign')).display"), "none");
    EXPECT_EQ(Js("getComputedStyle($('historySigning')).display"), "none");
}

}  // namespace
}  // namespace morvane
