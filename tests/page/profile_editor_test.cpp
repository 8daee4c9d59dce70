// The profile editor in the window, in the real engine with the real
// controller and a config.xml in a temporary folder: a new profile from a
// copy, faults at their fields with Save refused, a save that shows in the
// list and the summary, and a file changed on disk that is not overwritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/station/queue_dispatcher.h"
#include "app/window/web_page_host.h"
#include "base/json_text.h"
#include "base/windows1252.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"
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
    // The "Programmed by" prompt is cancelled; a labelled one (the reason
    // for a save) gets `reason`, or Cancel when there is none.
    int Prompt(PromptRequest& request) override {
        prompts.push_back(request.label);
        if (request.label.empty() || !reason) {
            return kDialogCancel;
        }
        request.text = *reason;
        return kDialogOk;
    }
    std::vector<std::string> asked;
    std::vector<std::string> prompts;
    std::optional<std::string> reason;
    int answer = kDialogYes;
};

class ProfileEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        original_ = testing::ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
        ASSERT_FALSE(original_.empty());
        config_ = dir_.Write("config.xml", original_);
        // The folder's layout and language package: the standard layout and English.
        for (const char* name : {"Standard.lyt", "English.lng"}) {
            dir_.Write(name, testing::ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/" + name));
        }
        ControllerSettings settings;
        settings.config_file = config_;
        settings.initial_profile = "Climate chamber";  // a KLV21 profile
        settings.profile_trail = trail_;
        settings.settings_folder = dir_.Path();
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

    std::string Js(const std::string& script) {
        return testing::RunPageScript(page_, script).value_or("<threw>");
    }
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
    // The options of a list field as "value=text" lines.
    std::string Options(const std::string& key) {
        return Js("Array.from(" + Field(key) +
                  ".options).map(function (o) { return o.value + '=' + o.textContent; })"
                  ".join('\\n')");
    }
    // The bytes of every profile but the one named: before and after its element.
    void ExpectOthersUnchanged(const std::string& saved, const std::string& name) {
        size_t start = original_.find("<Name>" + name + "</Name>");
        size_t saved_start = saved.find("<Name>" + name + "</Name>");
        ASSERT_NE(saved_start, std::string::npos);
        EXPECT_EQ(saved.substr(0, saved_start), original_.substr(0, start));
        size_t tail = original_.size() - original_.find("</Profile>", start);
        EXPECT_EQ(saved.substr(saved.size() - tail), original_.substr(original_.size() - tail));
    }
    std::string Selected() {
        const Profile* profile = dlg_->Context().selected_profile.load();
        return profile != nullptr ? profile->name.bytes : "";
    }

    testing::TempFolder dir_;
    std::string original_;
    std::string config_;
    WebPageHost page_;
    AnsweringDialogs dialogs_;
    QueueDispatcher dispatcher_{[] {}};
    bool trail_ = false;  // the controller keeps the trail of profile changes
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
    EXPECT_EQ(dlg_->Context().selected_profile.load()->remark.bytes, "edited at the station");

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
    EXPECT_EQ(Js("currentConfig"), Windows1252ToUtf8("config_" + Selected()));
}

