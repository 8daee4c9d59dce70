// The page's web process killed under the running window: the page is
// loaded again and comes back with its list, selection, summary, background,
// count and lines, and the operator is told once, not once per failed call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/window/web_page_host.h"
#include "programming/watch_loop.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"
#include "tests/support/test_lines.h"

namespace morvane {
namespace {

using testing::ConfigXml;
using testing::IdleWatch;
using testing::InlineDispatcher;
using testing::IterateUntil;
using testing::ScriptedDialogs;
using testing::TempFolder;

// The field of /proc/PID/stat after the command's closing parenthesis.
std::string StatField(const std::string& stat, int field) {
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string value;
    for (int i = 3; i <= field && rest >> value; ++i) {
    }
    return value;
}

// The WebKit web processes started below this process (directly, or inside
// a sandbox's launcher), by their pids.
std::vector<pid_t> WebProcesses() {
    std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
    std::vector<pid_t> web;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
        std::ifstream comm_file(entry.path() / "comm");
        std::string comm;
        std::getline(comm_file, comm);
        if (stat.empty() || StatField(stat, 3) == "Z") {
            continue;
        }
        const pid_t pid = std::stoi(name);
        parents.emplace_back(pid, std::stoi(StatField(stat, 4)));
        if (comm.rfind("WebKitWebProces", 0) == 0) {
            web.push_back(pid);
        }
    }
    auto below_us = [&](pid_t pid) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            pid_t parent = 0;
            for (const auto& [p, pp] : parents) {
                if (p == pid) {
                    parent = pp;
                }
            }
            if (parent == getpid()) {
                return true;
            }
            pid = parent;
        }
        return false;
    };
    std::vector<pid_t> ours;
    for (pid_t pid : web) {
        if (below_us(pid)) {
            ours.push_back(pid);
        }
    }
    return ours;
}

class PageReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        dir_.Write("config.xml", ConfigXml({{"Fridge", 10, "cold room", "", true, 162},
                                            {"Freezer", 11},
                                            {"Cellar", 12}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        dlg_ = std::make_unique<CMorvaneDlg>(page_, dialogs_, dispatcher_, settings, IdleWatch);
        page_.SetEvents(dlg_.get());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 884, 645);
        gtk_container_add(GTK_CONTAINER(window_), page_.Widget());
        gtk_widget_show_all(window_);
        dlg_->OnInitDialog();
        page_.Load();
        ASSERT_TRUE(IterateUntil([&] { return Js("String(!!$('config_Cellar'))") == "true"; }));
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
    // What the page shows: the list with its selection, the summary's first
    // words, the background, the count and each line's status and detail.
    std::string Shown() {
        return Js(
            "(function () { var out = []; var cells = document.querySelectorAll('#configList "
            "td.itemBoxItem, #configList td.itemBoxItemSelected');"
            "for (var i = 0; i < cells.length; ++i) {"
            "  out.push(cells[i].id + (cells[i].className == 'itemBoxItemSelected' ? ' *' : '')); }"
            "out.push('summary ' + ($('currentConfig').textContent.indexOf('Freezer') >= 0));"
            "out.push(document.body.className); out.push($('lineCount').textContent);"
            "var lines = document.querySelectorAll('#rightDiv .itemBox');"
            "for (var j = 0; j < lines.length; ++j) {"
            "  var d = lines[j].querySelector('.lineDetail');"
            "  out.push(lines[j].id + ' ' + "
            "lines[j].querySelector('.lineStatus').textContent.trim()"
            "    + (d ? ' / ' + d.textContent : '')); }"
            "return out.join('\\n'); })()");
    }

    TempFolder dir_;
    WebPageHost page_;
    ScriptedDialogs dialogs_;
    InlineDispatcher dispatcher_;
    std::unique_ptr<CMorvaneDlg> dlg_;
    GtkWidget* window_ = nullptr;
};

TEST_F(PageReloadTest, AKilledWebProcessBringsThePageBackWithItsListAndLines) {
    dialogs_.answers = {kDialogNo};
    dlg_->OnTableCellClick("config_Freezer");
    testing::PublishLine(dlg_->Context().lines, 0, kSlotProgrammed, 1001, 1);
    testing::PublishLine(dlg_->Context().lines, 1, kSlotProgramming, 1002, 30);
    testing::PublishLine(dlg_->Context().lines, 2, kSlotSearching, 0, 0);
    const std::string before = Shown();
    ASSERT_NE(before.find("item1 Logger #1002 is being programmed (30 %)"), std::string::npos)
        << before;
    ASSERT_NE(before.find("config_Freezer *"), std::string::npos) << before;
    const size_t told_before = dialogs_.messages.size();

    std::vector<pid_t> web = WebProcesses();
    ASSERT_FALSE(web.empty()) << "no web process below " << getpid();
    for (pid_t pid : web) {
        ASSERT_EQ(kill(pid, SIGKILL), 0);
    }
    // The lines go on changing meanwhile; the page shows where they got to.
    for (int percent = 40; percent <= 90; percent += 10) {
        testing::PublishLine(dlg_->Context().lines, 1, kSlotProgramming, 1002, percent);
        IterateUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(IterateUntil([&] { return page_.Reloads() == 1 && page_.Loaded(); }));
    ASSERT_TRUE(IterateUntil([&] {
        return dialogs_.messages.size() > told_before &&
               Shown().find("(90 %)") != std::string::npos;
    }));
    std::string after = Shown();
    std::string expected = before;
    expected.replace(expected.find("(30 %)"), 6, "(90 %)");
    EXPECT_EQ(after, expected);
    // Told once, in a sentence of its own; no box per call that was cut.
    EXPECT_EQ(
        std::vector<std::string>(dialogs_.messages.begin() + told_before, dialogs_.messages.end()),
        std::vector<std::string>{kPageReloadedText});
    // The page takes calls again; a click reaches the controller again.
    dialogs_.answers = {kDialogNo};
    Js("$('config_Cellar').click(); ''");
    ASSERT_TRUE(IterateUntil([&] { return Shown().find("config_Cellar *") != std::string::npos; }));
    EXPECT_EQ(page_.Reloads(), 1);
}

}  // namespace
}  // namespace morvane
