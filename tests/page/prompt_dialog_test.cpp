// The one-line prompt and the message boxes as GTK dialogs.
#include <gtest/gtest.h>

#include "app/window/gtk_dialogs.h"
#include "tests/support/gtk_test_support.h"

namespace morvane {
namespace {

// The preset is 31 characters: 30 letters and the single byte 0xFC. That byte alone is not valid
// UTF-8, which a GTK entry holds, so the dialog has to convert the text on its way in and back
// again in Finish.
TEST(PromptDialog, PresetTextIsFullySelectedAndLimitedTo32Characters) {
    MORVANE_REQUIRE_DISPLAY();
    PromptRequest request{std::string(30, 'a') + "\xFC", "", false};
    ProgrammedByDialog dialog(nullptr, request);
    dialog.Show();
    EXPECT_STREQ(gtk_label_get_text(dialog.Label()), "Programmed by:");
    EXPECT_TRUE(gtk_entry_get_visibility(dialog.Entry()));
    int start = -1;
    int end = -1;
    // GTK returns false here when nothing is selected, so the bounds below mean something only
    // after this assertion. They count characters, not bytes: 30 + 1 = 31, although the last
    // character takes two bytes in UTF-8.
    ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(dialog.Entry()), &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 31);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog.Dialog())), GTK_WIDGET(dialog.Entry()));

    // Inserting at 31 appends after the preset and leaves the selection alone. With a limit of 32
    // there is room for one more character: "b" becomes the 32nd and "c" is dropped.
    int position = 31;
    gtk_editable_insert_text(GTK_EDITABLE(dialog.Entry()), "bc", 2, &position);
    EXPECT_EQ(gtk_entry_get_text_length(dialog.Entry()), 32) << "the 33rd character is refused";

    EXPECT_EQ(dialog.Finish(GTK_RESPONSE_OK, request), kDialogOk);
    // The literal is split because a hex escape takes in all the hex digits that follow it;
    // "\xFCb" would be read as one escape.
    EXPECT_EQ(request.text, std::string(30, 'a') +
                                "\xFC"
                                "b");
}

// Both ways of leaving without OK, the button and the dialog's own close, must give Cancel and
// leave the caller's request untouched.
TEST(PromptDialog, CancelKeepsThePresetText) {
    MORVANE_REQUIRE_DISPLAY();
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        PromptRequest request{"Warehouse", "", false};
        ProgrammedByDialog dialog(nullptr, request);
        dialog.Show();
        // The entry has to differ from the preset, or a Finish that copied the text on Cancel
        // would go unnoticed.
        gtk_entry_set_text(dialog.Entry(), "Somebody else");
        EXPECT_EQ(dialog.Finish(response, request), kDialogCancel);
        EXPECT_EQ(request.text, "Warehouse");
    }
}

// A request that brings its own label replaces the default "Programmed by:", and the flag set to
// true masks the entry. Finish must hand the password to the request before it empties the entry;
// the last two checks hold both halves of that order.
TEST(PromptDialog, PasswordUseHasItsLabelAndAMaskedEntry) {
    MORVANE_REQUIRE_DISPLAY();
    PromptRequest request{"", "Please enter the logger's password", true};
    ProgrammedByDialog dialog(nullptr, request);
    dialog.Show();
    EXPECT_STREQ(gtk_label_get_text(dialog.Label()), "Please enter the logger's password");
    EXPECT_FALSE(gtk_entry_get_visibility(dialog.Entry()));
    gtk_entry_set_text(dialog.Entry(), "secret");
    EXPECT_EQ(dialog.Finish(GTK_RESPONSE_OK, request), kDialogOk);
    EXPECT_EQ(request.text, "secret");
    EXPECT_STREQ(gtk_entry_get_text(dialog.Entry()), "") << "the entry forgets the password";
}

