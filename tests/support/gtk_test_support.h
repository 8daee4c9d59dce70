#pragma once
// GTK set up once per test program; tests skip when there is no display.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace morvane::testing {

inline bool GtkAvailable() {
    static const bool kAvailable = gtk_init_check(nullptr, nullptr);
    return kAvailable;
}

#define MORVANE_REQUIRE_DISPLAY()                              \
    do {                                                       \
        if (!::morvane::testing::GtkAvailable()) {             \
            GTEST_SKIP() << "no display (run under xvfb-run)"; \
        }                                                      \
    } while (0)

// Runs the main loop until done() or the time is up; returns done().
inline bool IterateUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) {
            g_usleep(1000);
        }
    }
    return done();
}

// The visible toplevel window of `type` (a message dialog, a file chooser), or nullptr.
inline GtkWidget* VisibleToplevel(GType type) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) &&
            gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            found = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    return found;
}

}  // namespace morvane::testing
