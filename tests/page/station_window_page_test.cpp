// The station's window in the real engine: numbered lines with their detail
// and the count above them, the picture kept from the text, the question
// before closing while loggers are being programmed, and the history.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/station/morvane_dlg.h"
#include "app/window/gtk_dialogs.h"
#include "app/window/gtk_report_print.h"
#include "app/window/web_page_host.h"
#include "base/json_text.h"
#include "base/protocol_constants.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/sqlite_record_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/memory_record_store.h"
#include "tests/support/page_script.h"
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
using testing::IterateUntil;
using testing::MemoryRecordStore;
using testing::PdfText;
using testing::ScopedEnv;
using testing::ScriptedDialogs;
using testing::TempFolder;
using testing::VisibleToplevel;

// The calendar a date field has opened (a popover of the window, which only
// forall reaches), or nullptr.
GtkWidget* ShownCalendar(GtkWidget* widget) {
    if (GTK_IS_CALENDAR(widget) && gtk_widget_is_visible(widget)) {
        return widget;
    }
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer out) {
                auto* calendar = static_cast<GtkWidget**>(out);
                if (*calendar == nullptr) {
                    *calendar = ShownCalendar(child);
                }
            },
            &found);
    }
    return found;
}

// Counts document loads and hands everything to the controller.
class Events : public IPageEvents {
public:
    // The load is counted, not forwarded: it finishes before a controller exists. SetUp waits for
    // the count, and StartController makes the controller's call itself.
    void OnDocumentComplete() override { ++completed; }
    void OnTableCellClick(const std::string& id) override {
        // The pointer is null until StartController has run; a click before that is dropped.
        if (dlg != nullptr) {
            dlg->OnTableCellClick(id);
        }
    }
    bool OnSysCommand(unsigned) override { return false; }
    int completed = 0;
    // Not owned; the fixture's dlg_ holds the controller.
    CMorvaneDlg* dlg = nullptr;
};

class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10, "", "", true, 162}}));
        page_ = std::make_unique<WebPageHost>();
        page_->SetEvents(&events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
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
    void StartController(IOperatorDialogs& dialogs) {
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        dlg_ = std::make_unique<CMorvaneDlg>(*page_, dialogs, dispatcher_, settings, IdleWatch);
        events_.dlg = dlg_.get();
        dlg_->OnInitDialog();
        dlg_->OnDocumentComplete();
    }
    // The history over `store` (as it is when the history opens it), its
    // reports saved to `report_path`.
    static HistoryServices ReportServices(const MemoryRecordStore& store,
                                          const std::string& report_path) {
        HistoryServices services;
        services.open = [&store](std::unique_ptr<IRecordStore>& opened, std::string&,
                                 std::string&) {
            opened = std::make_unique<MemoryRecordStore>(store);
            return true;
        };
        services.choose_report_file = [report_path](const std::string&) {
            return std::optional<std::string>(report_path);
        };
        return services;
    }
    std::string Js(const std::string& script) {
        auto value = testing::RunPageScript(*page_, script);
        EXPECT_TRUE(value.has_value()) << script;
        return value.value_or("<threw>");
    }
    std::string Line(int slot, const std::string& part) {
        return Js("(function () { var e = $('item" + std::to_string(slot) + "').querySelector(" +
                  JsonQuote(part) + "); return e ? e.textContent.trim() : '<none>'; })()");
    }

    // Keys as the keyboard gives them, to the element that has the page's focus.
    void PressKeys(std::initializer_list<guint> keys) {
        GdkDisplay* display = gdk_display_get_default();
        for (guint keyval : keys) {
            GdkKeymapKey* entries = nullptr;
            gint count = 0;
            gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries,
                                              &count);
            for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
                GdkEvent* key = gdk_event_new(type);
                key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
                key->key.keyval = keyval;
                key->key.hardware_keycode = count > 0 ? entries[0].keycode : 0;
                key->key.time = GDK_CURRENT_TIME;
                gdk_event_set_device(key,
                                     gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
                gtk_widget_event(page_->Widget(), key);
                gdk_event_free(key);
            }
            g_free(entries);
        }
    }
    // A date field typed only in part: its month alone.
    void TypePartOfADate(const std::string& id) {
        Js("$('" + id + "').value = ''; $('" + id + "').focus(); ''");
        PressKeys({GDK_KEY_1});
        ASSERT_TRUE(IterateUntil(
            [&] { return Js("String($('" + id + "').validity.badInput)") == "true"; }));
    }

    TempFolder dir_;
    Events events_;
    std::unique_ptr<WebPageHost> page_;
    GtkWidget* window_ = nullptr;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    // Declared last and so destroyed first, before the page, dialogs and dispatcher it was given.
    std::unique_ptr<CMorvaneDlg> dlg_;
};

