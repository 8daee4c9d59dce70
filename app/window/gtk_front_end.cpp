#include "app/window/gtk_front_end.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/common/version_text.h"
#include "app/common/wake_pipe.h"
#include "app/station/queue_dispatcher.h"
#include "app/window/gtk_dialogs.h"
#include "app/window/gtk_dispatch_source.h"
#include "app/window/gtk_download_window.h"
#include "app/window/gtk_report_print.h"
#include "app/window/web_page_host.h"
#include "base/station_settings.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "base/windows1252.h"
#include "page/page_resources.h"

namespace morvane {

namespace {

constexpr int kWindowWidth = 884;  // the dialog's 589 x 397 units at the usual font
constexpr int kWindowHeight = 645;
// A station with more lines than the first layout holds opens at this size
// (or the screen's, when smaller), where all of its lines are in view.
constexpr int kManyLinesWidth = 1280;
constexpr int kManyLinesHeight = 800;
constexpr uint64_t kFirstLayoutLines = 8;

// The window's first size: the dialog's, or room for a larger hub's lines.
void SetFirstSize(GtkWindow* window) {
    SettingsFile settings = ReadStationSettings();
    if (settings.Number("Station", "Lines") <= kFirstLayoutLines) {
        gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
        return;
    }
    int width = kManyLinesWidth;
    int height = kManyLinesHeight;
    GdkRectangle area{};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
        gdk_monitor_get_workarea(monitor, &area);
        width = area.width > 0 ? std::min(width, area.width) : width;
        height = area.height > 0 ? std::min(height, area.height) : height;
    }
    gtk_window_set_default_size(window, width, height);
}
// How long a close waits for the watch thread before it looks for an updater.
constexpr uint32_t kStopWaitMs = 500;
constexpr guint kUpdaterPollMs = 50;

// The menu text with the Windows mnemonic "&" in GTK's form "_".
std::string MnemonicText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (text[i] == '&') {
            out += '_';
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

GdkPixbuf* LoadIcon() {
    const PageResource* icon = FindPageResource(kIconPath);
    if (icon == nullptr) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, icon->data, icon->size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            g_object_ref(pixbuf);
        }
    }
    g_object_unref(loader);
    return pixbuf;
}

struct Gui {
    GtkWidget* window = nullptr;
    GtkOperatorDialogs dialogs;
    QueueDispatcher* dispatcher = nullptr;
    SingleInstance* instance = nullptr;
    CMorvaneDlg* dlg = nullptr;
    WebPageHost* page = nullptr;
    GtkWidget* header = nullptr;
    bool closing = false;
    // The question "N loggers are being programmed. Stop now?" is open; a
    // second close (or SIGTERM) meanwhile stops without it.
    bool asking = false;
    bool stop_asked = false;
    // The wait after failed sign-ins, which a close ends.
    GMainLoop* pause_loop = nullptr;
};

// The close button, SIGINT and SIGTERM. While loggers are being programmed
// the close button asks the operator first; a signal does not. The watch thread is stopped and open
// questions close as Cancel; the window goes once the thread has ended, at
// once unless the firmware updater runs: that is never killed, so the window
// says it waits for it, and a second close ends morvane at once.
void RequestClose(Gui& gui, bool ask) {
    if (gui.window == nullptr) {
        return;
    }
    if (gui.closing) {
        if (gui.dlg->UpdaterRunning()) {
            std::_Exit(0);  // the watch thread waits for the updater; the lock goes with us
        }
        return;
    }
    if (gui.asking) {
        // Closed again (or a signal) while the question is open: stop.
        gui.stop_asked = true;
        gui.dialogs.CancelOpen();
        return;
    }
    if (ask) {
        gui.asking = true;
        bool stop = gui.dlg->ConfirmClose();
        gui.asking = false;
        if (!stop && !gui.stop_asked) {
            return;  // the loggers go on being programmed
        }
    }
    gui.closing = true;
    gui.dlg->RequestStop();
    gui.dialogs.CancelOpen();
    if (gui.dlg->WaitWatchEnd(kStopWaitMs) || !gui.dlg->UpdaterRunning()) {
        gtk_widget_destroy(gui.window);
        return;
    }
    if (gui.header != nullptr) {
        gtk_header_bar_set_subtitle(GTK_HEADER_BAR(gui.header), kUpdaterWaitText);
    }
    g_timeout_add(
        kUpdaterPollMs,
        +[](gpointer data) -> gboolean {
            auto* g = static_cast<Gui*>(data);
            if (!g->dlg->WaitWatchEnd(0)) {
                return G_SOURCE_CONTINUE;
            }
            if (g->window != nullptr) {
                gtk_widget_destroy(g->window);
            }
            return G_SOURCE_REMOVE;
        },
        &gui);
}

