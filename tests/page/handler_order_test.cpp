// The window's handlers in order, in the real engine: no page call waits
// for the page; the page hands its events over one at a time, so that a
// handler waiting for the operator in a question's own main loop does not let
// the next click run inside it; the watch thread's status lines go on while a
// question waits for the operator.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/station/queue_dispatcher.h"
#include "app/window/web_page_host.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/memory_record_store.h"
#include "tests/support/page_script.h"
#include "tests/support/test_lines.h"

namespace morvane {
namespace {

using testing::PublishLine;

using testing::IterateUntil;

// The page, noting every call in the shared log.
class LoggingPage final : public IPage {
public:
    LoggingPage(WebPageHost& page, std::vector<std::string>& log) : page_(page), log_(log) {}
    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override {
        log_.push_back(name == "updateItem" ? name + " " + args[2] : name);
        return page_.Invoke(name, args);
    }
    std::vector<ScriptStatus> InvokeEach(
        const std::string& name, const std::vector<std::vector<std::string>>& calls) override {
        log_.push_back(name + " x" + std::to_string(calls.size()));
        return page_.InvokeEach(name, calls);
    }
    void Ask(const std::string& name, const std::vector<std::string>& args,
             const Answer& answer) override {
        log_.push_back("ask " + name);
        page_.Ask(name, args, [this, name, answer](const ScriptOutcome& outcome) {
            log_.push_back("answer " + name + " " + outcome.value);
            answer(outcome);
        });
    }

private:
    WebPageHost& page_;
    std::vector<std::string>& log_;
};

// Questions that stay open a while in a main loop of their own, as a modal
// GTK dialog does; `while_open` runs when one opens.
class ModalDialogs final : public IOperatorDialogs {
public:
    explicit ModalDialogs(std::vector<std::string>& log) : log_(log) {}
    int MessageBox(const std::string&, MessageButtons) override {
        log_.push_back("question");
        if (while_open) {
            while_open();
        }
        OpenFor(300);
        log_.push_back("answered");
        return kDialogNo;
    }
    int Prompt(PromptRequest&) override {
        log_.push_back("prompt");
        OpenFor(100);
        return kDialogCancel;
    }
    std::function<void()> while_open;

private:
    static void OpenFor(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        IterateUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    std::vector<std::string>& log_;
};

class HandlerOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_DISPLAY();
        dir_.Write("config.xml", testing::ConfigXml({{"Fridge", 10}, {"Freezer", 11}}));
        ControllerSettings settings;
        settings.config_file = dir_.File("config.xml");
        dlg_ = std::make_unique<CMorvaneDlg>(logging_page_, dialogs_, dispatcher_, settings,
                                             WatchProc{});
        page_.SetEvents(dlg_.get());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window_), page_.Widget());
        gtk_widget_show_all(window_);
        dlg_->OnInitDialog();
        page_.Load();
        ASSERT_TRUE(IterateUntil([&] { return Logged("changeBackground") == 1; }));
        log_.clear();
    }
    void TearDown() override {
        if (window_ != nullptr) {
            page_.SetEvents(nullptr);
            dlg_->OnDestroy();
            gtk_widget_destroy(window_);
        }
    }
    size_t Logged(const std::string& entry) const {
        return static_cast<size_t>(std::count(log_.begin(), log_.end(), entry));
    }
    // Work queued by other threads runs as the window's wake-up runs it.
    static gboolean RunQueued(gpointer self) {
        auto* test = static_cast<HandlerOrderTest*>(self);
        test->page_.RunHoldingEvents([test] { test->dispatcher_.RunPending(); });
        return G_SOURCE_REMOVE;
    }
    void Click(const std::string& script) { testing::RunPageScript(page_, script + " ''"); }

    testing::TempFolder dir_;
    std::vector<std::string> log_;
    WebPageHost page_;
    LoggingPage logging_page_{page_, log_};
    ModalDialogs dialogs_{log_};
    QueueDispatcher dispatcher_{[this] { g_idle_add(RunQueued, this); }};
    std::unique_ptr<CMorvaneDlg> dlg_;
    GtkWidget* window_ = nullptr;
};

TEST_F(HandlerOrderTest, ADoubleClickAsksOnceAndALaterClickWaitsItsTurn) {
    Click(
        "var e = document.getElementById('config_Freezer'); e.click(); e.click(); "
        "document.getElementById('config_Fridge').click();");
    ASSERT_TRUE(IterateUntil([&] { return Logged("answered") == 2; }));
    IterateUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(Logged("question"), 2u);
    // Each click's calls and question before the next click's.
    std::vector<std::string> expected = {
        "selectConfiguration", "showConfiguration", "question", "answered",
        "selectConfiguration", "showConfiguration", "question", "answered"};
    EXPECT_EQ(log_, expected);
}

