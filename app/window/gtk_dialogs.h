#pragma once
// Message boxes and the one-line prompt as GTK dialogs; user-interface thread only
// (other threads go through DispatchedDialogs).
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "base/operator_dialogs.h"

namespace morvane {

// The one-line prompt: the preset text fully selected, at most 32 characters,
// the label replaceable, the entry masked for passwords; OK 1, Cancel 2.
class ProgrammedByDialog {
public:
    ProgrammedByDialog(GtkWindow* parent, const PromptRequest& request);
    ~ProgrammedByDialog();
    ProgrammedByDialog(const ProgrammedByDialog&) = delete;
    ProgrammedByDialog& operator=(const ProgrammedByDialog&) = delete;

    GtkDialog* Dialog() { return GTK_DIALOG(dialog_); }
    GtkEntry* Entry() { return GTK_ENTRY(entry_); }
    GtkLabel* Label() { return GTK_LABEL(label_); }

    // Shows the dialog with the whole text selected and the focus in the entry.
    void Show();
    // Ends the dialog with a GTK response: OK copies the text into request and
    // gives kDialogOk; anything else keeps request and gives kDialogCancel.
    int Finish(int response, PromptRequest& request);
    // Show, wait for the operator, Finish.
    int Run(PromptRequest& request);

private:
    GtkWidget* dialog_;
    GtkWidget* entry_;
    GtkWidget* label_;
    bool masked_;
};

// The save dialog: where a file goes, with `suggested_name` preset and a
// question before an existing file is replaced. Nothing when cancelled.
std::optional<std::string> ChooseSaveFile(GtkWindow* parent, const std::string& title,
                                          const std::string& suggested_name);

class GtkOperatorDialogs : public IOperatorDialogs {
public:
    void SetParent(GtkWindow* parent) { parent_ = parent; }
    // The answer (Windows-1252) of the "Programmed by" prompt, given on the
    // command line: that prompt is then not shown.
    void SetProgrammedBy(std::optional<std::string> name) { programmed_by_ = std::move(name); }

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

    // Shutdown: ends every open dialog with Cancel; later calls return the safe answer.
    void CancelOpen();

private:
    int RunDialog(GtkDialog* dialog);

    GtkWindow* parent_ = nullptr;
    std::vector<GtkDialog*> open_;
    bool closed_ = false;
    std::optional<std::string> programmed_by_;
};

}  // namespace morvane
