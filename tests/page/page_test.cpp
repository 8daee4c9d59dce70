// The page in WebKitGTK: what its functions do to the DOM, the hosting rules
// and the way clicks come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/web_page_host.h"
#include "base/json_text.h"
#include "base/windows1252.h"
#include "page/page_resources.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"

namespace morvane {
namespace {

using testing::IterateUntil;

class RecordingEvents : public IPageEvents {
public:
    void OnDocumentComplete() override { ++completed; }
    void OnTableCellClick(const std::string& id) override { clicks.push_back(id); }
    bool OnSysCommand(unsigned) override { return false; }
    void OnScriptFailed(ScriptStatus status) override { failures.push_back(status); }
    int completed = 0;
    std::vector<std::string> clicks;
    std::vector<ScriptStatus> failures;
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        page_ = std::make_unique<WebPageHost>();
        // Set before Load(), so that the completion SetUp waits for is recorded.
        page_->SetEvents(&events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
        gtk_container_add(GTK_CONTAINER(window_), page_->Widget());
        gtk_widget_show_all(window_);
        EXPECT_EQ(Call("updateItem", {"0", "0", "0", "0"}), ScriptStatus::kNoScript)
            << "before the page has loaded there is no script";
        page_->Load();
        // Load() is not relied on to finish by itself: the main loop is run until the event comes.
        // A timeout is fatal here, so the test body does not run on a half-loaded page.
        ASSERT_TRUE(IterateUntil([&] { return events_.completed == 1; }));
    }
    void TearDown() override {
        // googletest calls TearDown even when SetUp stopped early. The window may then not exist
        // yet.
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
        page_.reset();
    }

    ScriptStatus Call(const std::string& name, const std::vector<std::string>& args) {
        return page_->Invoke(name, args).status;
    }
    std::string Js(const std::string& script) {
        auto value = testing::RunPageScript(*page_, script);
        EXPECT_TRUE(value.has_value()) << script;
        return value.value_or("<threw>");
    }
    std::string Style(const std::string& id, const std::string& property) {
        return Js("getComputedStyle(document.getElementById(" + JsonQuote(id) + "))." + property);
    }
    void Fire(const std::string& id, const std::string& event) {
        Js("document.getElementById(" + JsonQuote(id) + ").dispatchEvent(new MouseEvent(" +
           JsonQuote(event) + ", {bubbles: true})); ''");
    }

