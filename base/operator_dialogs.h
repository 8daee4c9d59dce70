#pragma once
#include <cstddef>
#include <string>

namespace morvane {

// Buttons of a message box.
enum class MessageButtons { kOk, kYesNo, kYesNoCancel };

// Results of message boxes and of the one-line prompt.
enum DialogResult : int {
    kDialogOk = 1,
    kDialogCancel = 2,
    kDialogYes = 6,
    kDialogNo = 7,
};

// The longest text the one-line prompt accepts, in characters (both front ends
// and the check of --programmed-by).
constexpr size_t kPromptMaxLength = 32;
// The longest account name and password the prompt takes when signing in
// (a directory's names can be long: "first.last@example.com").
constexpr size_t kAccountTextMaxLength = 256;

// What the one-line prompt shows and gives back. Texts are Windows-1252 bytes.
struct PromptRequest {
    std::string text;     // preset; after OK what the operator typed (at most max_length)
    std::string label;    // empty: "Programmed by:"
    bool masked = false;  // password entry: typed characters are not shown
    size_t max_length = kPromptMaxLength;  // in characters
};

// The operator's side of the system: message boxes and the one-line prompt.
// The GUI implements it with GTK dialogs, the terminal front end with prompts
// on the terminal. Calls may come from any thread; implementations hand them to
// the user-interface thread and return at once (Cancel/No) once shutdown began.
class IOperatorDialogs {
public:
    virtual ~IOperatorDialogs() = default;
    // Shows text with the given buttons; returns kDialogOk, kDialogYes, kDialogNo or kDialogCancel.
    virtual int MessageBox(const std::string& text, MessageButtons buttons) = 0;
    // Runs the one-line prompt modally; kDialogOk (text updated) or kDialogCancel (text kept).
    virtual int Prompt(PromptRequest& request) = 0;
};

}  // namespace morvane
