// The GTK download window driven by a real download from another thread, its
// widgets read back on the GTK thread. Needs a display (xvfb-run).
#include "app/window/gtk_download_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "tests/support/gtk_test_support.h"
#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"

namespace morvane {
namespace {

// Runs work in the default main context, which the test's thread iterates.
class MainLoopDispatcher final : public IUiDispatcher {
public:
    void Post(std::function<void()> work) override { RunSync(work); }
    bool RunSync(const std::function<void()>& work) override {
        struct Call {
            const std::function<void()>* work = nullptr;
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
        } call;
        call.work = &work;
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->work)();
                std::lock_guard<std::mutex> lock(c->mutex);
                c->finished = true;
                c->done.notify_one();
                return G_SOURCE_REMOVE;
            },
            &call);
        std::unique_lock<std::mutex> lock(call.mutex);
        call.done.wait(lock, [&] { return call.finished; });
        return true;
    }
};

class GtkDownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override { MORVANE_REQUIRE_DISPLAY(); }
    // Downloads on a worker thread while this thread runs the GTK loop; each
    // loop turn calls onTurn with the window (once it exists).
    bool Download(const std::string& url, const std::string& path,
                  const std::function<void(GtkDownloadWindow&)>& on_turn) {
        auto window = std::make_unique<GtkDownloadWindow>(ui_, nullptr);
        GtkDownloadWindow* raw = window.get();
        dialog_ = std::make_unique<CDownloadDlg>(std::move(window));
        std::atomic<bool> done{false};
        bool result = false;
        std::thread worker([&] {
            result = dialog_->Download(url, path).Ok();
            done = true;
        });
        while (!done) {
            g_main_context_iteration(nullptr, FALSE);
            if (raw->Window() != nullptr) {
                on_turn(*raw);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        window_ = raw;
        return result;
    }
    void DestroyDialog() {
        // The window is destroyed on the GTK thread: keep the loop turning.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            dialog_.reset();
            done = true;
        });
        while (!done) {
            g_main_context_iteration(nullptr, FALSE);
        }
        worker.join();
    }

    MainLoopDispatcher ui_;
    std::unique_ptr<CDownloadDlg> dialog_;
    GtkDownloadWindow* window_ = nullptr;
};

TEST_F(GtkDownloadWindowTest, ShowsProgressAndStatusThenHides) {
    test::TestHttpServer server;
    test::HttpAnswer answer;
    answer.body = std::string(100000, 'f');
    // Ten pieces of 10000 bytes, 20 ms apart, take about 200 ms. With a loop turn about every
    // millisecond, the test gets to see the bar partly filled.
    answer.piece_bytes = 10000;
    answer.piece_delay_ms = 20;
    server.Set("pkg.bin", answer);
    testing::TempFolder folder;
    bool saw_visible = false;
    std::string title;
    double midway = 0;
    ASSERT_TRUE(
        Download(server.BaseUrl() + "pkg.bin", folder.File("pkg.bin"), [&](GtkDownloadWindow& w) {
            if (gtk_widget_get_visible(w.Window())) {
                saw_visible = true;
                title = gtk_window_get_title(GTK_WINDOW(w.Window()));
                double f = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w.ProgressBar()));
                // Only a value strictly between empty and full counts, so midway stays 0 if the
                // bar jumps straight to the end.
                if (f > 0 && f < 1) {
                    midway = f;
                }
            }
        }));
    EXPECT_TRUE(saw_visible);
    EXPECT_EQ(title, "Download");
    EXPECT_GT(midway, 0.0);
    // Hidden but not destroyed, which is why the bar and the status line can still be read below.
    EXPECT_FALSE(gtk_widget_get_visible(window_->Window()));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(window_->ProgressBar())), 1.0);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window_->StatusLabel())),
                 "Request complete, dwResult = 00000001, dwError = 00000000");
    // The title bar offers no close button, which leaves Cancel as the window's own way to stop a
    // download.
    EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(window_->Window())));
    EXPECT_EQ(test::ReadText(folder.File("pkg.bin")).size(), 100000u);
    DestroyDialog();
}

TEST_F(GtkDownloadWindowTest, CancelButtonStopsTheDownload) {
    test::TestHttpServer server;
    test::HttpAnswer answer;
    answer.body = std::string(200000, 'f');
    // 200000 bytes in pieces of 4000 make 50 pieces, about a second in all, which leaves time to
    // cancel in the middle.
    answer.piece_bytes = 4000;
    answer.piece_delay_ms = 20;
    server.Set("pkg.bin", answer);
    testing::TempFolder folder;
    bool clicked = false;
    EXPECT_FALSE(
        Download(server.BaseUrl() + "pkg.bin", folder.File("pkg.bin"), [&](GtkDownloadWindow& w) {
            double f = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w.ProgressBar()));
            // Waiting for some progress makes sure that a running transfer is cancelled, not one
            // that has yet to begin; the flag limits it to one click.
            if (!clicked && f > 0) {
                clicked = true;
                gtk_button_clicked(GTK_BUTTON(w.CancelButton()));
            }
        }));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(gtk_widget_get_visible(window_->Window()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window_->StatusLabel())),
                 "Download cancelled by user");
    // A cancelled download must leave no partial file under the final name, where it could be
    // taken for a whole one.
    EXPECT_FALSE(test::PathExistsForTest(folder.File("pkg.bin")));
    DestroyDialog();
}

}  // namespace
}  // namespace morvane