    // Declared before page_, so it is destroyed after it: the host holds a plain pointer to this
    // object.
    RecordingEvents events_;
    std::unique_ptr<WebPageHost> page_;
    GtkWidget* window_ = nullptr;
};

TEST_F(PageTest, PageBasics) {
    EXPECT_EQ(Js("document.title"), "Morvane");
    EXPECT_EQ(Js("document.doctype.publicId"), "-//W3C//DTD XHTML 1.1//EN");
    EXPECT_EQ(Js("document.characterSet"), "UTF-8");
    EXPECT_EQ(Js("document.body.id"), "CMorvaneDlg");
    EXPECT_EQ(Js("String(currentConfig)"), "null");
    // The heading is the first cell of the list, which is why later tests find the first entry at
    // index 1.
    EXPECT_EQ(Js("document.querySelector('#configList td').className"), "rowHeader");
    EXPECT_EQ(Js("document.querySelector('#configList td').textContent"), "Configurations");
    EXPECT_EQ(Style("leftDiv", "overflowY"), "scroll");
    EXPECT_EQ(Style("about", "display"), "none");
    for (const char* id : {"text1", "text2", "text3", "text4"}) {
        EXPECT_EQ(Style(id, "display"), "none") << id;
    }
    // No scroll bars on the page itself.
    EXPECT_EQ(Js("getComputedStyle(document.documentElement).overflow"), "hidden");
}

TEST_F(PageTest, EntriesSelectAndHoverWithTheirColours) {
    ASSERT_EQ(Call("addConfiguration", {"Fridge", "cold room", "(KLV20)"}), ScriptStatus::kOk);
    ASSERT_EQ(Call("addConfiguration", {"Freezer", "", "(KLV21)"}), ScriptStatus::kOk);
    EXPECT_EQ(Js("document.querySelectorAll('#configList tbody').length"), "3");
    EXPECT_EQ(Js("$('config_Fridge').textContent"),
              "\xC2\xA0"
              "Fridge(KLV20)");
    EXPECT_EQ(Js("$('config_Fridge').title"), "cold room");
    EXPECT_EQ(Js("$('config_Fridge').className"), "itemBoxItem");
    EXPECT_EQ(Style("config_Fridge", "backgroundColor"), "rgb(248, 248, 248)");
    EXPECT_EQ(Style("config_Fridge", "fontWeight"), "700");

    Fire("config_Fridge", "mouseover");
    EXPECT_EQ(Style("config_Fridge", "backgroundColor"), "rgb(255, 170, 170)");
    Fire("config_Fridge", "mouseout");
    EXPECT_EQ(Style("config_Fridge", "backgroundColor"), "rgb(248, 248, 248)");

    EXPECT_EQ(Call("selectConfiguration", {""}), ScriptStatus::kOk);
    EXPECT_EQ(Js("String(currentConfig)"), "null");
    ASSERT_EQ(Call("selectConfiguration", {"config_Freezer"}), ScriptStatus::kOk);
    EXPECT_EQ(Js("currentConfig"), "config_Freezer");
    EXPECT_EQ(Style("config_Freezer", "backgroundColor"), "rgb(162, 203, 124)");
    EXPECT_EQ(Style("config_Freezer", "color"), "rgb(255, 255, 255)");

    // A click: the pointer is over the entry while it is selected, then leaves.
    Fire("config_Fridge", "mouseover");
    ASSERT_EQ(Call("selectConfiguration", {"config_Fridge"}), ScriptStatus::kOk);
    EXPECT_EQ(Style("config_Fridge", "backgroundColor"), "rgb(255, 170, 170)");
    Fire("config_Fridge", "mouseout");
    EXPECT_EQ(Style("config_Fridge", "backgroundColor"), "rgb(162, 203, 124)");
    EXPECT_EQ(Js("document.querySelectorAll('.itemBoxItemSelected').length"), "1");
    EXPECT_EQ(Js("$('config_Freezer').className"), "itemBoxItem");
    EXPECT_EQ(Style("config_Freezer", "backgroundColor"), "rgb(248, 248, 248)");
    EXPECT_EQ(Js("document.querySelector('.itemBoxItemSelected').id"), "config_Fridge");

    // Posted: the failures come afterwards, in order.
    EXPECT_EQ(Call("selectConfiguration", {"config_Nobody"}), ScriptStatus::kOk);
    EXPECT_EQ(Call("noSuchFunction", {}), ScriptStatus::kOk);
    ASSERT_TRUE(IterateUntil([&] { return events_.failures.size() == 2; }));
    EXPECT_EQ(events_.failures,
              (std::vector<ScriptStatus>{ScriptStatus::kCallFailed, ScriptStatus::kNoFunction}));
}

// An asked call answers after every call posted before it, with the value
// as text, and in the order asked; a failure answers as its status.
TEST_F(PageTest, AskedCallsAnswerInOrderAfterThePostedOnes) {
    std::vector<std::string> answers;
    auto note = [&](const ScriptOutcome& outcome) {
        answers.push_back(outcome.status == ScriptStatus::kOk ? "ok " + outcome.value : "failed");
    };
    Js("window.entries = function () { return document.querySelectorAll('#configList "
       "td.itemBoxItem').length; }; ''");
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_EQ(Call("addConfiguration", {name, "", ""}), ScriptStatus::kOk);
        page_->Ask("entries", {}, note);
    }
    page_->Ask("profileEditorUnsaved", {}, note);
    page_->Ask("noSuchFunction", {}, note);
    page_->Ask("selectConfiguration", {"config_Nobody"}, note);
    EXPECT_TRUE(answers.empty()) << "nothing waits for the page";
    ASSERT_TRUE(IterateUntil([&] { return answers.size() == 6; }));
    EXPECT_EQ(answers,
              (std::vector<std::string>{"ok 1", "ok 2", "ok 3", "ok 0", "failed", "failed"}));
    EXPECT_TRUE(events_.failures.empty()) << "an asked call's failure goes to its answer";
}

TEST_F(PageTest, AProfileNameOrRemarkCannotAddMarkupOrScript) {
    // The name tries a tag, a double-quoted attribute and a single-quoted script string. Name and
    // remark set different numbers, so a failure below tells which part got through.
    std::string name = "<img src=x onerror=\"window.hacked=1\">\"');window.hacked=2;//";
    std::string remark = "\"><script>window.hacked=3</script>";
    ASSERT_EQ(Call("addConfiguration", {name, remark, ""}), ScriptStatus::kOk);
    ASSERT_EQ(Call("addConfiguration", {"K\xFChlraum 2\xB0", "", "(KLV20)"}), ScriptStatus::kOk);
    // The condition is never true, so this simply runs the main loop for 200 ms. An image's
    // onerror fires later than the call that adds it and needs this time to show up.
    IterateUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Js("String(window.hacked)"), "undefined");
    EXPECT_EQ(Js("document.querySelectorAll('#configList img, #configList script').length"), "0");
    EXPECT_EQ(Js("document.querySelectorAll('#configList td')[1].id"), "config_" + name);
    EXPECT_EQ(Js("document.querySelectorAll('#configList td')[1].title"), remark);
    // Windows-1252 texts arrive as the same characters.
    EXPECT_EQ(Js("document.querySelectorAll('#configList td')[2].textContent"),
              "\xC2\xA0K\xC3\xBChlraum 2\xC2\xB0(KLV20)");
    // The quotes in the id must not stop the entry from being found again by the same text.
    ASSERT_EQ(Call("selectConfiguration", {"config_" + name}), ScriptStatus::kOk);
}