// Eight loggers in every state a line can show, as the watch thread reports them.
TEST_F(StationWindowTest, EightNumberedLinesWithTheirDetailAndTheCount) {
    StartController(dialogs_);
    ProgrammingAttempt failed;
    failed.slot = 6;
    failed.result = static_cast<int32_t>(0x80020005);
    failed.step = "channel <b>limits</b>";  // shown as text, never as markup
    failed.command = 0x0123;
    const struct {
        int32_t state, serial, code;
        const char* status;
        const char* detail;
    } lines[] = {
        {kSlotProgramming, 1001, 40, "Logger #1001 is being programmed (40 %)", "<none>"},
        {kSlotProgramming, 1002, 75, "Logger #1002 is being programmed (75 %)", "<none>"},
        {kSlotProgrammed, 1003, 0, "Logger #1003 has been programmed.", "<none>"},
        {kSlotProgrammed, 1004, 0, "Logger #1004 has been programmed.", "<none>"},
        {kSlotProgrammed, 1005, 0, "Logger #1005 has been programmed.", "<none>"},
        {kSlotProgrammed, 1006, 0, "Logger #1006 has been programmed.", "<none>"},
        {kSlotError, 0, static_cast<int32_t>(0x80020005), "Error while programming (80020005)",
         "The logger refused the command (its status 0x05). Stopped at: channel <b>limits</b> "
         "(command 0123). Check that the configuration suits this logger's model and firmware. "
         "Unplug the logger and plug it in again to try again."},
        // The code of another model's line is the logger's model; the line shows the state's text.
        {kSlotWrongType, 0, kLoggerTypeKlv23, "Configuration does not match logger type",
         "This logger is a KLV23; the selected configuration is for a KLV20. Select a "
         "configuration for KLV23 loggers, or unplug it."},
    };
    for (int slot = 0; slot < 8; ++slot) {
        PublishLine(dlg_->Context().lines, slot, lines[slot].state, lines[slot].serial,
                    lines[slot].code, &failed);
    }
    EXPECT_EQ(Js("$('rightDiv').children.length"), "8");
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Line(slot, ".linePosition"), std::to_string(slot + 1));
        EXPECT_EQ(Line(slot, ".lineStatus"), lines[slot].status);
        EXPECT_EQ(Line(slot, ".lineDetail"), lines[slot].detail);
    }
    EXPECT_EQ(Js("$('item6').querySelectorAll('.lineDetail b').length"), "0");
    EXPECT_EQ(Js("$('lineCount').textContent"),
              "4 of 8 programmed \xC2\xB7 2 being programmed \xC2\xB7 1 failed \xC2\xB7 1 other "
              "model");
    // The detail is smaller than the line it explains.
    EXPECT_EQ(Js("getComputedStyle(document.querySelector('.lineDetail')).fontSize"), "10px");

    // The failed logger is unplugged; the line keeps its number, searches, and the count follows.
    PublishLine(dlg_->Context().lines, 6, kSlotSearching, 0, 0);
    EXPECT_EQ(Line(6, ".linePosition"), "7");
    EXPECT_EQ(Line(6, ".lineStatus"), "Search loggers ...");
    EXPECT_EQ(Line(6, ".lineDetail"), "<none>");
    EXPECT_EQ(Js("$('lineCount').textContent"),
              "4 of 7 programmed \xC2\xB7 2 being programmed \xC2\xB7 1 other model");
}

