// Signing in with accounts in the controller, against simulated accounts and
// a clock the test moves: who is at the station, what the logger's
// "Programmed by" gets, the sign-ins, sign-outs and failures the record
// notes, the wait after three, Change operator and the sign-out after idle time.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>

#include "app/station/morvane_dlg.h"
#include "records/sqlite_record_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_accounts.h"

namespace morvane {
namespace {

using testing::ConfigXml;
using testing::FakeAccounts;
using testing::IdleWatch;
using testing::InlineDispatcher;
using testing::RecordingPage;
using testing::ScriptedDialogs;
using testing::TempFolder;

class FakeClock final : public IClock {
public:
    uint32_t NowMs() override { return now_ms; }
    void SleepMs(uint32_t ms) override {
        slept_ms.push_back(ms);
        now_ms += ms;
    }
    uint32_t now_ms = 1000;
    std::vector<uint32_t> slept_ms;
};

class SignInTest : public ::testing::Test {
protected:
    void Start(uint32_t sign_out_after_minutes = 0) {
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10, "", "Warehouse"}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        settings.sign_in.mode = SignInMode::kAccount;
        settings.sign_in.sign_out_after_minutes = sign_out_after_minutes;
        settings.sign_in.records_path = dir_.File("data/records.sqlite");
        settings.sign_in.station = "line-7";
        settings.accounts = &accounts_;
        settings.clock = &clock_;
        settings.pause = [this](uint32_t ms) {
            clock_.SleepMs(ms);
            return true;
        };
        OperatorSignIn::SetWaitMsForTests(kSignInWaitMs);
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, IdleWatch);
        dlg_->SetOperatorShown([this](const Cp1252Text& text) { shown_.push_back(text.bytes); });
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
    }
    void Answer(const std::vector<std::optional<std::string>>& answers) {
        dialogs_.prompt_answers.insert(dialogs_.prompt_answers.end(), answers.begin(),
                                       answers.end());
    }
    WatchContext& Context() { return dlg_->Context(); }
    const std::string& ProgrammedBy() {
        return dlg_->Context().HoldSelected()->programmed_by.bytes;
    }
    // The events noted in the record, oldest first: "kind|login|full
    // name|reason|station|seq" each, of one kind or of every kind.
    std::vector<std::string> Events(const std::string& kind = "") {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        sqlite3_open(dir_.File("data/records.sqlite").c_str(), &db);
        const std::string sql =
            "SELECT kind || '|' || login || '|' || full_name || '|' ||"
            " coalesce(json_extract(fields, '$[0][1]'), '') || '|' || station || '|' || seal_seq"
            " FROM record_event" +
            (kind.empty() ? "" : " WHERE kind = '" + kind + "'") + " ORDER BY id";
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                return 0;
            },
            &rows, nullptr);
        sqlite3_close(db);
        return rows;
    }
    std::vector<std::string> NotedFailures() { return Events(kEventSignInFailed); }

    TempFolder dir_;
    RecordingPage page_;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    FakeAccounts accounts_;
    FakeClock clock_;
    std::unique_ptr<CMorvaneDlg> dlg_;
    std::vector<std::string> shown_;  // who is signed in, as the window shows it
};

TEST_F(SignInTest, TheSessionsAccountIsOfferedAndItsFullNameProgramsTheLogger) {
    bool signed_in_while_asked = true;
    dialogs_.on_prompt = [&] { signed_in_while_asked = Context().signed_in.load(); };
    Answer({"ann", "ann-pw"});
    Start();
    ASSERT_EQ(dialogs_.prompts.size(), 2u);
    EXPECT_EQ(dialogs_.prompts[0].label, kAccountLabel);
    EXPECT_EQ(dialogs_.prompts[0].text, "ann") << "the desktop session's account is offered";
    EXPECT_TRUE(dialogs_.prompts[1].masked);
    EXPECT_FALSE(signed_in_while_asked) << "nothing is programmed while the prompt is open";
    EXPECT_TRUE(Context().signed_in.load());
    EXPECT_EQ(Context().CurrentOperator().name.bytes, "Ann Example");
    EXPECT_EQ(Context().CurrentOperator().login, "ann");
    EXPECT_EQ(ProgrammedBy(), "Ann Example");
    EXPECT_TRUE(NotedFailures().empty());
    // The program's end signs the operator out; each event sealed as it happened.
    dlg_.reset();
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"signed in|ann|Ann Example||line-7|1",
                                        "signed out|ann|Ann Example|program end|line-7|2"}));
}

TEST_F(SignInTest, ALongFullNameIsCutToWhatTheLoggerKeepsInWindows1252) {
    Answer({"bob", "bob-pw"});
    Start();
    EXPECT_EQ(ProgrammedBy(), "Bartholom\xE4us Bob von Langenname-");
    EXPECT_EQ(ProgrammedBy().size(), kPromptMaxLength);
    EXPECT_EQ(Context().CurrentOperator().login, "bob");
}

TEST_F(SignInTest, CancelSignsNobodyInAndKeepsTheFilesName) {
    const std::vector<std::vector<std::optional<std::string>>> cases = {
        {std::nullopt},         // at the account
        {"ann", std::nullopt},  // at the password
    };
    for (const auto& answers : cases) {
        SCOPED_TRACE(answers.size());
        dialogs_ = ScriptedDialogs();
        Answer(answers);
        Start();
        EXPECT_FALSE(Context().signed_in.load()) << "no logger may be programmed";
        EXPECT_EQ(ProgrammedBy(), "Warehouse");
        EXPECT_TRUE(dialogs_.messages.empty());
        dlg_.reset();
        EXPECT_TRUE(Events().empty()) << "nobody signed in or out, and Cancel is no failure";
    }
}