// A handler's page calls are posted: it returns before any of them has run,
// without running the main loop, and they run in the order made.
TEST_F(HandlerOrderTest, NoPageCallWaitsForThePage) {
    bool loop_ran = false;
    g_idle_add(
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &loop_ran);
    EXPECT_TRUE(dlg_->OnSysCommand(kAboutCommand));
    for (int percent = 10; percent <= 100; percent += 10) {
        dlg_->OnSlotStatus(0, testing::TestLine(kSlotProgramming, 4711, percent));
    }
    EXPECT_FALSE(loop_ran) << "a page call ran the main loop";
    EXPECT_EQ(testing::RunPageScript(page_,
                                     "getComputedStyle($('about')).display + ' ' + "
                                     "$('item0').querySelector('.lineStatus').textContent.trim()"),
              "block Logger #4711 is being programmed (100 %)");
}

// While the form is open, a click on another profile asks the page whether
// the form holds what is not saved; the answer comes later, and the second
// click of a double-click asks nothing more.
TEST_F(HandlerOrderTest, ADoubleClickWhileTheFormIsOpenAsksThePageOnceAndTheOperatorOnce) {
    dlg_->OnEditorMessage("edit");
    ASSERT_TRUE(IterateUntil([&] { return Logged("showEditorFaults") == 1; }));
    log_.clear();
    Click("var e = document.getElementById('config_Freezer'); e.click(); e.click();");
    ASSERT_TRUE(IterateUntil([&] { return Logged("answered") == 1; }));
    IterateUntil([] { return false; }, std::chrono::milliseconds(500));
    std::vector<std::string> expected = {"ask profileEditorUnsaved",
                                         "answer profileEditorUnsaved 0",
                                         "closeProfileEditor",
                                         "showConfiguration",
                                         "changeBackground",
                                         "selectConfiguration",
                                         "showConfiguration",
                                         "question",
                                         "answered"};
    EXPECT_EQ(log_, expected);
}

// A question holds up only what asks it: the other loggers' lines change
// while it is open, in the order they were sent.
TEST_F(HandlerOrderTest, StatusLinesArrivingWhileAQuestionIsOpenAppearAtOnceInOrder) {
    std::thread watch;
    dialogs_.while_open = [&] {
        dialogs_.while_open = nullptr;
        watch = std::thread([&] {
            for (int slot = 0; slot < 3; ++slot) {
                PublishLine(dlg_->Context().lines, slot, kSlotSearching, 0, kErrNotConnected);
            }
        });
    };
    Click("document.getElementById('config_Freezer').click();");
    ASSERT_TRUE(IterateUntil([&] { return Logged("updateItem 2") == 1; }));
    watch.join();
    // The count above the lines changes with the first line only (no logger yet).
    std::vector<std::string> expected = {"selectConfiguration", "showConfiguration", "question",
                                         "updateItem 0",        "showCount",         "updateItem 1",
                                         "updateItem 2",        "answered"};
    EXPECT_EQ(log_, expected);
}

// A question of the watch thread (a logger's password) holds the page's
// clicks: one made while it is open is taken once it is answered.
TEST_F(HandlerOrderTest, AClickWhileAWatchThreadsQuestionIsOpenWaitsForTheAnswer) {
    dialogs_.while_open = [&] {
        dialogs_.while_open = nullptr;
        page_.RunScript("document.getElementById('config_Freezer').click(); ''",
                        [](const std::optional<std::string>&) {});
    };
    std::thread watch([&] { dlg_->Dialogs().MessageBox("password?", MessageButtons::kOk); });
    ASSERT_TRUE(IterateUntil([&] { return Logged("answered") == 2; }));
    watch.join();
    std::vector<std::string> expected = {"question",          "answered", "selectConfiguration",
                                         "showConfiguration", "question", "answered"};
    EXPECT_EQ(log_, expected);
}

// The report's save dialog is a question too: while the operator chooses
// where the PDF goes, the loggers' lines go on changing.
TEST_F(HandlerOrderTest, StatusLinesGoOnWhileTheReportsSaveDialogIsOpen) {
    std::thread watch;
    HistoryServices services;
    services.open = [](std::unique_ptr<IRecordStore>& store, std::string&, std::string&) {
        // One logger programmed in this batch.
        auto record = std::make_unique<testing::MemoryRecordStore>();
        ProgrammingRecord row;
        row.started_utc = row.ended_utc = UtcTimeText(std::chrono::system_clock::now());
        row.serial = 7001;
        row.station = StationName();
        std::string error;
        record->Write(row, error);
        store = std::move(record);
        return true;
    };
    services.choose_report_file = [&](const std::string&) -> std::optional<std::string> {
        log_.push_back("save dialog");
        watch = std::thread([&] {
            for (int slot = 0; slot < 2; ++slot) {
                PublishLine(dlg_->Context().lines, slot, kSlotSearching, 0, kErrNotConnected);
            }
        });
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        IterateUntil([&] { return std::chrono::steady_clock::now() >= end; });
        log_.push_back("cancelled");
        return std::nullopt;
    };
    dlg_->SetHistoryServices(std::move(services));
    Click("document.getElementById('report_batch_save').click();");
    ASSERT_TRUE(IterateUntil([&] { return Logged("updateItem 1") == 1; }));
    watch.join();
    std::vector<std::string> expected = {"save dialog", "updateItem 0", "showCount", "updateItem 1",
                                         "cancelled"};
    EXPECT_EQ(log_, expected);
}

}  // namespace
}  // namespace morvane