TEST(OperatorDialogs, ShutdownEndsAnOpenDialogWithTheSafeAnswer) {
    MORVANE_REQUIRE_DISPLAY();
    GtkOperatorDialogs dialogs;
    // MessageBox does not return until it is answered, so the shutdown has to come from a timer
    // that runs inside the dialog's own loop. The timer removes itself after one call.
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            static_cast<GtkOperatorDialogs*>(data)->CancelOpen();
            return G_SOURCE_REMOVE;
        },
        &dialogs);
    EXPECT_EQ(dialogs.MessageBox("Program again?", MessageButtons::kYesNoCancel), kDialogCancel);
    // Without a Cancel button the safe answer is No. No timer is left to end this question, so a
    // dialog that did open here would hold the test up.
    EXPECT_EQ(dialogs.MessageBox("Program again?", MessageButtons::kYesNo), kDialogNo)
        << "after shutdown no dialog opens";
    PromptRequest request{"kept", "", false};
    EXPECT_EQ(dialogs.Prompt(request), kDialogCancel);
    EXPECT_EQ(request.text, "kept");
}

// A question does not hold the window: its close button still closes it,
// and the close answers the open question with Cancel.
TEST(OperatorDialogs, ClosingTheWindowWhileAQuestionIsOpenAnswersCancel) {
    MORVANE_REQUIRE_DISPLAY();
    // The callbacks are plain C function pointers and cannot capture, so what they need travels in
    // one struct passed as their data pointer.
    struct Window {
        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkOperatorDialogs dialogs;
        bool closed = false;
    } window;
    window.dialogs.SetParent(GTK_WINDOW(window.widget));
    gtk_widget_show_all(window.widget);
    g_signal_connect(window.widget, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* w = static_cast<Window*>(data);
                         w->closed = true;
                         w->dialogs.CancelOpen();
                         // TRUE stops GTK's default handling, which would destroy the window; it
                         // must still exist for the explicit destroy at the end of the test.
                         return TRUE;
                     }),
                     &window);
    // The operator closes the window while the password prompt is open (as
    // the close button does: GTK drops it while another window holds a grab).
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            gtk_window_close(GTK_WINDOW(static_cast<Window*>(data)->widget));
            return G_SOURCE_REMOVE;
        },
        &window);
    // Ends the question should the close not get through.
    guint fallback = g_timeout_add(
        3000,
        [](gpointer data) -> gboolean {
            static_cast<Window*>(data)->dialogs.CancelOpen();
            return G_SOURCE_REMOVE;
        },
        &window);
    PromptRequest request{"", "USB position 2: Please enter the logger's password", true};
    EXPECT_EQ(window.dialogs.Prompt(request), kDialogCancel);
    // The fallback also answers Cancel, so the result above does not prove that the close arrived.
    // This flag is set by the delete-event handler alone and tells the two apart.
    EXPECT_TRUE(window.closed);
    // The timer holds a pointer to the local window and would otherwise still be pending after the
    // test has returned.
    g_source_remove(fallback);
    gtk_widget_destroy(window.widget);
}

// Each case sends one GTK response to a real message box and expects the matching result. Closing
// the box with its window button counts as Cancel, as the last row shows.
TEST(OperatorDialogs, MessageBoxButtonsGiveTheirResults) {
    MORVANE_REQUIRE_DISPLAY();
    struct Case {
        MessageButtons buttons;
        int response;
        int result;
    } cases[] = {{MessageButtons::kOk, GTK_RESPONSE_OK, kDialogOk},
                 {MessageButtons::kYesNo, GTK_RESPONSE_YES, kDialogYes},
                 {MessageButtons::kYesNoCancel, GTK_RESPONSE_NO, kDialogNo},
                 {MessageButtons::kYesNoCancel, GTK_RESPONSE_CANCEL, kDialogCancel},
                 {MessageButtons::kYesNoCancel, GTK_RESPONSE_DELETE_EVENT, kDialogCancel}};
    for (const auto& c : cases) {
        GtkOperatorDialogs dialogs;
        // Static, so that the lambda can read it without a capture and still convert to a GLib
        // callback. It is assigned separately because a static initializer would run for the first
        // case only.
        static int response;
        response = c.response;
        // Answers the dialog that is open by then (the only toplevel dialog).
        g_timeout_add(
            100,
            [](gpointer) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w != nullptr; w = w->next) {
                    if (GTK_IS_MESSAGE_DIALOG(w->data) &&
                        gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                        gtk_dialog_response(GTK_DIALOG(w->data), response);
                    }
                }
                // The list belongs to the caller but the windows in it do not, so the list alone
                // is freed.
                g_list_free(windows);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        EXPECT_EQ(dialogs.MessageBox("Question \xB0", c.buttons), c.result);
    }
}

}  // namespace
}  // namespace morvane
