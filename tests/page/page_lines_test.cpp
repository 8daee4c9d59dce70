// The lines in the real engine: up to 32 lines all in view at 1280 x 800 while
// eight keep the window's first layout, and a programmed line's detail.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/window/web_page_host.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"

namespace morvane {
namespace {

using testing::IterateUntil;

constexpr char kRefusedDetail[] =
    "The logger refused the command (its status 0x05). Stopped at: channel limits (command "
    "0123). Check that the configuration suits this logger's model and firmware. Unplug the "
    "logger and plug it in again to try again.";
// A profile's name and the time it was programmed, in Windows-1252.
constexpr char kProgrammedDetail[] =
    "Fridge \xB0"
    "C at 14:03";

class LoadEvents : public IPageEvents {
public:
    void OnDocumentComplete() override { ++completed; }
    void OnTableCellClick(const std::string&) override {}
    bool OnSysCommand(unsigned) override { return false; }
    int completed = 0;
};

class PageLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        page_ = std::make_unique<WebPageHost>();
        page_->SetEvents(&events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
        gtk_container_add(GTK_CONTAINER(window_), page_->Widget());
        gtk_widget_show_all(window_);
        page_->Load();
        ASSERT_TRUE(IterateUntil([&] { return events_.completed == 1; }));
        ASSERT_TRUE(Resize(884, 645));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
        page_.reset();
    }
    std::string Js(const std::string& script) {
        auto value = testing::RunPageScript(*page_, script);
        EXPECT_TRUE(value.has_value()) << script;
        return value.value_or("<threw>");
    }
    bool Resize(int width, int height) {
        gtk_window_resize(GTK_WINDOW(window_), width, height);
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        return IterateUntil([&] { return Js("innerWidth + 'x' + innerHeight") == size; });
    }
    void ShowLines(int count) {
        for (int slot = 0; slot < count; ++slot) {
            std::string serial = std::to_string(40001 + slot);
            std::vector<std::string> args;
            switch (slot % 4) {
                case 0:
                    args = {"4", serial, std::to_string(slot), "37", ""};
                    break;
                case 1:
                    args = {"2", serial, std::to_string(slot), "1", "Cold room 4 at 14:03"};
                    break;
                case 2:
                    // The longest detail a line has: a refused command, explained.
                    args = {"1", "0", std::to_string(slot), "80020005", kRefusedDetail};
                    break;
                default:
                    args = {"0", "0", std::to_string(slot), "0", ""};
            }
            ASSERT_EQ(page_->Invoke("updateItem", args).status, ScriptStatus::kOk);
        }
    }
    // Each line's box "left top right bottom", one per line, and the page's
    // other boxes by id.
    std::string Box(const std::string& element) {
        return Js("(function () { var r = " + element +
                  ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].join(' "
                  "'); })()");
    }
    std::vector<std::string> LineBoxes(int count) {
        std::vector<std::string> boxes;
        boxes.reserve(static_cast<size_t>(count));
        for (int slot = 0; slot < count; ++slot) {
            boxes.push_back(Box("$('item" + std::to_string(slot) + "')"));
        }
        return boxes;
    }
    struct Rect {
        double left, top, right, bottom;
    };
    static Rect Parse(const std::string& box) {
        std::istringstream in(box);
        Rect r{};
        in >> r.left >> r.top >> r.right >> r.bottom;
        return r;
    }