constexpr char kChangeOperatorMenu[] = "_Change operator";

// The header bar with the title and the menu holding "Change operator" (a
// shift change) and "Info about morvane...".
void AddHeaderBar(Gui& gui) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), MakeWindowTitle().c_str());
    const std::string& about = LoadString(kStrAboutMenu);
    {
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* change = gtk_menu_item_new_with_mnemonic(kChangeOperatorMenu);
        g_signal_connect(change, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                             static_cast<Gui*>(data)->dlg->ChangeOperator();
                         }),
                         &gui);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), change);
        if (!about.empty()) {
            GtkWidget* item =
                gtk_menu_item_new_with_mnemonic(MnemonicText(Windows1252ToUtf8(about)).c_str());
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 auto* g = static_cast<Gui*>(data);
                                 g->dlg->OnSysCommand(kAboutCommand);
                             }),
                             &gui);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_widget_show_all(menu);
        GtkWidget* button = gtk_menu_button_new();
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
        gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(
                                                     "open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_name(button, "menu");
        gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
    }
    gtk_window_set_titlebar(GTK_WINDOW(gui.window), bar);
    gui.header = bar;
}

}  // namespace

int RunGui(const Options& options, SingleInstance* instance, WatchProc watch) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return kGuiUnavailable;
    }
    Gui gui;
    gui.instance = instance;
    WakePipe wake;
    QueueDispatcher dispatcher([&wake] { wake.Poke(); });
    gui.dispatcher = &dispatcher;
    WebPageHost page;
    ControllerSettings settings;
    settings.initial_profile = Utf8ToWindows1252(options.profile);
    settings.sign_in = ReadSignInSettings();
    if (settings.sign_in.mode == SignInMode::kAccount && options.programmed_by) {
        std::cerr << "morvane: --programmed-by is not used: operators sign in with an account "
                     "([Station] SignIn=account)\n";
    }
    // The window goes on drawing and answering while the sign-in waits.
    settings.pause = [&gui](uint32_t ms) {
        struct Wait {
            GMainLoop* loop;
            bool over;
        } wait{g_main_loop_new(nullptr, FALSE), false};
        gui.pause_loop = wait.loop;
        guint timer = g_timeout_add(
            ms,
            +[](gpointer data) -> gboolean {
                auto* w = static_cast<Wait*>(data);
                w->over = true;
                g_main_loop_quit(w->loop);
                return G_SOURCE_REMOVE;
            },
            &wait);
        g_main_loop_run(wait.loop);
        if (!wait.over) {
            g_source_remove(timer);  // a close ended the wait
        }
        gui.pause_loop = nullptr;
        g_main_loop_unref(wait.loop);
        return gui.window != nullptr;
    };
    settings.profile_trail = true;
    CMorvaneDlg dlg(page, gui.dialogs, dispatcher, settings, std::move(watch));
    // Every click and key anywhere in the program, the page's included, tells
    // that the operator is still there.
    gdk_event_handler_set(
        +[](GdkEvent* event, gpointer data) {
            switch (event->type) {
                case GDK_KEY_PRESS:
                case GDK_BUTTON_PRESS:
                case GDK_TOUCH_BEGIN:
                    static_cast<CMorvaneDlg*>(data)->NoteActivity();
                    break;
                default:
                    break;
            }
            gtk_main_do_event(event);
        },
        &dlg, nullptr);
    gui.dlg = &dlg;
    gui.page = &page;
    // Who is signed in, under the title.
    dlg.SetOperatorShown([&gui](const Cp1252Text& text) {
        if (gui.header != nullptr) {
            gtk_header_bar_set_subtitle(GTK_HEADER_BAR(gui.header),
                                        Windows1252ToUtf8(text).c_str());
        }
    });
    // The page hands its events over one at a time; no script call waits.
    page.SetEvents(&dlg);

    gui.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gui.dialogs.SetParent(GTK_WINDOW(gui.window));
    if (options.programmed_by) {
        gui.dialogs.SetProgrammedBy(Utf8ToWindows1252(*options.programmed_by));
    }
    gtk_window_set_title(GTK_WINDOW(gui.window), MakeWindowTitle().c_str());
    SetFirstSize(GTK_WINDOW(gui.window));
    if (GdkPixbuf* icon = LoadIcon()) {
        gtk_window_set_icon(GTK_WINDOW(gui.window), icon);
        g_object_unref(icon);
    }
    AddHeaderBar(gui);
    gtk_container_add(GTK_CONTAINER(gui.window), page.Widget());
    g_signal_connect(gui.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* g = static_cast<Gui*>(data);
                         g->window = nullptr;
                         g->page->Close();
                         // Release the watch thread's waits before the loop ends.
                         g->dlg->RequestStop();
                         g->dialogs.CancelOpen();
                         if (g->pause_loop != nullptr) {
                             g_main_loop_quit(g->pause_loop);
                         }
                         gtk_main_quit();
                     }),
                     &gui);
    g_signal_connect(gui.window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         RequestClose(*static_cast<Gui*>(data), true);
                         return TRUE;
                     }),
                     &gui);
    g_signal_connect(gui.window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                         gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
                         return FALSE;
                     }),
                     nullptr);
    HistoryServices history;
    history.choose_export_file = [&gui](const std::string& suggested_name) {
        return ChooseSaveFile(GTK_WINDOW(gui.window), "Export the history as CSV", suggested_name);
    };
    history.choose_report_file = [&gui](const std::string& suggested_name) {
        return ChooseSaveFile(GTK_WINDOW(gui.window), "Save the report as PDF", suggested_name);
    };
    history.print_report = [&gui](const BatchReport& report, std::string& error) {
        return PrintBatchReport(GTK_WINDOW(gui.window), report, error);
    };
    dlg.SetHistoryServices(std::move(history));
    dlg.SetEndDialog([&gui] {
        if (gui.window != nullptr) {
            gtk_widget_destroy(gui.window);
        }
    });

    GtkDispatchSource wake_source(wake, dispatcher, page);
    guint instance_source = 0;
    if (instance != nullptr && instance->ListenFd() >= 0) {
        instance_source = g_unix_fd_add(
            instance->ListenFd(), G_IO_IN,
            +[](gint, GIOCondition, gpointer data) -> gboolean {
                auto* g = static_cast<Gui*>(data);
                if (g->instance->AcceptRequest() && g->window != nullptr) {
                    gtk_window_present(GTK_WINDOW(g->window));
                    gtk_window_set_urgency_hint(GTK_WINDOW(g->window), TRUE);
                }
                return G_SOURCE_CONTINUE;
            },
            &gui);
    }

    // SIGINT and SIGTERM close the window the normal way: the watch thread is stopped.
    auto close_window = +[](gpointer data) -> gboolean {
        RequestClose(*static_cast<Gui*>(data), false);
        return G_SOURCE_CONTINUE;
    };
    guint signal_sources[] = {g_unix_signal_add(SIGINT, close_window, &gui),
                              g_unix_signal_add(SIGTERM, close_window, &gui)};

    guint idle_source = 0;
    if (dlg.WatchesIdleTime()) {
        idle_source = g_timeout_add_seconds(
            1,
            +[](gpointer data) -> gboolean {
                static_cast<CMorvaneDlg*>(data)->CheckIdle();
                return G_SOURCE_CONTINUE;
            },
            &dlg);
    }

    gtk_widget_show_all(gui.window);
    // The firmware download window and the main window the updater disables;
    // both outlive the watch thread, which OnDestroy joins.
    GtkDownloadWindowFactory download_windows(dispatcher, GTK_WINDOW(gui.window));
    GtkMainWindowControl main_window(dispatcher, gui.window);
    dlg.SetUpdateWindows(&download_windows, &main_window);
    dlg.OnInitDialog();
    page.Load();
    gtk_main();

    if (idle_source != 0) {
        g_source_remove(idle_source);
    }
    gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(gtk_main_do_event), nullptr, nullptr);
    dlg.OnDestroy();
    for (guint source : signal_sources) {
        g_source_remove(source);
    }
    if (instance_source != 0) {
        g_source_remove(instance_source);
    }
    page.SetEvents(nullptr);
    return dlg.EndedEarly() ? 1 : 0;
}

}  // namespace morvane
