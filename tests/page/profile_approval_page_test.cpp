// "Approve ..." in the window, in the real engine with the real controller
// and record ([Profiles] RequireApproval=1, [Station] SignIn=account): the
// list marks what is not approved and the summary says why, the account that
// changed a profile cannot approve it, another account can, and the mark
// goes. With typed names the button is not there.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/station/queue_dispatcher.h"
#include "app/window/web_page_host.h"
#include "base/json_text.h"
#include "records/profile_approval.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::IterateUntil;

constexpr char kChamber[] = "Climate chamber";

// Accounts checked as PAM would check them.
class Accounts final : public IAccountCheck {
public:
    std::string SessionLogin() override { return "ann"; }
    AccountCheckOutcome Check(const std::string& login, std::string& password) override {
        static const std::map<std::string, std::pair<std::string, std::string>> kAccounts = {
            {"ann", {"ann-pw", "Ann Example"}}, {"bob", {"bob-pw", "Bob Builder"}}};
        AccountCheckOutcome outcome;
        auto found = kAccounts.find(login);
        if (found != kAccounts.end() && found->second.first == password) {
            outcome.result = AccountCheckResult::kAccepted;
            outcome.identity = {login, found->second.second};
        } else {
            outcome.reason = "wrong account name or password";
        }
        password.assign(password.size(), '\0');
        return outcome;
    }
};

// The operator's answers in order: each account and password typed, the
// reason of a save; every question is answered Yes and kept.
class ScriptedDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons) override {
        told.push_back(text);
        return kDialogYes;
    }
    int Prompt(PromptRequest& request) override {
        if (typed.empty()) {
            return kDialogCancel;
        }
        labels.push_back(request.label);
        request.text = typed.front();
        typed.pop_front();
        return kDialogOk;
    }
    std::deque<std::string> typed;
    std::vector<std::string> labels;
    std::vector<std::string> told;
};

class ProfileApprovalPageTest : public ::testing::Test {
protected:
    void Start(const std::string& sign_in) {
        MORVANE_REQUIRE_DISPLAY();
        config_ = dir_.Write("config.xml",
                             testing::ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml"));
        dir_.Write("morvane.ini",
                   "[Station]\nSignIn=" + sign_in + "\n[Profiles]\nRequireApproval=1\n");
        ControllerSettings settings;
        settings.config_file = config_;
        settings.initial_profile = kChamber;
        settings.profile_trail = true;
        settings.settings_folder = dir_.Path();
        settings.sign_in.mode = sign_in == "account" ? SignInMode::kAccount : SignInMode::kName;
        settings.accounts = &accounts_;
        dialogs_.typed = {"ann", "ann-pw"};  // the operator at start
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, WatchProc{});
        page_.SetEvents(dlg_.get());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
        gtk_container_add(GTK_CONTAINER(window_), page_.Widget());
        gtk_widget_show_all(window_);
        dlg_->OnInitDialog();
        page_.Load();
        ASSERT_TRUE(WaitFor("document.body.className != ''"));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            page_.SetEvents(nullptr);
            dlg_->OnDestroy();
            gtk_widget_destroy(window_);
        }
    }
    std::string Js(const std::string& script) {
        return testing::RunPageScript(page_, script).value_or("<threw>");
    }
    bool WaitFor(const std::string& condition) {
        return IterateUntil([&] { return Js("String(!!(" + condition + "))") == "true"; });
    }
    void Press(const std::string& id) { Js("$(" + JsonQuote(id) + ").click(); ''"); }
    // Approve ... with the account and password given; the text told after it.
    std::string Approve(const std::string& login, const std::string& password) {
        const size_t told = dialogs_.told.size();
        dialogs_.typed = {login, password};
        Press("profileEditorApprove");
        // The question, then what became of it.
        EXPECT_TRUE(IterateUntil([&] { return dialogs_.told.size() >= told + 2; }));
        return dialogs_.told.empty() ? "" : dialogs_.told.back();
    }
    std::string Entry() { return Js("$('config_Climate chamber').textContent"); }
    std::string Summary() { return Js("$('currentConfig').textContent"); }
    const Profile& Selected() { return *dlg_->Context().selected_profile.load(); }

    testing::TempFolder dir_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", dir_.Path() + "/data"};
    std::string config_;
    WebPageHost page_;
    Accounts accounts_;
    ScriptedDialogs dialogs_;
    QueueDispatcher dispatcher_{[] {}};
    std::unique_ptr<CMorvaneDlg> dlg_;
    GtkWidget* window_ = nullptr;
};

TEST_F(ProfileApprovalPageTest, TheChangerIsRefusedAnotherAccountApprovesAndTheMarkGoes) {
    Start("account");
    EXPECT_EQ(Js("$('profileEditorApprove').style.display"), "inline");
    // Found at start as it stands, nobody knows who wrote it.
    EXPECT_NE(Entry().find("not approved"), std::string::npos) << Entry();
    EXPECT_NE(Summary().find("The profile is not approved: it was changed outside Morvane"),
              std::string::npos)
        << Summary();

    // Ann edits it in the form: now she is the one who changed it last.
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor("document.getElementById('pe_Remark')"));
    Js("var f = document.getElementById('pe_Remark'); f.value = 'recalibrated'; "
       "f.dispatchEvent(new Event('input')); ''");
    dialogs_.typed = {"new probe"};
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    ASSERT_NE(Selected().remark.bytes.find("recalibrated"), std::string::npos);
    EXPECT_NE(Summary().find("The profile is not approved: no approval since ann changed it on"),
              std::string::npos)
        << Summary();

    std::string told = Approve("ann", "ann-pw");
    EXPECT_NE(told.find("ann made the last change of this profile; another account must approve"),
              std::string::npos)
        << told;
    EXPECT_FALSE(Selected().not_approved.empty());
    EXPECT_NE(Entry().find("not approved"), std::string::npos);

    told = Approve("bob", "bob-pw");
    EXPECT_NE(told.find("the approval of Bob Builder (bob) is recorded; the profile may be "
                        "programmed"),
              std::string::npos)
        << told;
    ASSERT_TRUE(WaitFor("$('config_Climate chamber').textContent.indexOf('not approved') < 0"))
        << Entry();
    EXPECT_EQ(Summary().find("not approved"), std::string::npos) << Summary();
    EXPECT_EQ(Selected().not_approved, "");
    EXPECT_EQ(dialogs_.labels.back(), "Password:");
    // The others are still marked.
    EXPECT_NE(Js("$('config_Fridge 2-8 \xC2\xB0"
                 "C').textContent")
                  .find("not approved"),
              std::string::npos);

    // The approval is in the record for exactly these bytes, by bob.
    std::string error;
    auto store = SqliteRecordStore::Open(DefaultRecordsPath(), false, error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<RecordEvent> events;
    ASSERT_TRUE(store->ReadEvents({kEventProfileApproved, "", "", ""}, events, error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].login, "bob");
    EXPECT_EQ(events[0].full_name, "Bob Builder");
    EXPECT_EQ(FieldOf(events[0], kApprovalFingerprintField), Selected().element_sha256);
    EXPECT_EQ(FieldOf(events[0], kApprovalProfileField), kChamber);
}

TEST_F(ProfileApprovalPageTest, WithTypedNamesThereIsNoApproveButton) {
    Start("name");
    EXPECT_EQ(Js("$('profileEditorApprove').style.display"), "none");
    EXPECT_NE(Entry().find("not approved"), std::string::npos);
}

}  // namespace
}  // namespace morvane
