// A question left open in the window holds up only its own logger: with the
// password question of one logger open for eight seconds, the others are
// programmed, their lines say so and their rows are in the record, all while
// the question waits; answered, the asking logger is programmed too.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/common/wake_pipe.h"
#include "app/station/morvane_dlg.h"
#include "app/station/queue_dispatcher.h"
#include "app/station/watch_thread.h"
#include "app/window/gtk_dialogs.h"
#include "app/window/gtk_dispatch_source.h"
#include "app/window/web_page_host.h"
#include "records/sqlite_record_store.h"
#include "sim/simulation_plan.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigXml;
using testing::IterateUntil;
using testing::TempFolder;
using testing::VisibleToplevel;

constexpr auto kQuestionOpen = 8s;

GtkEntry* FindEntry(GtkWidget* widget) {
    if (GTK_IS_ENTRY(widget)) {
        return GTK_ENTRY(widget);
    }
    GtkEntry* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
            found = FindEntry(GTK_WIDGET(c->data));
        }
        g_list_free(children);
    }
    return found;
}

// The rows of the record file as the history would list them.
size_t RecordedRows(const std::string& path) {
    std::string error;
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, false, error);
    RecordPage page;
    if (store == nullptr || !store->ReadPage({}, std::nullopt, 100, page, error)) {
        return 0;
    }
    return page.rows.size();
}

struct OpenQuestion {
    WebPageHost* page = nullptr;
    std::string record;
    std::optional<std::chrono::steady_clock::time_point> opened;
    bool answered = false;
    std::string label;
    std::string lines_meanwhile;
    size_t rows_meanwhile = 0;
};

// Runs inside the question's own loop: waits until the password question has
// been open long enough, notes what the window and the record show then, and
// answers it.
gboolean WatchTheQuestion(gpointer data) {
    auto* q = static_cast<OpenQuestion*>(data);
    GtkWidget* dialog = VisibleToplevel(GTK_TYPE_DIALOG);
    GtkEntry* entry = dialog != nullptr ? FindEntry(dialog) : nullptr;
    if (entry == nullptr || gtk_entry_get_visibility(entry)) {
        return G_SOURCE_CONTINUE;  // no password question (yet)
    }
    const auto now = std::chrono::steady_clock::now();
    if (!q->opened) {
        q->opened = now;
    }
    if (now - *q->opened < kQuestionOpen) {
        return G_SOURCE_CONTINUE;
    }
    q->lines_meanwhile =
        testing::RunPageScript(*q->page,
                               "[1, 2].map(function (i) { return $('item' + i)"
                               ".querySelector('.lineStatus').textContent.trim(); }).join('|')")
            .value_or("<no answer>");
    q->rows_meanwhile = RecordedRows(q->record);
    gtk_entry_set_text(entry, "secret");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    q->answered = true;
    return G_SOURCE_REMOVE;
}

TEST(QuestionWindowTest, AnOpenPasswordQuestionHoldsOnlyItsOwnLogger) {
    MORVANE_REQUIRE_DISPLAY();
    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    dir.Write("plan.json", R"([{"password": "secret"}, {}, {}])");
    WatchThreadOptions options;
    SimulationPlan plan;
    std::string error;
    ASSERT_TRUE(ParseSimulationPlan(dir.File("plan.json"), plan, error)) << error;
    options.simulate = plan;
    options.working_directory = dir.Path();
    options.records_path = dir.File("record.sqlite");

    WebPageHost page;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 884, 645);
    gtk_container_add(GTK_CONTAINER(window), page.Widget());
    gtk_widget_show_all(window);
    GtkOperatorDialogs dialogs;
    dialogs.SetParent(GTK_WINDOW(window));
    dialogs.SetProgrammedBy(std::string("Ann"));
    WakePipe wake;
    QueueDispatcher dispatcher([&wake] { wake.Poke(); });
    GtkDispatchSource source(wake, dispatcher, page);
    ControllerSettings settings;
    settings.config_file = dir.File("config.xml");
    {
        CMorvaneDlg dlg(page, dialogs, dispatcher, settings, MakeWatchThread(options));
        page.SetEvents(&dlg);
        OpenQuestion question;
        question.page = &page;
        question.record = options.records_path;
        g_timeout_add(100, WatchTheQuestion, &question);
        dlg.OnInitDialog();
        page.Load();
        auto all_programmed = [&] {
            std::optional<std::string> text = testing::RunPageScript(
                page,
                "[0, 1, 2].every(function (i) { var e = $('item' + i); return e && "
                "e.querySelector('.lineStatus').textContent.indexOf('has been programmed') >= "
                "0; })");
            return text == "true";
        };
        EXPECT_TRUE(IterateUntil([&] { return question.answered && all_programmed(); }, 60s));
        EXPECT_EQ(question.lines_meanwhile,
                  "Logger #1002 has been programmed. Verified.|Logger #1003 has been "
                  "programmed. Verified.");
        EXPECT_EQ(question.rows_meanwhile, 2u) << "the rows are written while the question waits";
        dlg.RequestStop();
        dialogs.CancelOpen();
        dlg.OnDestroy();
        page.SetEvents(nullptr);
    }
    EXPECT_EQ(RecordedRows(options.records_path), 3u);
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace morvane