TEST_F(ProfileEditorTest, AlarmZonesAreAddedAndRemovedWholeKeepingWhatWasTyped) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("AlarmZones/AlarmZone[2]/Delay")));
    Type("AlarmZones/AlarmZone[2]/Delay", "20");
    // Zone 1 goes: zone 2, with what was typed into it, becomes zone 1; the
    // form stays where it was scrolled to.
    Js("$('pex_AlarmZones/AlarmZone[1]').scrollIntoView(); ''");
    const std::string scrolled = Js("String($('profileEditor').scrollTop)");
    EXPECT_NE(scrolled, "0");
    Press("pex_AlarmZones/AlarmZone[1]");
    ASSERT_TRUE(WaitFor("!" + Field("AlarmZones/AlarmZone[2]/Delay")));
    EXPECT_EQ(Js("String($('profileEditor').scrollTop)"), scrolled);
    EXPECT_EQ(Js(Field("AlarmZones/AlarmZone[1]/Delay") + ".value"), "20");
    EXPECT_EQ(Js(Field("AlarmZones/AlarmZone[1]/Min") + ".value"), "32768");
    // Added zones bound nothing until set; the sixth is the last the model holds.
    for (int zone = 2; zone <= 6; ++zone) {
        Press("pea_AlarmZones/AlarmZone[#]");
        ASSERT_TRUE(WaitFor(Field("AlarmZones/AlarmZone[" + std::to_string(zone) + "]/Zone")));
    }
    EXPECT_EQ(Js(Field("AlarmZones/AlarmZone[6]/Zone") + ".value + ' ' + " +
                 Field("AlarmZones/AlarmZone[6]/Min") + ".value"),
              "6 32768");
    EXPECT_EQ(Js("$('pea_AlarmZones/AlarmZone[#]').disabled + ' ' + "
                 "$('pea_AlarmZones/AlarmZone[#]').title"),
              "true KLV21 profiles hold at most 6 alarm zones");
    for (int zone = 6; zone > 2; --zone) {
        Press("pex_AlarmZones/AlarmZone[" + std::to_string(zone) + "]");
        ASSERT_TRUE(
            WaitFor("!" + Field("AlarmZones/AlarmZone[" + std::to_string(zone) + "]/Zone")));
    }
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);  // nothing saved yet

    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    std::string saved = testing::ReadFileBytes(config_);
    ExpectOthersUnchanged(saved, "Climate chamber");
    const Profile* profile = dlg_->Context().selected_profile.load();
    ASSERT_EQ(profile->alarm_zones.size(), 2u);
    EXPECT_EQ(profile->alarm_zones[0].zone, 2);  // the old second zone
    EXPECT_EQ(profile->alarm_zones[0].delay, 20);
    EXPECT_EQ(profile->alarm_zones[1].zone, 2);
    EXPECT_EQ(profile->alarm_zones[1].min, 32768);
    // The added zone is laid out as the one before it.
    EXPECT_NE(
        saved.find("\n          <Zone>2</Zone><MaxExceedings>0</MaxExceedings><Delay>0</Delay>"),
        std::string::npos);
}

TEST_F(ProfileEditorTest, LayoutsAndLanguagesAreTheFolderFilesAndAMissingOneIsMarked) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Layout")));
    EXPECT_EQ(Options("Layout"), "=no layout\nStandard vorrel=Standard vorrel");
    EXPECT_EQ(Js(Field("Layout") + ".value"), "Standard vorrel");
    EXPECT_EQ(Options("Language"), "none=no language package\nenglish=English");
    Press("profileEditorCancel");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));

    // A profile naming a layout no file provides keeps it, marked.
    Js("$('config_Cold chain, English').click(); ''");
    ASSERT_TRUE(WaitFor("currentConfig == 'config_Cold chain, English'"));
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Layout")));
    EXPECT_EQ(Options("Layout"),
              "=no layout\nStandard vorrel=Standard vorrel\n"
              "Cold chain=Cold chain (missing: no layout file provides it)");
    EXPECT_EQ(Js(Field("Layout") + ".value"), "Cold chain");
    // Chosen from the list, it is saved as the profile names it.
    Js(Field("Layout") + ".value = 'Standard vorrel'; ''");
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    EXPECT_EQ(dlg_->Context().selected_profile.load()->layout, "Standard vorrel");
}

TEST_F(ProfileEditorTest, TimesAreTypedAsADateAndATimeOfDay) {
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Start")));
    EXPECT_EQ(Js(Field("Start") + ".type + ' ' + $('pet_Start').type"), "date time");
    // The form shows the stored seconds as local time (the profile's start
    // itself is moved on when it lies in the past).
    auto stored_start = [](const std::string& file) {
        size_t at = file.find("<Start>", file.find("<Name>Climate chamber</Name>"));
        return std::stoll(file.substr(at + 7));
    };
    std::time_t start = stored_start(original_);
    std::tm local{};
    localtime_r(&start, &local);
    char shown[32];
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(Js(Field("Start") + ".value + ' ' + $('pet_Start').value"), shown);

    Js(Field("Start") + ".value = '2026-03-01'; $('pet_Start').value = '08:30'; ''");
    Js(Field("Start") + ".dispatchEvent(new Event('input')); ''");
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    std::tm typed{};
    typed.tm_year = 2026 - 1900;
    typed.tm_mon = 2;
    typed.tm_mday = 1;
    typed.tm_hour = 8;
    typed.tm_min = 30;
    typed.tm_isdst = -1;
    EXPECT_EQ(stored_start(testing::ReadFileBytes(config_)), std::mktime(&typed));

    // An empty date is a fault at the field.
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Start")));
    Js(Field("Start") + ".value = ''; $('pet_Start').value = ''; ''");
    Type("Start", "");
    ASSERT_TRUE(WaitFor("$('pef_Start').textContent != ''"));
    EXPECT_EQ(Js("$('profileEditorSave').disabled"), "true");
}