// The picture is drawn only where no text is: every box that holds text is
// opaque, and the picture sits in the corner below the lines.
TEST_F(StationWindowTest, ThePictureNeverShowsThroughText) {
    StartController(dialogs_);
    const ProgrammingAttempt failed{.slot = 3, .result = -2, .step = "password"};
    for (int slot = 0; slot < 8; ++slot) {
        PublishLine(dlg_->Context().lines, slot, slot == 3 ? kSlotError : kSlotProgrammed,
                    1001 + slot, slot == 3 ? -2 : 0, &failed);
    }
    EXPECT_EQ(Js("document.body.className"), "bodyBackgroundSKB15");
    EXPECT_NE(Js("getComputedStyle(document.body).backgroundImage").find("/JPEG/144"),
              std::string::npos);
    EXPECT_EQ(Js("getComputedStyle(document.body).backgroundPosition"),
              "calc(100% - 5px) calc(100% - 5px)");
    EXPECT_EQ(Js("getComputedStyle(document.body).backgroundSize"), "450px auto");
    std::string boxes =
        Js("var out = ''; var boxes = [$('leftDiv'), $('lineBar')].concat("
           "Array.prototype.slice.call(document.querySelectorAll('#rightDiv .itemBox')));"
           "boxes.forEach(function (b) { out += (b.id || '?') + '=' + "
           "getComputedStyle(b).backgroundColor + ';'; }); out");
    EXPECT_EQ(boxes,
              "leftDiv=rgb(255, 255, 255);lineBar=rgb(255, 255, 255);"
              "item0=rgb(255, 255, 255);item1=rgb(255, 255, 255);item2=rgb(255, 255, 255);"
              "item3=rgb(255, 255, 255);item4=rgb(255, 255, 255);item5=rgb(255, 255, 255);"
              "item6=rgb(255, 255, 255);item7=rgb(255, 255, 255);");
    // Nothing but the boxes above carries text in the right column.
    EXPECT_EQ(Js("String($('rightDiv').innerText.length > 0 && "
                 "Array.prototype.every.call($('rightDiv').childNodes, "
                 "function (n) { return n.nodeType == 1 && n.className == 'itemBox'; }))"),
              "true");
}

// The question before the window closes, in GTK's own message dialog.
TEST_F(StationWindowTest, ClosingWhileProgrammingAsksAndOnlyYesStops) {
    GtkOperatorDialogs dialogs;
    dialogs.SetParent(GTK_WINDOW(window_));
    dialogs.SetProgrammedBy(std::string("Ann"));
    StartController(dialogs);
    for (int slot = 0; slot < 8; ++slot) {
        PublishLine(dlg_->Context().lines, slot, slot < 6 ? kSlotProgramming : kSlotProgrammed,
                    1001 + slot, 10);
    }
    const struct {
        int response;
        bool stops;
    } cases[] = {{GTK_RESPONSE_NO, false}, {GTK_RESPONSE_YES, true}};
    for (const auto& c : cases) {
        static int response;
        static std::string asked;
        response = c.response;
        asked.clear();
        g_timeout_add(
            100,
            [](gpointer) -> gboolean {
                if (GtkWidget* dialog = VisibleToplevel(GTK_TYPE_MESSAGE_DIALOG)) {
                    gchar* text = nullptr;
                    g_object_get(dialog, "text", &text, nullptr);
                    asked = text != nullptr ? text : "";
                    g_free(text);
                    gtk_dialog_response(GTK_DIALOG(dialog), response);
                }
                return G_SOURCE_REMOVE;
            },
            nullptr);
        EXPECT_EQ(dlg_->ConfirmClose(), c.stops);
        EXPECT_EQ(asked,
                  "6 loggers are being programmed. Stop now? Their programming is cut and they "
                  "are not started.");
    }
    // Once nothing is being programmed, closing asks nothing.
    for (int slot = 0; slot < 6; ++slot) {
        PublishLine(dlg_->Context().lines, slot, kSlotProgrammed, 1001 + slot, 0);
    }
    EXPECT_TRUE(dlg_->ConfirmClose());
}