TEST_F(SignInTest, FailuresAreToldAndNotedAndEveryThirdInARowWaits) {
    Answer({"ann", "wrong1", "ann", "wrong2", "bob", "wrong3", "ann", "ann-pw"});
    Start();
    EXPECT_TRUE(Context().signed_in.load());
    EXPECT_EQ(Context().CurrentOperator().login, "ann");
    ASSERT_EQ(dialogs_.prompts.size(), 8u);
    // The account typed last is offered again.
    EXPECT_EQ(dialogs_.prompts[6].text, "bob");
    // Three failures: told each, then the wait is said and waited, once.
    ASSERT_EQ(dialogs_.messages.size(), 4u);
    EXPECT_EQ(dialogs_.messages[0], "Not signed in: wrong account name or password.");
    EXPECT_NE(dialogs_.messages[3].find("possible in 30 seconds"), std::string::npos)
        << dialogs_.messages[3];
    EXPECT_EQ(clock_.slept_ms, (std::vector<uint32_t>{kSignInWaitMs}));
    std::vector<std::string> noted = NotedFailures();
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_EQ(noted[2], "sign-in failed|bob||wrong account name or password|line-7|3");
    for (const std::string& row : noted) {
        EXPECT_EQ(row.find("wrong"), row.find("wrong account")) << "no password is kept: " << row;
    }
}

TEST_F(SignInTest, ChangeOperatorSignsTheLeaverOutAndTheNextOneIn) {
    Answer({"ann", "ann-pw"});
    Start();
    bool signed_in_while_asked = true;
    dialogs_.on_prompt = [&] { signed_in_while_asked = Context().signed_in.load(); };
    Answer({"bob", "bob-pw"});
    dlg_->ChangeOperator();
    EXPECT_FALSE(signed_in_while_asked);
    EXPECT_EQ(Context().CurrentOperator().login, "bob");
    EXPECT_EQ(ProgrammedBy().substr(0, 10), "Bartholom\xE4");

    // Cancelled: the one who left stays signed out.
    Answer({std::nullopt});
    dlg_->ChangeOperator();
    EXPECT_FALSE(Context().signed_in.load());
    EXPECT_EQ(shown_, (std::vector<std::string>{"Signed in: Ann Example", kNobodySignedInText,
                                                "Signed in: Bartholom\xE4us Bob von Langenname-",
                                                kNobodySignedInText, kNobodySignedInText}));
    dlg_.reset();
    const std::string bob = "bob|Bartholom\xC3\xA4us Bob von Langenname-Schulze";
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "signed in|ann|Ann Example||line-7|1",
                            "signed out|ann|Ann Example|change operator|line-7|2",
                            "signed in|" + bob + "||line-7|3",
                            "signed out|" + bob + "|change operator|line-7|4",
                        }))
        << "the full name as the account database gives it, not cut";
}

TEST_F(SignInTest, SignOutAfterAsksAgainOnlyAfterThatLongWithoutAClickOrAKey) {
    Answer({"ann", "ann-pw"});
    Start(5);
    ASSERT_TRUE(dlg_->WatchesIdleTime());
    size_t asked = dialogs_.prompts.size();
    clock_.now_ms += 4 * 60'000;
    dlg_->CheckIdle();
    dlg_->NoteActivity();  // a key: the five minutes start again
    clock_.now_ms += 4 * 60'000;
    dlg_->CheckIdle();
    EXPECT_EQ(dialogs_.prompts.size(), asked);
    EXPECT_TRUE(Context().signed_in.load());

    clock_.now_ms += 60'000;
    dlg_->CheckIdle();  // nobody answers the prompt
    EXPECT_EQ(dialogs_.prompts.size(), asked + 1);
    EXPECT_EQ(dialogs_.prompts.back().label, kAccountLabel);
    EXPECT_FALSE(Context().signed_in.load());
    EXPECT_EQ(Events(kEventSignedOut),
              (std::vector<std::string>{"signed out|ann|Ann Example|idle|line-7|2"}));
}

TEST(SignInSettings, ReadFromTheSettingsFile) {
    TempFolder dir;
    EXPECT_EQ(ReadSignInSettings(dir.Path()).mode, SignInMode::kName) << "the default";
    dir.Write("morvane.ini", "[Station]\nSignIn=Account\nSignOutAfter=15\n");
    SignInSettings settings = ReadSignInSettings(dir.Path());
    EXPECT_EQ(settings.mode, SignInMode::kAccount);
    EXPECT_EQ(settings.sign_out_after_minutes, 15u);
    EXPECT_FALSE(settings.waiting_for_server);
    dir.Write("morvane.ini",
              "[Station]\nSignIn=account\nName=line-3\n[Records]\nDatabase=postgresql:///r\n");
    settings = ReadSignInSettings(dir.Path());
    EXPECT_EQ(settings.station, "line-3");
    EXPECT_TRUE(settings.waiting_for_server);
}

}  // namespace
}  // namespace morvane