// A list long enough to take more than one script: every entry arrives once,
// in order, with its texts as they were, whatever characters they hold.
TEST_F(PageTest, ALongListArrivesWholeInOrderWithEveryTextIntact) {
    const std::vector<std::string> tricky = {
        "say \"cold\" 'room'",
        "back\\slash\\",
        "\x80 K\xFChl \xB0 \x9F\xA0\xFF",
        "</script><script>window.hacked = 1;</script>",
        "\"]); window.hacked = 2; ([\"",
        "<!-- ]]> \\u0022 ${window.hacked = 3}",
    };
    // About 1.5 MiB of remarks: the list cannot go in one script.
    const std::string filler(1200, 'r');
    std::vector<std::vector<std::string>> calls;
    std::string expected;
    for (size_t i = 0; i < 1300; ++i) {
        std::string name = tricky[i % tricky.size()] + " " + std::to_string(i);
        std::string remark = tricky[(i + 1) % tricky.size()] + filler;
        calls.push_back({name, remark, i % 2 ? "(KLV21)" : ""});
        std::string line = "config_" + name;
        line += "\t" + remark;
        line += "\t\xA0" + name;
        line += i % 2 ? "(KLV21)\n" : "\n";
        expected += Windows1252ToUtf8(line);
    }
    std::vector<ScriptStatus> statuses = page_->InvokeEach("addConfiguration", calls);
    EXPECT_EQ(statuses, std::vector<ScriptStatus>(calls.size(), ScriptStatus::kOk));

    std::string listed = Js(
        "var out = ''; var cells = document.querySelectorAll('#configList tbody td.itemBoxItem');"
        "for (var i = 0; i < cells.length; ++i) {"
        "  out += cells[i].id + '\\t' + cells[i].title + '\\t' + cells[i].textContent + '\\n'; }"
        "out");
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t at = 0, line = 0; at < expected.size(); ++line) {
        size_t end = expected.find('\n', at) + 1;
        ASSERT_EQ(listed.substr(at, end - at), expected.substr(at, end - at)) << "entry " << line;
        at = end;
    }
    EXPECT_EQ(Js("document.querySelectorAll('#configList tbody').length"),
              std::to_string(calls.size() + 1));
    EXPECT_EQ(Js("String(window.hacked)"), "undefined");

    // One status per call, all posted; the entries select by their ids, and
    // a call that throws does not stop the ones after it.
    EXPECT_TRUE(events_.failures.empty());
    EXPECT_EQ(page_->InvokeEach("selectConfiguration",
                                {{"config_" + calls[3][0]}, {"config_nobody"}, {""}}),
              std::vector<ScriptStatus>(3, ScriptStatus::kOk));
    EXPECT_EQ(Js("currentConfig"), Windows1252ToUtf8("config_" + calls[3][0]));
    EXPECT_EQ(page_->InvokeEach("noSuchFunction", {{}, {"a"}}),
              std::vector<ScriptStatus>(2, ScriptStatus::kOk));
    EXPECT_TRUE(page_->InvokeEach("addConfiguration", {}).empty());
    ASSERT_TRUE(IterateUntil([&] { return events_.failures.size() == 2; }));
    EXPECT_EQ(events_.failures,
              (std::vector<ScriptStatus>{ScriptStatus::kCallFailed, ScriptStatus::kNoFunction}));
}

