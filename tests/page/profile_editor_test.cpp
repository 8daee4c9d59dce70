// The profile editor in the window, in the real engine with the real
// controller and a config.xml in a temporary folder: a new profile from a
// copy, faults at their fields with Save refused, a save that shows in the
// list and the summary, and a file changed on disk that is not overwritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/morvane_dlg.h"
#include "app/queue_dispatcher.h"
#include "app/text_encoding.h"
#include "app/web_page_host.h"
#include "base/json_text.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::IterateUntil;

// Questions answered at once; the texts are kept.
class AnsweringDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons) override {
        asked.push_back(text);
        return answer;
    }
    int Prompt(PromptRequest&) override { return kDialogCancel; }
    std::vector<std::string> asked;
    int answer = kDialogYes;
};

class ProfileEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        original_ = testing::ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
        ASSERT_FALSE(original_.empty());
        config_ = dir_.Write("config.xml", original_);
        ControllerSettings settings;
        settings.config_file = config_;
        settings.initial_profile = "Climate chamber";  // a KLV21 profile
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, WatchProc{});
        page_.SetEvents(dlg_.get());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
        gtk_container_add(GTK_CONTAINER(window_), page_.Widget());
        gtk_widget_show_all(window_);
        dlg_->OnInitDialog();
        page_.Load();
        // The list is filled and the background chosen: the controller is done.
        ASSERT_TRUE(WaitFor("document.body.className != ''"));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            page_.SetEvents(nullptr);
            dlg_->OnDestroy();
            gtk_widget_destroy(window_);
        }
    }

    std::string Js(const std::string& script) { return page_.Evaluate(script).value_or("<threw>"); }
    bool WaitFor(const std::string& condition) {
        return IterateUntil([&] { return Js("String(!!(" + condition + "))") == "true"; });
    }
    std::string Field(const std::string& key) {
        return "document.getElementById(" + JsonQuote("pe_" + key) + ")";
    }
    std::string Fault(const std::string& key) {
        return Js("document.getElementById(" + JsonQuote("pef_" + key) + ").textContent");
    }
    // Types a value into a field as the operator does (an input event).
    void Type(const std::string& key, const std::string& value) {
        Js(Field(key) + ".value = " + JsonQuote(value) + "; " + Field(key) +
           ".dispatchEvent(new Event('input')); ''");
    }
    void Press(const std::string& id) { Js("$(" + JsonQuote(id) + ").click(); ''"); }
    bool EditorOpen() { return Js("$('profileEditor').style.display") == "block"; }
    std::string Selected() {
        const Profile* profile = dlg_->Context().selected_profile.load();
        return profile != nullptr ? profile->name : "";
    }

    testing::TempFolder dir_;
    std::string original_;
    std::string config_;
    WebPageHost page_;
    AnsweringDialogs dialogs_;
    QueueDispatcher dispatcher_{[] {}};
    std::unique_ptr<CMorvaneDlg> dlg_;
    GtkWidget* window_ = nullptr;
};

TEST_F(ProfileEditorTest, ANewProfileFromACopyIsSavedListedAndSelected) {
    Press("profileEditorNew");
    ASSERT_TRUE(WaitFor(Field("Name")));
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(Js(Field("Name") + ".value"), "Copy of Climate chamber");
    // The form follows the model: KLV21's simulation and zones, no file transfer.
    EXPECT_EQ(Js("String(!!" + Field("Cts/Active") + ")"), "true");
    EXPECT_EQ(Js(Field("AlarmZones/AlarmZone[2]/Delay") + ".value"), "10");
    EXPECT_EQ(Js("String(!!" + Field("FileTransfer/Recipient") + ")"), "false");
    EXPECT_EQ(Js("String(!!" + Field("MaxMeasTimeType") + ")"), "false");
    // Choices show their meanings, durations a count and a unit, the password nothing.
    EXPECT_EQ(Js(Field("TempUnit") + ".selectedOptions[0].textContent"),
              "\xC2\xB0"
              "Celsius");
    EXPECT_EQ(Js(Field("Interval") + ".value + ' ' + $('peu_Interval').value"), "60 s");
    EXPECT_EQ(Js(Field("LoggerPassword") + ".type + '|' + " + Field("LoggerPassword") + ".value"),
              "password|");
    EXPECT_EQ(Js("$('profileEditorSave').disabled"), "false");

    Type("Name", "Chamber C");
    Type("Interval", "5");
    Js("$('peu_Interval').value = 'min'; ''");
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('config_Chamber C')"));
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(Js("currentConfig"), "config_Chamber C");
    EXPECT_EQ(Selected(), "Chamber C");
    EXPECT_EQ(dlg_->Context().selected_profile.load()->logger_type, 11);

    std::string saved = testing::ReadFileBytes(config_);
    EXPECT_NE(saved.find("<Name>Chamber C</Name>"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(config_ + ".bak"), original_);
    // The copy follows its original; everything before the copy is as it was.
    size_t copy = saved.find("<Name>Chamber C</Name>");
    size_t original_end = original_.find("<Name>Climate chamber</Name>");
    original_end = original_.find("</Profile>", original_end);
    EXPECT_EQ(saved.substr(0, original_end), original_.substr(0, original_end));
    EXPECT_GT(copy, original_end);
}

TEST_F(ProfileEditorTest, FaultsAreShownAtTheirFieldsAndSaveIsRefused) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Limits/Min0")));
    Type("Limits/Min0", "cold");
    ASSERT_TRUE(WaitFor("$('pef_Limits/Min0').textContent != ''"));
    EXPECT_EQ(Js("$('profileEditorSave').disabled"), "true");
    EXPECT_EQ(Js(Field("Limits/Min0") + ".className"), "editorFaultInput");
    // The password typed twice, differently.
    Js(Field("LoggerPassword") + ".value = 'one'; $('pe2_LoggerPassword').value = 'two'; ''");
    Type("Name", "Climate chamber");
    ASSERT_TRUE(WaitFor("$('pef_LoggerPassword').textContent != ''"));
    EXPECT_EQ(Fault("LoggerPassword"), "the two entries differ");

    // Save asked for all the same: refused, nothing written.
    Js("postEditor('save'); ''");
    IterateUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(EditorOpen());
    EXPECT_NE(Fault("Limits/Min0"), "");
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);
    EXPECT_FALSE(std::filesystem::exists(config_ + ".bak"));

    // Corrected, the faults go and Save is offered again.
    Type("Limits/Min0", "17.5");
    Js("$('pe2_LoggerPassword').value = 'one'; ''");
    Type("LoggerPassword", "one");
    ASSERT_TRUE(WaitFor("$('profileEditorSave').disabled == false"));
    EXPECT_EQ(Fault("Limits/Min0"), "");
    EXPECT_EQ(Fault("LoggerPassword"), "");
}