    LoadEvents events_;
    std::unique_ptr<WebPageHost> page_;
    GtkWidget* window_ = nullptr;
};

// The window's own frame (its header bar) takes some 50 pixels of a
// 1280 x 800 screen: the page gets the rest.
constexpr int kPageHeightAt800 = 750;

TEST_F(PageLinesTest, ThirtyTwoLinesAreAllInViewAt1280x800) {
    ASSERT_TRUE(Resize(1280, kPageHeightAt800));
    ShowLines(32);
    ASSERT_EQ(Js("$('rightDiv').children.length"), "32");
    const Rect lines = Parse(Box("$('rightDiv')"));
    const Rect buttons = Parse(Box("$('profileEditorBar')"));
    const Rect list = Parse(Box("$('leftDiv')"));
    std::vector<std::string> boxes = LineBoxes(32);
    for (int slot = 0; slot < 32; ++slot) {
        SCOPED_TRACE("line " + std::to_string(slot + 1) + ": " + boxes[slot]);
        Rect r = Parse(boxes[slot]);
        EXPECT_GT(r.bottom - r.top, 10);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, 1280);
        EXPECT_LE(r.bottom, kPageHeightAt800);
        // Not scrolled out of the lines' own part, clear of the list and the buttons.
        EXPECT_GE(r.top, lines.top);
        EXPECT_LE(r.bottom, lines.bottom);
        EXPECT_GE(r.left, list.right);
        EXPECT_TRUE(r.bottom <= buttons.top || r.right <= buttons.left || r.left >= buttons.right);
    }
    // Numbered in order down the first column, then the next.
    EXPECT_LT(Parse(boxes[0]).top, Parse(boxes[1]).top);
    EXPECT_LT(Parse(boxes[0]).left, Parse(boxes[31]).left);
    // A long detail keeps to its line; its whole text is in the tooltip.
    EXPECT_EQ(Js("$('item2').querySelector('.lineDetail').title.indexOf('try again') > 0"), "true");
}

// Lines arrive in the order the loggers get somewhere, and stand in the
// order of their USB positions.
TEST_F(PageLinesTest, LinesStandInTheOrderOfTheirPositionsWhateverCameFirst) {
    for (int slot : {7, 2, 5, 0, 3, 1, 6, 4}) {
        ASSERT_EQ(page_
                      ->Invoke("updateItem",
                               {"2", std::to_string(1001 + slot), std::to_string(slot), "1", ""})
                      .status,
                  ScriptStatus::kOk);
    }
    EXPECT_EQ(Js("Array.prototype.map.call($('rightDiv').children, function (e) { return "
                 "e.querySelector('.linePosition').textContent; }).join(',')"),
              "1,2,3,4,5,6,7,8");
}

TEST_F(PageLinesTest, EightLinesKeepTheWindowsLayout) {
    ShowLines(8);
    EXPECT_EQ(Js("document.documentElement.className"), "");
    // As the window has always drawn them: one column 450 px wide beside the
    // list, each status a 4em (44 px) line in its table (50 px), one below
    // the other.
    EXPECT_EQ(Js("getComputedStyle($('lineColumn')).width"), "450px");
    EXPECT_EQ(Js("getComputedStyle($('rightDiv')).lineHeight"), "44px");
    EXPECT_EQ(Js("getComputedStyle($('rightDiv')).columnCount"), "auto");
    EXPECT_EQ(Js("getComputedStyle($('rightDiv')).overflowY"), "visible");
    std::vector<std::string> boxes = LineBoxes(8);
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(boxes[slot]);
        Rect r = Parse(boxes[slot]);
        Rect first = Parse(boxes[0]);
        EXPECT_EQ(r.left, first.left);
        EXPECT_EQ(r.right, first.right);
        EXPECT_EQ(
            Js("$('item" + std::to_string(slot) + "').querySelector('.lineStatus').offsetHeight"),
            "50");
        if (slot > 0) {
            EXPECT_GE(r.top, Parse(boxes[slot - 1]).bottom);
        }
    }
    EXPECT_EQ(Js("getComputedStyle($('item2').querySelector('.lineDetail')).whiteSpace"), "normal");
    // A ninth line turns to the layout for many.
    ShowLines(9);
    EXPECT_EQ(Js("document.documentElement.className"), "manyLines");
}

// The detail below a programmed line (its profile and time), as for any state.
TEST_F(PageLinesTest, AProgrammedLineShowsItsDetail) {
    ASSERT_EQ(page_->Invoke("updateItem", {"2", "1234", "0", "1", kProgrammedDetail}).status,
              ScriptStatus::kOk);
    EXPECT_EQ(Js("$('item0').querySelector('.lineStatus').textContent.trim()"),
              "Logger #1234 has been programmed. Verified.");
    EXPECT_EQ(Js("$('item0').querySelector('.lineDetail').textContent"),
              "Fridge \xC2\xB0"
              "C at 14:03");
    ASSERT_EQ(page_->Invoke("updateItem", {"2", "1234", "0", "1", ""}).status, ScriptStatus::kOk);
    EXPECT_EQ(Js("String($('item0').querySelector('.lineDetail'))"), "null");
}

}  // namespace
}  // namespace morvane
