#include "app/window/gtk_download_window.h"

namespace morvane {

namespace {

// Dialog units of the window's template (309 x 83 at an 8-point font) in pixels.
constexpr int kWindowWidthPx = 464;
constexpr int kMarginPx = 18;

// Status texts are Windows-1252 bytes; GTK wants UTF-8.
std::string ToUtf8(const std::string& text) {
    gsize written = 0;
    gchar* converted = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                 "WINDOWS-1252", nullptr, &written, nullptr);
    if (converted == nullptr) {
        gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
        std::string result = valid;
        g_free(valid);
        return result;
    }
    std::string result(converted, written);
    g_free(converted);
    return result;
}

void SetCursor(GtkWidget* widget, const char* name) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr) {
        return;
    }
    GdkCursor* cursor =
        name != nullptr ? gdk_cursor_new_from_name(gdk_window_get_display(window), name) : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr) {
        g_object_unref(cursor);
    }
}

}  // namespace

GtkDownloadWindow::GtkDownloadWindow(IUiDispatcher& ui, GtkWindow* parent, IClock& clock)
    : ui_(ui), parent_(parent), clock_(clock) {}

GtkDownloadWindow::~GtkDownloadWindow() {
    if (window_ != nullptr) {
        GtkWidget* window = window_;
        ui_.RunSync([window] { gtk_widget_destroy(window); });
    }
}

void GtkDownloadWindow::Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kDownloadCaption);
    gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidthPx, -1);
    if (parent_ != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), parent_);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }
    // Closing by the window manager (Escape, Alt+F4) acts as Cancel.
    g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](gpointer self) -> gboolean {
                                 OnCancelClicked(nullptr, self);
                                 return TRUE;
                             }),
                             this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(box), kMarginPx);
    GtkWidget* text = gtk_label_new(kDownloadText);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    bar_ = gtk_progress_bar_new();
    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(status_), TRUE);
    cancel_ = gtk_button_new_with_label(kDownloadCancelLabel);
    gtk_widget_set_halign(cancel_, GTK_ALIGN_START);
    g_signal_connect(cancel_, "clicked", G_CALLBACK(OnCancelClicked), this);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), cancel_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
}

bool GtkDownloadWindow::Show(std::function<void()> on_cancel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        on_cancel_ = std::move(on_cancel);
    }
    bool shown = false;
    ui_.RunSync([&] {
        if (window_ == nullptr) {
            Build();
        }
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
        SetCursor(window_, "wait");
        shown = true;
    });
    return shown;
}

void GtkDownloadWindow::Hide() {
    FlushIfDue(true);
    ui_.RunSync([this] {
        if (window_ != nullptr) {
            gtk_widget_hide(window_);
        }
    });
}

void GtkDownloadWindow::SetRange(int upper) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        upper_ = upper > 0 ? upper : 1;
        dirty_ = true;
    }
    FlushIfDue(true);
}

void GtkDownloadWindow::SetPos(int pos) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pos_ = pos;
        dirty_ = true;
    }
    FlushIfDue(false);
}

void GtkDownloadWindow::SetStatus(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_text_ = text;
        dirty_ = true;
    }
    FlushIfDue(false);
}

void GtkDownloadWindow::FlushIfDue(bool force) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t now = clock_.NowMs();
        if (!dirty_ || (!force && now - last_redraw_ms_ < kRedrawIntervalMs)) {
            return;
        }
        last_redraw_ms_ = now;
    }
    ui_.RunSync([this] { Redraw(); });
}

void GtkDownloadWindow::Redraw() {
    if (window_ == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = false;
    double fraction = static_cast<double>(pos_) / upper_;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), fraction < 0   ? 0
                                                          : fraction > 1 ? 1
                                                                         : fraction);
    gtk_label_set_text(GTK_LABEL(status_), ToUtf8(status_text_).c_str());
}

void GtkDownloadWindow::OnCancelClicked(GtkButton*, gpointer data) {
    auto* self = static_cast<GtkDownloadWindow*>(data);
    std::function<void()> on_cancel;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        on_cancel = self->on_cancel_;
    }
    if (on_cancel) {
        on_cancel();
    }
    gtk_widget_hide(self->window_);
}

void GtkMainWindowControl::EnableMainWindow(bool enable) {
    GtkWidget* window = window_;
    ui_.RunSync([window, enable] { gtk_widget_set_sensitive(window, enable); });
}

void GtkMainWindowControl::SetWaitCursor(bool on) {
    GtkWidget* window = window_;
    ui_.RunSync([window, on] { SetCursor(window, on ? "wait" : nullptr); });
}

}  // namespace morvane