TEST_F(ProfileEditorTest, ASaveShowsInTheListAndTheSummaryAndKeepsTheSelection) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Limits/ChannelName0")));
    Type("Limits/ChannelName0", "Chamber air");
    Type("Remark", "edited at the station");
    // The summary shows the edited profile before it is saved.
    ASSERT_TRUE(WaitFor("$('currentConfig').textContent.indexOf('Chamber air') >= 0"));
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);

    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    ASSERT_TRUE(
        WaitFor("$('config_Climate chamber') && "
                "$('config_Climate chamber').title == 'edited at the station'"));
    EXPECT_EQ(Js("currentConfig"), "config_Climate chamber");
    EXPECT_EQ(Js("document.querySelectorAll('.itemBoxItemSelected').length"), "1");
    EXPECT_EQ(Js("document.querySelectorAll('#configList td.itemBoxItem, "
                 "#configList td.itemBoxItemSelected').length"),
              "6");
    EXPECT_NE(Js("$('currentConfig').textContent").find("Chamber air"), std::string::npos);
    EXPECT_EQ(Selected(), "Climate chamber");
    EXPECT_EQ(dlg_->Context().selected_profile.load()->remark, "edited at the station");

    std::string saved = testing::ReadFileBytes(config_);
    EXPECT_NE(saved.find("<ChannelName0>Chamber air</ChannelName0>"), std::string::npos);
    // The other profiles' bytes: before and after the edited element, unchanged.
    size_t start = original_.find("<Name>Climate chamber</Name>");
    EXPECT_EQ(saved.substr(0, start), original_.substr(0, start));
    size_t tail = original_.size() - original_.find("</Profile>", start);
    EXPECT_EQ(saved.substr(saved.size() - tail), original_.substr(original_.size() - tail));
}

TEST_F(ProfileEditorTest, AFileChangedOnDiskIsNotOverwrittenAndIsOfferedForReload) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Type("Remark", "mine");
    std::string theirs = original_ + "<!-- another station -->\n";
    dir_.Write("config.xml", theirs);
    dialogs_.answer = kDialogYes;  // reload
    Press("profileEditorSave");
    ASSERT_TRUE(IterateUntil([&] { return !dialogs_.asked.empty(); }));
    EXPECT_NE(dialogs_.asked.front().find("Reload"), std::string::npos);
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    EXPECT_EQ(testing::ReadFileBytes(config_), theirs);
    EXPECT_EQ(Js("currentConfig"), "config_Climate chamber");
    EXPECT_EQ(Js("$('config_Climate chamber').title").find("mine"), std::string::npos);
}

TEST_F(ProfileEditorTest, DeleteRemovesTheProfileAfterAskingAndRenameKeepsItSelected) {
    Press("profileEditorRename");
    ASSERT_TRUE(WaitFor(Field("Name")));
    Type("Name", "Chamber B");
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('config_Chamber B') && currentConfig == 'config_Chamber B'"));
    EXPECT_EQ(Js("String(!!$('config_Climate chamber'))"), "false");

    dialogs_.answer = kDialogNo;
    Press("profileEditorDelete");
    ASSERT_TRUE(IterateUntil([&] { return dialogs_.asked.size() == 1; }));
    EXPECT_NE(testing::ReadFileBytes(config_).find("<Name>Chamber B</Name>"), std::string::npos);
    dialogs_.answer = kDialogYes;
    Press("profileEditorDelete");
    ASSERT_TRUE(WaitFor("!$('config_Chamber B')"));
    EXPECT_EQ(testing::ReadFileBytes(config_).find("Chamber B"), std::string::npos);
    EXPECT_NE(Selected(), "");
    EXPECT_EQ(Js("currentConfig"), Cp1252ToUtf8("config_" + Selected()));
}

}  // namespace
}  // namespace morvane