TEST_F(PageTest, StatusLinesAreCreatedOnceAndRewrittenFromTheTemplates) {
    ASSERT_EQ(Call("updateItem", {"0", "0", "0", "0"}), ScriptStatus::kOk);
    EXPECT_EQ(Js("$('rightDiv').children.length"), "1");
    EXPECT_EQ(Js("$('item0').className"), "itemBox");
    EXPECT_EQ(Js("$('item0').querySelector('.lineStatus').textContent.trim()"),
              "Search loggers ...");
    EXPECT_NE(Js("$('item0').querySelector('img').src").find("/JPEG/133"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* text;
        const char* picture;
    } cases[] = {
        {{"2", "12345", "0", "0"}, "Logger #12345 has been programmed.", "/JPEG/132"},
        {{"2", "12345", "0", "1"}, "Logger #12345 has been programmed. Verified.", "/JPEG/132"},
        {{"1", "0", "0", "80080002"}, "Error while programming (80080002)", "/JPEG/137"},
        {{"1", "0", "0", "$& {serial}"}, "Error while programming ($& {serial})", "/JPEG/137"},
        {{"3", "0", "0", "0"}, "Configuration does not match logger type", "/JPEG/137"},
        {{"4", "40012", "0", "37"}, "Logger #40012 is being programmed (37 %)", "/JPEG/138"},
        {{"7", "0", "0", "0"}, "7", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Call("updateItem", c.args), ScriptStatus::kOk);
        EXPECT_EQ(Js("$('rightDiv').children.length"), "1") << "the line is rewritten, not added";
        EXPECT_EQ(Js("$('item0').querySelector('.lineStatus').textContent.trim()"), c.text);
        if (c.picture != nullptr) {
            EXPECT_NE(Js("$('item0').querySelector('img').src").find(c.picture), std::string::npos);
        }
    }
    ASSERT_EQ(Call("updateItem", {"2", "12345", "0", "0"}), ScriptStatus::kOk);
    EXPECT_EQ(Js("$('item0').querySelector('b').textContent"), "#12345");

    ASSERT_EQ(Call("updateItem", {"0", "0", "1", "0"}), ScriptStatus::kOk);
    EXPECT_EQ(Js("$('rightDiv').children.length"), "2");
    EXPECT_EQ(Js("$('rightDiv').children[1].id"), "item1");
}

TEST_F(PageTest, AboutOverlayShowsOnEachCallAndAClickHidesIt) {
    // The second round shows that the overlay opens again after a click has hidden it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Call("showAbout", {"<img class='vcenter' src='res://morvane.exe/JPEG/141'/>"}),
                  ScriptStatus::kOk);
        EXPECT_EQ(Style("about", "display"), "block");
        EXPECT_EQ(Style("about", "position"), "absolute");
        EXPECT_EQ(Style("about", "width"), "253px");
        EXPECT_EQ(Js("$('about').querySelector('img').className"), "vcenter");
        // naturalWidth stays 0 until the picture has loaded, hence the wait.
        EXPECT_TRUE(IterateUntil(
            [&] { return Js("$('about').querySelector('img').naturalWidth") == "253"; }));
        Js("$('about').click(); ''");
        EXPECT_EQ(Style("about", "display"), "none");
    }
}

