#include "app/window/gtk_dialogs.h"

#include <algorithm>

#include "app/station/dispatched_dialogs.h"
#include "base/windows1252.h"

namespace morvane {

namespace {

constexpr char kPromptCaption[] = "Morvane";
constexpr char kMessageCaption[] = "morvane";
constexpr char kDefaultLabel[] = "Programmed by:";

int ResultOf(int response, MessageButtons buttons) {
    switch (response) {
        case GTK_RESPONSE_OK:
            return kDialogOk;
        case GTK_RESPONSE_YES:
            return kDialogYes;
        case GTK_RESPONSE_NO:
            return kDialogNo;
        case GTK_RESPONSE_CANCEL:
            return kDialogCancel;
        default:
            return DispatchedDialogs::SafeAnswer(buttons);
    }
}

}  // namespace

ProgrammedByDialog::ProgrammedByDialog(GtkWindow* parent, const PromptRequest& request)
    : masked_(request.masked) {
    dialog_ =
        gtk_dialog_new_with_buttons(kPromptCaption, parent, GTK_DIALOG_DESTROY_WITH_PARENT, "_OK",
                                    GTK_RESPONSE_OK, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    g_object_ref_sink(dialog_);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(dialog_), 440, -1);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    GtkWidget* picture = gtk_image_new_from_icon_name(
        request.masked ? "dialog-password" : "avatar-default", GTK_ICON_SIZE_DND);
    gtk_grid_attach(GTK_GRID(grid), picture, 0, 0, 1, 2);

    std::string label = request.label.empty() ? kDefaultLabel : Windows1252ToUtf8(request.label);
    label_ = gtk_label_new(label.c_str());
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
    gtk_grid_attach(GTK_GRID(grid), label_, 1, 0, 1, 1);

    entry_ = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry_), static_cast<gint>(request.max_length));
    gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
    gtk_widget_set_hexpand(entry_, TRUE);
    if (request.masked) {
        gtk_entry_set_visibility(GTK_ENTRY(entry_), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry_), GTK_INPUT_PURPOSE_PASSWORD);
    }
    gtk_entry_set_text(GTK_ENTRY(entry_), Windows1252ToUtf8(request.text).c_str());
    gtk_grid_attach(GTK_GRID(grid), entry_, 1, 1, 1, 1);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), grid, TRUE, TRUE,
                       0);
}

ProgrammedByDialog::~ProgrammedByDialog() {
    gtk_widget_destroy(dialog_);
    g_object_unref(dialog_);
}

void ProgrammedByDialog::Show() {
    gtk_widget_show_all(dialog_);
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

int ProgrammedByDialog::Finish(int response, PromptRequest& request) {
    int result = kDialogCancel;
    if (response == GTK_RESPONSE_OK) {
        request.text = Utf8ToWindows1252(gtk_entry_get_text(GTK_ENTRY(entry_)));
        result = kDialogOk;
    }
    if (masked_) {
        // The typed password stays only in the caller's request.
        gtk_entry_set_text(GTK_ENTRY(entry_), "");
    }
    gtk_widget_hide(dialog_);
    return result;
}

int ProgrammedByDialog::Run(PromptRequest& request) {
    Show();
    return Finish(gtk_dialog_run(GTK_DIALOG(dialog_)), request);
}

int GtkOperatorDialogs::RunDialog(GtkDialog* dialog) {
    // Not modal (gtk_dialog_run would make it so): the main window's close
    // button keeps working (a close answers the question with Cancel), and
    // the window goes on showing the other loggers' lines meanwhile.
    struct Running {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        int response = GTK_RESPONSE_NONE;
        static void End(Running* r) {
            if (g_main_loop_is_running(r->loop)) {
                g_main_loop_quit(r->loop);
            }
        }
    } running;
    gulong on_response =
        g_signal_connect_swapped(dialog, "response", G_CALLBACK(+[](Running* r, int response) {
                                     r->response = response;
                                     Running::End(r);
                                 }),
                                 &running);
    // The dialog's own close answers it (GtkDialog turns it into a response)
    // and keeps it.
    gulong on_delete = g_signal_connect(
        dialog, "delete-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), nullptr);
    // Destroyed with the main window (a close from inside this loop): ends it.
    gulong on_destroy =
        g_signal_connect_swapped(dialog, "destroy", G_CALLBACK(Running::End), &running);
    g_object_ref(dialog);  // alive until this loop has ended, whatever closes it
    open_.push_back(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    gtk_widget_show(GTK_WIDGET(dialog));
    gtk_window_present(GTK_WINDOW(dialog));
    g_main_loop_run(running.loop);
    open_.erase(std::find(open_.begin(), open_.end(), dialog));
    for (gulong handler : {on_response, on_delete, on_destroy}) {
        if (g_signal_handler_is_connected(dialog, handler)) {
            g_signal_handler_disconnect(dialog, handler);
        }
    }
    g_object_unref(dialog);
    g_main_loop_unref(running.loop);
    return running.response;
}

int GtkOperatorDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    if (closed_) {
        return DispatchedDialogs::SafeAnswer(buttons);
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_, GTK_DIALOG_DESTROY_WITH_PARENT,
        buttons == MessageButtons::kOk ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        buttons == MessageButtons::kOk ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
        Windows1252ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kMessageCaption);
    if (buttons != MessageButtons::kOk) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO,
                               nullptr);
        if (buttons == MessageButtons::kYesNoCancel) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
        }
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    }
    g_object_ref_sink(dialog);  // ours until destroyed here, also if the window goes first
    int result = ResultOf(RunDialog(GTK_DIALOG(dialog)), buttons);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return result;
}

int GtkOperatorDialogs::Prompt(PromptRequest& request) {
    if (closed_) {
        return kDialogCancel;
    }
    if (programmed_by_ && request.label.empty() && !request.masked) {
        request.text = *programmed_by_;
        return kDialogOk;
    }
    ProgrammedByDialog dialog(parent_, request);
    dialog.Show();
    return dialog.Finish(RunDialog(dialog.Dialog()), request);
}

void GtkOperatorDialogs::CancelOpen() {
    closed_ = true;
    for (GtkDialog* dialog : std::vector<GtkDialog*>(open_)) {
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    }
}

std::optional<std::string> ChooseSaveFile(GtkWindow* parent, const std::string& title,
                                          const std::string& suggested_name) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    std::optional<std::string> path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            path = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return path;
}

}  // namespace morvane