TEST_F(ProfileEditorTest, TheFormLeavesTheStatusLinesInView) {
    for (int line = 0; line < 4; ++line) {
        Js("updateItem('0', '', '" + std::to_string(line) + "', '', ''); ''");
    }
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Name")));
    EXPECT_EQ(Js("String($('profileEditor').getBoundingClientRect().top >= "
                 "$('item3').getBoundingClientRect().bottom)"),
              "true");
    EXPECT_EQ(Js("String($('profileEditor').getBoundingClientRect().height >= 250)"), "true");
}

TEST_F(ProfileEditorTest, AnotherProfileClickedWhileEditingClosesTheFormOrAsksFirst) {
    dialogs_.answer = kDialogNo;  // also to the question whether to program again
    // Nothing changed: the form closes and the other profile is selected.
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Js("$('config_Cold chain, English').click(); ''");
    ASSERT_TRUE(WaitFor("currentConfig == 'config_Cold chain, English'"));
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(Selected(), "Cold chain, English");
    EXPECT_EQ(dialogs_.asked.size(), 1u);  // only whether to program again

    // A change: the operator is asked; No keeps the form and the selection.
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Type("Remark", "half typed");
    Js("$('config_Climate chamber').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return dialogs_.asked.size() == 2; }));
    EXPECT_NE(dialogs_.asked.back().find("'Cold chain, English' are not saved"), std::string::npos);
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(Js("currentConfig"), "config_Cold chain, English");
    EXPECT_EQ(Js(Field("Remark") + ".value"), "half typed");

    // Yes discards it: the form closes and the other profile shows.
    dialogs_.answer = kDialogYes;
    Js("$('config_Climate chamber').click(); ''");
    ASSERT_TRUE(WaitFor("currentConfig == 'config_Climate chamber'"));
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(Selected(), "Climate chamber");
    EXPECT_NE(Js("$('currentConfig').textContent").find("Climate chamber"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);
}

// The same editor with the trail kept, as the front ends have it: a save asks
// for the reason and records the change; Cancel saves nothing.
class ProfileTrailEditorTest : public ProfileEditorTest {
protected:
    ProfileTrailEditorTest() {
        trail_ = true;
        // The trail goes into this test's folder, never a shared record.
        const char* before = std::getenv("XDG_DATA_HOME");
        data_home_before_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    }
    ~ProfileTrailEditorTest() override {
        if (data_home_before_) {
            setenv("XDG_DATA_HOME", data_home_before_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    std::vector<ProfileChangeRow> Rows(const std::string& profile) {
        std::string error;
        auto store = SqliteRecordStore::Open(DefaultRecordsPath(), false, error);
        std::vector<ProfileChangeRow> rows;
        EXPECT_NE(store, nullptr) << error;
        if (store) {
            EXPECT_TRUE(store->ReadChanges({"", "", profile, ""}, rows, error)) << error;
        }
        return rows;
    }
    std::optional<std::string> data_home_before_;
};

TEST_F(ProfileTrailEditorTest, ASaveAsksTheReasonAndIsRecorded) {
    // At start the trail knew none of the profiles: each is recorded once.
    ASSERT_EQ(Rows("Climate chamber").size(), 1u);
    EXPECT_EQ(Rows("Climate chamber")[0].action, "changed outside Morvane");

    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Type("Remark", "recalibrated");
    // Cancel at the reason: nothing saved, the form stays open.
    Press("profileEditorSave");
    ASSERT_TRUE(IterateUntil([&] { return dialogs_.prompts.size() == 2; }));
    EXPECT_EQ(dialogs_.prompts[1], "Reason for the change:");
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);
    EXPECT_TRUE(EditorOpen());

    dialogs_.reason =
        "probe \xE9"
        "changed";  // Windows-1252, as the dialogs give it
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    std::vector<ProfileChangeRow> rows = Rows("Climate chamber");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "changed");
    EXPECT_EQ(rows[0].reason,
              "probe \xC3\xA9"
              "changed");
    ASSERT_EQ(rows[0].keys.size(), 1u);
    EXPECT_EQ(rows[0].keys[0].key, "Remark");
    EXPECT_EQ(rows[0].keys[0].new_value, "recalibrated");
    EXPECT_EQ(rows[0].fingerprint_before, rows[1].fingerprint_after);
    EXPECT_EQ(rows[0].station, rows[1].station) << "the station's chain, as its check at start";
    EXPECT_NE(rows[0].fingerprint_after, rows[0].fingerprint_before);

    // A rename in the form is recorded as one.
    Press("profileEditorRename");
    ASSERT_TRUE(WaitFor(Field("Name")));
    Type("Name", "Chamber B");
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('config_Chamber B') && currentConfig == 'config_Chamber B'"));
    rows = Rows("Chamber B");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "renamed");
    EXPECT_EQ(rows[0].previous_name, "Climate chamber");
    // Nothing else was found changed by the reloads after the saves.
    EXPECT_EQ(Rows("Fridge 2-8 \xC2\xB0"
                   "C")
                  .size(),
              1u);
}

// A profile changed by hand while the station runs is found at the next
// reload (after a save of another profile, which edits the file as it is
// now), recorded once as changed outside Morvane, not as part of the save.
TEST_F(ProfileTrailEditorTest, AHandEditIsFoundAtTheReload) {
    std::string theirs = original_;
    const size_t at = theirs.find("<Remark>", theirs.find("<Name>Fridge 2-8"));
    ASSERT_NE(at, std::string::npos);
    theirs.insert(at + 8, "by hand ");
    dir_.Write("config.xml", theirs);

    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Type("Remark", "mine");
    dialogs_.reason = "mine";
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    const std::string saved = testing::ReadFileBytes(config_);
    EXPECT_NE(saved.find("<Remark>by hand "), std::string::npos);
    EXPECT_NE(saved.find("<Remark>mine</Remark>"), std::string::npos);

    std::vector<ProfileChangeRow> rows = Rows(
        "Fridge 2-8 \xC2\xB0"
        "C");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "changed outside Morvane");
    EXPECT_EQ(rows[0].operator_name, "");
    ASSERT_EQ(rows[0].keys.size(), 1u);
    EXPECT_EQ(rows[0].keys[0].key, "Remark");
    EXPECT_EQ(rows[0].keys[0].new_value.rfind("by hand ", 0), 0u);
    rows = Rows("Climate chamber");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "changed");
    EXPECT_EQ(rows[0].reason, "mine");
    ASSERT_EQ(rows[0].keys.size(), 1u);
    EXPECT_EQ(rows[0].keys[0].key, "Remark");
}

// [Audit] ReasonRequired=1: a save with an empty reason is refused and said.
TEST_F(ProfileTrailEditorTest, ReasonRequiredRefusesASaveWithoutOne) {
    dir_.Write("morvane.ini", "[Audit]\nReasonRequired=1\n");
    Press("profileEditorEdit");
    ASSERT_TRUE(WaitFor(Field("Remark")));
    Type("Remark", "no reason");
    dialogs_.reason = "   ";
    Press("profileEditorSave");
    ASSERT_TRUE(IterateUntil([&] { return !dialogs_.asked.empty(); }));
    EXPECT_NE(dialogs_.asked.back().find("ReasonRequired"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(config_), original_);
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(Rows("Climate chamber").size(), 1u);  // only what the start found

    dialogs_.reason = "CAPA 12";
    Press("profileEditorSave");
    ASSERT_TRUE(WaitFor("$('profileEditor').style.display == 'none'"));
    std::vector<ProfileChangeRow> rows = Rows("Climate chamber");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].reason, "CAPA 12");
}

}  // namespace
}  // namespace morvane