TEST_F(PageTest, GroupsToggleAndTheirButtonsSwitchPictures) {
    // The group's number ties the parts together: both handlers pass "4", which leads to groupBtn4
    // for the picture and groupDiv4 for the part that folds. The pictures are 139 open, 147 open
    // under the pointer, 140 closed and 148 closed under the pointer.
    std::string group =
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' "
        "onClick='toggleGroup(\"4\")'  onMouseOver='changeGroupBtn(\"4\", true)' "
        "onMouseOut='changeGroupBtn(\"4\", false)'><td colspan='2'><img "
        "src='res://morvane.exe/JPEG/139' id='groupBtn4' class='groupBtn' "
        "align='left'/>Measurement</td></tr></table><div id='groupDiv4'><table width='100%' "
        "cellspacing='1'><tr class='rowHeader'><td colspan='2'><tr><td width='50%'>Mode</td><td "
        "width='50%'>endless </td></tr></table></div>";
    ASSERT_EQ(Call("showConfiguration", {group}), ScriptStatus::kOk);
    auto picture = [&] {
        std::string src = Js("$('groupBtn4').src");
        return src.substr(src.rfind('/') + 1);
    };
    auto header = std::string("document.querySelector('#currentConfig .rowHeaderGroup')");
    auto fire = [&](const char* event) {
        Js(header + ".dispatchEvent(new MouseEvent('" + event + "', {bubbles: true})); ''");
    };
    EXPECT_EQ(picture(), "139");
    fire("mouseover");
    EXPECT_EQ(picture(), "147");
    fire("mouseout");
    EXPECT_EQ(picture(), "139");
    fire("mouseover");
    // click() sends no mouseover, so the pointer counts as being over the header from the event
    // before. The picture must therefore go from 147 to 148, not to 140.
    Js(header + ".click(); ''");
    EXPECT_EQ(Style("groupDiv4", "display"), "none");
    EXPECT_EQ(picture(), "148");
    fire("mouseout");
    EXPECT_EQ(picture(), "140");
    fire("mouseover");
    EXPECT_EQ(picture(), "148");
    Js(header + ".click(); ''");
    EXPECT_EQ(Style("groupDiv4", "display"), "block");
    EXPECT_EQ(picture(), "147");
    EXPECT_EQ(Style("groupBtn4", "cursor"), "pointer");
}

TEST_F(PageTest, BackgroundsAndEveryPictureAtItsSize) {
    struct Picture {
        int number, width, height;
    } pictures[] = {{132, 32, 32},   {133, 32, 32},   {134, 707, 360}, {137, 32, 32},
                    {139, 14, 14},   {140, 14, 14},   {141, 253, 56},  {142, 707, 360},
                    {143, 707, 360}, {144, 707, 360}, {145, 707, 360}, {146, 707, 360},
                    {147, 14, 14},   {148, 14, 14}};
    std::string list;
    for (const auto& p : pictures) {
        list += (list.empty() ? "" : ",") + std::to_string(p.number);
    }
    // The images are kept on window because the scripts below run separately and must see the same
    // objects.
    Js("window.pictures = [" + list +
       "].map(function (n) { var i = new Image(); i.src = 'res://morvane.exe/JPEG/' + n; return i; "
       "}); ''");
    ASSERT_TRUE(IterateUntil([&] {
        // complete also becomes true for an image that failed to load, so this only ends the
        // waiting. The sizes below show whether the pictures arrived, as a failed one measures
        // 0x0.
        return Js("String(pictures.every(function (i) { return i.complete; }))") == "true";
    }));
    for (size_t i = 0; i < std::size(pictures); ++i) {
        std::string at = "pictures[" + std::to_string(i) + "]";
        std::string size = at + ".naturalWidth + 'x' + ";
        size += at + ".naturalHeight";
        EXPECT_EQ(Js(size),
                  std::to_string(pictures[i].width) + "x" + std::to_string(pictures[i].height))
            << pictures[i].number;
    }
    struct Background {
        const char* name;
        const char* number;
    } backgrounds[] = {{"NoProbe", "134"}, {"SKA10", "142"}, {"SKD40", "143"},
                       {"SKB15", "144"},   {"SKB21", "145"}, {"KLV23", "146"}};
    for (const auto& b : backgrounds) {
        ASSERT_EQ(Call("changeBackground", {b.name}), ScriptStatus::kOk);
        EXPECT_EQ(Js("document.body.className"), std::string("bodyBackground") + b.name);
        // The computed value is a whole url(...) expression, so only the resource path is looked
        // for in it.
        EXPECT_NE(Js("getComputedStyle(document.body).backgroundImage")
                      .find(std::string("/JPEG/") + b.number),
                  std::string::npos)
            << b.name;
    }
}