TEST_F(StationWindowTest, HistoryListsFiltersLoadsOnScrollAndExports) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    MemoryRecordStore store;
    std::string error;
    for (int i = 0; i < 250; ++i) {
        store.Write(HourlyRow(i), error);
    }
    ProgrammingRecord odd = HourlyRow(250);
    odd.profile_name = "<img src=x onerror='window.hacked=1'>";
    store.Write(odd, error);
    TempFolder out;
    StartController(dialogs_);
    HistoryServices services;
    services.open = [&](std::unique_ptr<IRecordStore>& opened, std::string& description,
                        std::string&) {
        description = "Records of this station";
        opened = std::make_unique<MemoryRecordStore>(store);
        return true;
    };
    services.choose_export_file = [&](const std::string&) {
        return std::optional<std::string>(out.File("history.csv"));
    };
    dlg_->SetHistoryServices(std::move(services));

    EXPECT_EQ(Js("getComputedStyle($('history')).display"), "none");
    Js("$('history_open').click(); ''");
    auto rows = [&] { return Js("String($('historyRows').children.length)"); };
    ASSERT_TRUE(IterateUntil([&] { return rows() == "100"; }));
    EXPECT_EQ(Js("getComputedStyle($('history')).display"), "flex");
    // Newest first, local time with its offset; a profile name is only text.
    EXPECT_EQ(Js("$('historyRows').children[0].children[0].textContent"),
              "2026-12-11 11:00:00 +01:00");
    EXPECT_EQ(Js("$('historyRows').children[0].children[3].textContent"),
              "<img src=x onerror='window.hacked=1'>");
    EXPECT_EQ(Js("$('historyRows').children[1].children[1].textContent"), "5249");
    EXPECT_EQ(Js("String(window.hacked)"), "undefined");
    EXPECT_EQ(Js("$('historyNote').textContent"),
              "Records of this station: 100 rows shown, more below");

    // Scrolling to the end loads the next page, and so on to the last.
    for (const char* expected : {"200", "251"}) {
        Js("$('historyScroll').scrollTop = $('historyScroll').scrollHeight; "
           "loadMoreIfShort(); ''");
        ASSERT_TRUE(IterateUntil([&] { return rows() == expected; })) << rows();
    }
    EXPECT_EQ(Js("getComputedStyle($('history_more')).display"), "none");

    // Filters: failed rows of the local 2 and 3 December of the configuration "Freezer".
    Js("$('historyProfile').value = 'freezer'; $('historyResult').value = 'failed';"
       "$('historyFrom').value = '2026-12-02'; $('historyTo').value = '2026-12-03'; ''");
    Js("$('history_apply').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return rows() == "5"; })) << rows();
    EXPECT_EQ(Js("$('historyRows').children[0].className"), "historyFailed");
    // Enter in a field applies it too.
    Js("$('historySerial').value = '5060'; $('historySerial').dispatchEvent("
       "new KeyboardEvent('keydown', {key: 'Enter'})); ''");
    ASSERT_TRUE(IterateUntil([&] { return rows() == "1"; })) << rows();

    // The export names operators: kept to its owner like the record, whatever
    // the umask, also where it replaces a file others could read.
    const std::string csv_path = out.File("history.csv");
    const mode_t umask_before = ::umask(022);
    for (int run = 0; run < 2; ++run) {
        dialogs_.messages.clear();
        Js("$('history_export').click(); ''");
        ASSERT_TRUE(IterateUntil([&] { return !dialogs_.messages.empty(); }));
        EXPECT_EQ(dialogs_.messages.back(), "1 row was exported to " + csv_path + ".");
        struct stat st {};
        ASSERT_EQ(::stat(csv_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << run;
        ::chmod(csv_path.c_str(), 0644);
    }
    ::umask(umask_before);
    std::ifstream file(csv_path);
    std::stringstream csv;
    csv << file.rdbuf();
    EXPECT_NE(csv.str().find(",5060,"), std::string::npos) << csv.str();

    Js("$('history_close').click(); ''");
    ASSERT_TRUE(
        IterateUntil([&] { return Js("getComputedStyle($('history')).display") == "none"; }));
}

// At the window's first size and at 894 x 701, every column is in view with
// the longest texts a station writes: the operator and "Programmed by" never
// need the list scrolled sideways.
TEST_F(StationWindowTest, HistoryColumnsFitTheWindowWithTheOperatorInView) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    MemoryRecordStore store;
    std::string error;
    for (int i = 0; i < 30; ++i) {
        ProgrammingRecord row = HourlyRow(i);
        row.serial = 4294967295LL - i;
        row.result_text = "the logger refused the command (its status 0x05)";
        row.attempts = 12;
        row.profile_name =
            "K\xC3\xBChlraum Charge 2-8 \xC2\xB0"
            "C Nachtschicht Halle 4";
        row.profile_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
        row.operator_name = "Annegret Schulze-Wittenberg";
        row.operator_login = "aschulzewittenberg";
        row.programmed_by = "Qualit\xC3\xA4tssicherung Werk 2";
        row.model = "KLV23";
        row.firmware = "1.36.4";
        row.usb_position = 16;
        row.station = "kuehlhaus-station-03.werk2.example";
        store.Write(row, error);
    }
    StartController(dialogs_);
    HistoryServices services;
    services.open = [&](std::unique_ptr<IRecordStore>& opened, std::string& description,
                        std::string&) {
        description = "Records of this station";
        opened = std::make_unique<MemoryRecordStore>(store);
        return true;
    };
    dlg_->SetHistoryServices(std::move(services));
    Js("$('history_open').click(); ''");
    ASSERT_TRUE(
        IterateUntil([&] { return Js("String($('historyRows').children.length)") == "30"; }));
    EXPECT_EQ(Js("Array.prototype.map.call(document.querySelectorAll('#historyTable th'), "
                 "function (h) { return h.textContent; }).join('|')"),
              "Started|Serial|Result|Configuration|Fingerprint|Operator|Programmed by|Verified|"
              "Model|Firmware|Pos.|Ended|Station");
    auto cell = [&](int column) {
        return Js("$('historyRows').children[0].children[" + std::to_string(column) +
                  "].textContent");
    };
    EXPECT_EQ(cell(3),
              "K\xC3\xBChlraum Charge 2-8 \xC2\xB0"
              "C Nachtschicht Halle 4");
    EXPECT_EQ(cell(4), "0123456789ab");
    EXPECT_EQ(cell(5), "Annegret Schulze-Wittenberg (aschulzewittenberg)");
    EXPECT_EQ(cell(6), "Qualit\xC3\xA4tssicherung Werk 2");

    const struct { int width, height; } sizes[] = {{894, 701}, {884, 645}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        gtk_window_resize(GTK_WINDOW(window_), size.width, size.height);
        ASSERT_TRUE(IterateUntil([&] {
            return Js("window.innerWidth + 'x' + window.innerHeight") ==
                   std::to_string(size.width) + "x" + std::to_string(size.height);
        }));
        // Each cell of the operator, "Programmed by" and the station (the
        // last column) lies inside the viewport across; the first row's also
        // from top to bottom. Those outside are listed.
        EXPECT_EQ(Js("(function () {"
                     "  var out = [], view = document.documentElement;"
                     "  var rows = $('historyRows').children;"
                     "  for (var r = 0; r < rows.length; ++r) {"
                     "    [5, 6, 12].forEach(function (c) {"
                     "      var b = rows[r].children[c].getBoundingClientRect();"
                     "      if (b.width <= 0 || b.left < 0 || b.right > view.clientWidth ||"
                     "          (r == 0 && (b.top < 0 || b.bottom > view.clientHeight))) {"
                     "        out.push(r + ':' + c + ' ' + JSON.stringify(b));"
                     "      }"
                     "    });"
                     "  }"
                     "  var list = $('historyScroll');"
                     "  if (list.scrollWidth > list.clientWidth) {"
                     "    out.push('scrolls sideways: ' + list.scrollWidth);"
                     "  }"
                     "  return out.join('; ');"
                     "})()"),
                  "");
        // The fingerprint is never broken over lines.
        EXPECT_EQ(Js("String($('historyRows').children[0].children[4].getClientRects().length)"),
                  "1");
    }
}

// The configuration filter takes part of the name in either case, "%" as a
// percent sign; a date picked in the field's calendar filters like one typed.
TEST_F(StationWindowTest, HistoryFiltersByPartOfTheNameAndACalendarDate) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    TempFolder folder;
    const std::string path = folder.File("records/records.sqlite");
    const char* const names[] = {
        "Fridge 2-8 \xC2\xB0"
        "C",
        "FREEZER -20 \xC2\xB0"
        "C",
        "100% humidity", "100 percent"};
    {
        std::string error;
        auto store = SqliteRecordStore::Open(path, true, error);
        ASSERT_NE(store, nullptr) << error;
        for (int i = 0; i < 16; ++i) {
            ProgrammingRecord row = HourlyRow(i * 24);  // one day each, from 1 December
            row.attempt_id = std::string(30, 'a') + std::to_string(10 + i);
            row.profile_name = names[i % 4];
            ASSERT_TRUE(store->Write(row, error)) << error;
        }
    }
    StartController(dialogs_);
    HistoryServices services;
    services.open = [&](std::unique_ptr<IRecordStore>& opened, std::string& description,
                        std::string& error) {
        description = "Records of this station";
        opened = SqliteRecordStore::Open(path, false, error);
        return opened != nullptr;
    };
    dlg_->SetHistoryServices(std::move(services));
    auto rows = [&] { return Js("String($('historyRows').children.length)"); };
    auto names_shown = [&] {
        return Js(
            "Array.prototype.map.call($('historyRows').children, function (r) {"
            " return r.children[3].textContent; }).filter(function (n, i, all) {"
            " return all.indexOf(n) == i; }).sort().join('|')");
    };
    Js("$('history_open').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return rows() == "16"; })) << rows();

    const struct {
        const char* typed;
        const char* rows;
        std::string names;
    } cases[] = {
        {"\xC2\xB0"
         "c",
         "8", std::string(names[1]) + "|" + names[0]},
        {"freez", "4", names[1]},
        {"100%", "4", names[2]},
        {"fridge 2-8 \xC2\xB0"
         "C",
         "4", names[0]},
        {"_", "0", ""},
    };
    for (const auto& c : cases) {
        Js("$('historyNote').textContent = ''; $('historyProfile').value = " + JsonQuote(c.typed) +
           "; $('history_apply').click(); ''");
        ASSERT_TRUE(IterateUntil([&] { return Js("$('historyNote').textContent") != ""; }));
        EXPECT_EQ(rows(), c.rows) << c.typed;
        EXPECT_EQ(names_shown(), c.names) << c.typed;
    }

    // From picked in the calendar the field opens with the space bar: the
    // rows of 3 December on.
    Js("$('historyProfile').value = ''; $('historyFrom').focus(); ''");
    PressKeys({GDK_KEY_space});
    GtkWidget* calendar = nullptr;
    ASSERT_TRUE(IterateUntil([&] {
        calendar = ShownCalendar(window_);
        return calendar != nullptr;
    })) << "no calendar opened";
    gtk_calendar_select_month(GTK_CALENDAR(calendar), 11, 2026);
    gtk_calendar_select_day(GTK_CALENDAR(calendar), 3);
    ASSERT_TRUE(IterateUntil([&] { return Js("$('historyFrom').value") == "2026-12-03"; }))
        << Js("$('historyFrom').value");
    Js("$('historyNote').textContent = ''; $('history_apply').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return Js("$('historyNote').textContent") != ""; }));
    EXPECT_EQ(rows(), "14");
    EXPECT_EQ(Js("$('historyRows').lastChild.children[0].textContent"),
              "2026-12-03 01:00:00 +01:00");
}

// "Profile changes" shows the trail with the history's configuration and
// dates; serial, result and the export are the programming record's.
TEST_F(StationWindowTest, HistoryShowsProfileChangesWithTheSameFilters) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    TempFolder folder;
    const std::string path = folder.File("records/records.sqlite");
    {
        std::string error;
        auto store = SqliteRecordStore::Open(path, true, error);
        ASSERT_NE(store, nullptr) << error;
        std::vector<ProfileChangeRow> rows;
        for (int day = 1; day <= 3; ++day) {
            ProfileChangeRow row;
            row.change_id = "0" + std::to_string(day);
            row.time_utc = "2026-12-0" + std::to_string(day) + "T10:00:00.000Z";
            row.station = "bench-1";
            row.operator_name = "Anna";
            row.profile_name = day == 2 ? "Freezer" : "Fridge";
            row.action = "changed";
            row.keys = {{"Limits/Max0", "8.0", "10.0"}};
            row.reason = "<b>new probe</b>";
            row.fingerprint_before = std::string(64, 'a');
            row.fingerprint_after = std::string(64, 'b');
            rows.push_back(row);
        }
        ASSERT_TRUE(store->WriteChanges(rows, error)) << error;
    }
    StartController(dialogs_);
    HistoryServices services;
    services.open = [](std::unique_ptr<IRecordStore>& opened, std::string& description,
                       std::string&) {
        description = "Records of this station";
        opened = std::make_unique<MemoryRecordStore>();
        return true;
    };
    services.open_trail = [&](std::string& where, std::string& error) {
        where = path;
        return std::unique_ptr<IProfileTrail>(SqliteRecordStore::Open(path, false, error));
    };
    services.choose_export_file = [](const std::string&) { return std::optional<std::string>(); };
    dlg_->SetHistoryServices(std::move(services));

    Js("$('history_open').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return Js("$('historyNote').textContent") != ""; }));
    Js("$('history_changes').click(); ''");
    auto rows = [&] { return Js("String($('historyChangeRows').children.length)"); };
    ASSERT_TRUE(IterateUntil([&] { return rows() == "3"; })) << rows();
    EXPECT_EQ(Js("getComputedStyle($('historyChangesTable')).display"), "table");
    EXPECT_EQ(Js("getComputedStyle($('historyTable')).display"), "none");
    EXPECT_EQ(Js("getComputedStyle($('history_export')).display"), "none");
    EXPECT_EQ(Js("getComputedStyle($('historySerial').parentNode).display"), "none");
    // Newest first, local time; texts are only text; the keys with old and new.
    auto cell = [&](int row, int column) {
        return Js("$('historyChangeRows').children[" + std::to_string(row) + "].children[" +
                  std::to_string(column) + "].textContent");
    };
    EXPECT_EQ(cell(0, 0), "2026-12-03 11:00:00 +01:00");
    EXPECT_EQ(cell(0, 4), "<b>new probe</b>");
    EXPECT_EQ(cell(0, 5), std::string(12, 'a'));
    EXPECT_EQ(cell(0, 8), "Limits/Max0: 8.0 -> 10.0");
    EXPECT_EQ(Js("$('historyNote').textContent"), "Profile changes of this station: 3 changes");

    // The same filters: a configuration, and a local date range.
    Js("$('historyProfile').value = 'Fridge'; $('history_apply').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return rows() == "2"; })) << rows();
    Js("$('historyFrom').value = '2026-12-02'; $('historyTo').value = '2026-12-03'; "
       "$('history_apply').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return rows() == "1"; })) << rows();
    EXPECT_EQ(cell(0, 0), "2026-12-03 11:00:00 +01:00");
    TypePartOfADate("historyTo");
    Js("$('history_apply').click(); ''");
    ASSERT_TRUE(IterateUntil([&] {
        return Js("$('historyNote').textContent") ==
               "To is not a whole date: type its day, month and year, or pick it in its calendar";
    })) << Js("$('historyNote').textContent");

    // Back to the programming record: its table, filters and export again.
    Js("$('historyTo').value = ''; $('history_programming').click(); ''");
    ASSERT_TRUE(
        IterateUntil([&] { return Js("getComputedStyle($('historyTable')).display") == "table"; }));
    EXPECT_EQ(Js("getComputedStyle($('historyChangesTable')).display"), "none");
    EXPECT_NE(Js("getComputedStyle($('history_export')).display"), "none");
    EXPECT_NE(Js("getComputedStyle($('historySerial').parentNode).display"), "none");
}

// The line bar's "Save batch ..." reaches the controller, which writes the
// batch's PDF where the save dialog points; printing draws the same pages
// through GTK's print operation (its export action, since the dialog is modal).
TEST_F(StationWindowTest, TheBatchReportIsSavedAsPdfAndPrintedAsTheSamePages) {
    MemoryRecordStore store;
    std::string error;
    ProgrammingRecord old = HourlyRow(0);
    old.serial = 6999;
    old.station = StationName();
    store.Write(old, error);
    StartController(dialogs_);
    for (int i = 0; i < 120; ++i) {  // enough rows for several pages
        ProgrammingRecord row = HourlyRow(i);
        row.started_utc = row.ended_utc = UtcTimeText(std::chrono::system_clock::now());
        row.station = StationName();
        row.profile_name = "Fridge";
        store.Write(row, error);
    }
    TempFolder out;
    HistoryServices services = ReportServices(store, out.File("batch.pdf"));
    std::optional<BatchReport> printed;
    services.print_report = [&](const BatchReport& report, std::string&) {
        printed = report;
        return true;
    };
    dlg_->SetHistoryServices(std::move(services));

    Js("$('report_batch_save').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return !dialogs_.messages.empty(); }));
    EXPECT_EQ(dialogs_.messages.back(),
              "The report (120 loggers \xB7 96 programmed \xB7 24 failed) was saved to " +
                  out.File("batch.pdf") + ".");
    std::string saved = PdfText(out.File("batch.pdf"));
    for (const char* expected : {"Fridge", "5000", "5119", "Page 1 of 3", "Page 3 of 3",
                                 "Total: 120 loggers \xC2\xB7 96 programmed \xC2\xB7 24 failed"}) {
        EXPECT_NE(saved.find(expected), std::string::npos) << expected << "\n" << saved;
    }
    EXPECT_EQ(saved.find("6999"), std::string::npos) << "programmed before the selection";

    Js("$('report_batch_print').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return printed.has_value(); }));
    ASSERT_TRUE(PrintBatchReport(GTK_WINDOW(window_), *printed, error, out.File("printed.pdf")))
        << error;
    EXPECT_EQ(PdfText(out.File("printed.pdf")), saved);
}

// "Save report ..." in the history takes every filter the history has: the
// report holds exactly the rows the history shows, a logger with two
// profiles in two rows.
TEST_F(StationWindowTest, TheHistorysReportHoldsExactlyTheFilteredRows) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    MemoryRecordStore store;
    std::string error;
    for (int i = 0; i < 72; ++i) {
        store.Write(HourlyRow(i), error);
    }
    ProgrammingRecord again = HourlyRow(61);  // 5061, "Cold room" at first
    again.started_utc = again.ended_utc = "2026-12-03T20:00:00.000Z";
    again.profile_name = "Freezer";
    store.Write(again, error);
    StartController(dialogs_);
    TempFolder out;
    dlg_->SetHistoryServices(ReportServices(store, out.File("history.pdf")));
    Js("$('history_open').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return Js("$('historyNote').textContent") != ""; }));

    const struct {
        const char* filter;  // script setting the fields
        size_t rows;
    } cases[] = {
        {"$('historyProfile').value = 'Freezer'; $('historyResult').value = 'failed';"
         "$('historyFrom').value = '2026-12-02'; $('historyTo').value = '2026-12-03';",
         5},
        {"$('historyProfile').value = ''; $('historyResult').value = '';"
         "$('historySerial').value = '5061';",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Js(std::string(c.filter) + " $('history_apply').click(); ''");
        ASSERT_TRUE(IterateUntil([&] {
            return Js("String($('historyRows').children.length)") == std::to_string(c.rows);
        }));
        // The history's rows as the report names them: serial and profile.
        std::string shown =
            Js("Array.from($('historyRows').children).map(function (r) {"
               " return r.children[1].textContent + ' ' + r.children[3].textContent.split(' ')[0];"
               "}).join('\\n')");
        std::vector<std::string> expected;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            expected.push_back(line);
        }
        dialogs_.messages.clear();
        Js("$('report_dates_save').click(); ''");
        ASSERT_TRUE(IterateUntil([&] { return !dialogs_.messages.empty(); }));
        EXPECT_EQ(dialogs_.messages.back().rfind("The report (", 0), 0u)
            << dialogs_.messages.back();
        std::vector<std::string> printed =
            testing::ReportTableRows(PdfText(out.File("history.pdf")));
        std::sort(expected.begin(), expected.end());
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(printed, expected) << PdfText(out.File("history.pdf"));
    }
}

// The save dialog the export uses: the folder is chosen first, then the
// answer given once the dialog has taken it in.
TEST_F(StationWindowTest, SaveDialogGivesThePathChosenOrNothing) {
    TempFolder out;
    // Static, as are the answer and the chooser below, because the timer callbacks cannot capture.
    static std::string folder;
    folder = out.Path();
    for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
        static int answer;
        static GtkWidget* chooser;
        answer = response;
        // Cleared in each round so that the inner timer cannot answer a dialog of the round
        // before. If no chooser is found it stays null and nothing is sent.
        chooser = nullptr;
        g_timeout_add(
            200,
            [](gpointer) -> gboolean {
                chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
                if (chooser != nullptr) {
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
                }
                // The chooser takes in a new folder asynchronously. Answering from a second timer,
                // 500 ms later, gives it time; an immediate answer could still return the old
                // folder.
                g_timeout_add(
                    500,
                    [](gpointer) -> gboolean {
                        if (chooser != nullptr) {
                            gtk_dialog_response(GTK_DIALOG(chooser), answer);
                        }
                        return G_SOURCE_REMOVE;
                    },
                    nullptr);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        // Blocks until the inner timer has answered, so both timers run inside this call.
        std::optional<std::string> path =
            ChooseSaveFile(GTK_WINDOW(window_), "Export", "morvane-records.csv");
        if (response == GTK_RESPONSE_ACCEPT) {
            // The path is the folder set by the timer joined with the suggested name, which nobody
            // has edited.
            EXPECT_EQ(path, out.File("morvane-records.csv"));
        } else {
            EXPECT_EQ(path, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace morvane