TEST_F(PageTest, ClicksOnCellsReachTheControllerAsWindows1252Ids) {
    ASSERT_EQ(Call("addConfiguration", {"K\xFChl_1", "", ""}), ScriptStatus::kOk);
    // The script is UTF-8, so the u-umlaut takes two bytes here. The id comes back below as the
    // single byte \xFC, as it was passed in.
    Js("$('config_K\xC3\xBChl_1').click(); ''");
    Js("document.querySelector('#configList td').click(); ''");  // the header cell, no id
    // Clicks reach the events object through the main loop, not within the script that makes them.
    ASSERT_TRUE(IterateUntil([&] { return events_.clicks.size() == 2; }));
    EXPECT_EQ(events_.clicks[0], "config_K\xFChl_1");
    EXPECT_EQ(events_.clicks[1], "");
}

TEST_F(PageTest, NavigationReloadAndF5LeaveThePageAsItIs) {
    ASSERT_EQ(Call("addConfiguration", {"Fridge", "", ""}), ScriptStatus::kOk);
    // This picture is one the program does serve, so the page staying put cannot be put down to a
    // missing resource.
    Js("location.href = 'res://morvane.exe/JPEG/141'; ''");
    Js("location.reload(); ''");
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free() releases the event's window, so the event needs a reference of its own;
    // without it the window would lose one it still needs.
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
    key->key.keyval = GDK_KEY_F5;
    gdk_event_set_device(
        key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    // TRUE means that a handler consumed the key, so it goes no further.
    EXPECT_TRUE(gtk_widget_event(page_->Widget(), key));
    gdk_event_free(key);
    // Gives a navigation or reload half a second to happen, if one had been started.
    IterateUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(events_.completed, 1);
    EXPECT_EQ(Js("location.href"), kPageUrl);
    // The entry was added by script and is not part of the page's HTML, so a reload would have
    // lost it.
    EXPECT_EQ(Js("String(!!$('config_Fridge'))"), "true");
}

// Needs no page or display, hence no fixture. The path is looked up among the built-in resources
// and not on disk: /etc/passwd finds nothing although such a file exists on the machine.
TEST(PageResources, OnlyTheProgramsOwnResourcesAreServed) {
    EXPECT_NE(FindPageResource("/HTML/103"), nullptr);
    EXPECT_NE(FindPageResource("/JPEG/141"), nullptr);
    EXPECT_EQ(FindPageResource("/JPEG/999"), nullptr);
    EXPECT_EQ(FindPageResource("/etc/passwd"), nullptr);
    // The last three bytes are U+2028 in UTF-8, a line separator that older JavaScript does not
    // allow inside a string literal. It comes out as an escape, as does the control character 1.
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01\xE2\x80\xA8"), "\"a\\\"b\\\\c\\n\\u0001\\u2028\"");
}

}  // namespace
}  // namespace morvane
