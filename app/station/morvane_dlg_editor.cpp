// The main window's profile editor: New (a copy of the selected profile),
// Edit, Rename and Delete, the form checked while typing, and the save that
// reloads the list with the selection kept.
#include <iostream>

#include "app/station/morvane_dlg.h"
#include "app/station/profile_approvals.h"
#include "app/station/profile_trail_writer.h"
#include "app/station/settings_at_start.h"
#include "base/windows1252.h"
#include "profiles/profile_summary.h"
#include "records/record_columns.h"

namespace morvane {

namespace {

constexpr char kEntryIdPrefix[] = "config_";
// What the save asks before it writes, and how long the answer may be.
constexpr char kReasonPromptLabel[] = "Reason for the change:";
constexpr size_t kReasonMaxLength = 200;

std::vector<std::string> ToPage(std::vector<std::string> texts) {
    for (std::string& text : texts) {
        text = Utf8ToWindows1252(text);
    }
    return texts;
}

}  // namespace

void CMorvaneDlg::OnEditorMessage(const std::string& text) {
    if (context_.Profiles().empty()) {
        return;  // nothing listed yet
    }
    EditorRequest request = ParseEditorMessage(text);
    if (request.command == "new") {
        OpenEditor(WindowProfileEditor::Mode::kNew, false);
    } else if (request.command == "edit" || request.command == "rename") {
        OpenEditor(WindowProfileEditor::Mode::kEdit, request.command == "rename");
    } else if (request.command == "delete") {
        DeleteSelectedProfile();
    } else if (request.command == "approve" && !editor_.IsOpen()) {
        ApproveSelectedProfile();
    } else if (request.command == "cancel") {
        CloseEditor();
    } else if (request.command == "check" && editor_.IsOpen()) {
        WindowProfileEditor::Outcome outcome = editor_.Apply(request);
        CallScript("showEditorFaults", {Utf8ToWindows1252(EncodeEditorFaults(outcome.faults))});
        // The summary shows the profile as it would be saved.
        if (outcome.profile) {
            CallScript("showConfiguration", {BuildProfileSummary(*outcome.profile)});
            CallScript("changeBackground", {ChooseBackground(*outcome.profile)});
        }
    } else if (request.command == "save" && editor_.IsOpen()) {
        SaveEdit(request);
    } else if ((request.command == "add" || request.command == "remove") && editor_.IsOpen()) {
        ChangeEditorEntry(request);
    }
}

void CMorvaneDlg::OpenEditor(WindowProfileEditor::Mode mode, bool rename) {
    const Profile* selected = context_.selected_profile.load();
    if (selected == nullptr) {
        return;
    }
    std::string reason;
    if (!editor_.Open(settings_.config_file, mode, selected->name.bytes, reason)) {
        dialogs_.MessageBox(Utf8ToWindows1252(reason), MessageButtons::kOk);
        return;
    }
    std::string title = mode == WindowProfileEditor::Mode::kNew
                            ? "New profile from " + Windows1252ToUtf8(selected->name)
                            : (rename ? "Rename " : "Edit ") + Windows1252ToUtf8(selected->name);
    CallScript("openProfileEditor",
               ToPage({title, mode == WindowProfileEditor::Mode::kNew ? "new" : "edit",
                       rename ? "Name" : ""}));
    FillEditorForm();
}

void CMorvaneDlg::FillEditorForm() {
    CallScript("clearEditorForm", {});
    std::vector<std::vector<std::string>> rows = editor_.FormRows();
    for (auto& row : rows) {
        row = ToPage(std::move(row));
    }
    CallScriptEach("addEditorField", rows);
    CallScript("setEditorValues", {Utf8ToWindows1252(editor_.TypedValues())});
    // Faults the profile already has are shown at once.
    WindowProfileEditor::Outcome outcome = editor_.Apply(editor_.Typed());
    CallScript("showEditorFaults", {Utf8ToWindows1252(EncodeEditorFaults(outcome.faults))});
    if (outcome.profile) {
        CallScript("showConfiguration", {BuildProfileSummary(*outcome.profile)});
        CallScript("changeBackground", {ChooseBackground(*outcome.profile)});
    }
}

void CMorvaneDlg::ChangeEditorEntry(const EditorRequest& request) {
    std::string error;
    if (!editor_.ChangeEntry(request, error)) {
        dialogs_.MessageBox(Utf8ToWindows1252(request.entry + ": " + error), MessageButtons::kOk);
        return;
    }
    FillEditorForm();
}

void CMorvaneDlg::LeaveEditorFor(const Profile& clicked, std::function<void()> closed) {
    if (!editor_.IsOpen()) {
        closed();
        return;
    }
    const Profile* selected = context_.selected_profile.load();
    if (selected == &clicked || leaving_editor_) {
        // The profile the form is open on: it stays open. Or the page is
        // being asked for an earlier click (the second of a double-click).
        return;
    }
    leaving_editor_ = true;
    AskScript("profileEditorUnsaved", {},
              [this, name = clicked.name.bytes,
               closed = std::move(closed)](const std::optional<std::string>& unsaved) {
                  leaving_editor_ = false;
                  if (!editor_.IsOpen()) {
                      closed();  // closed meanwhile
                      return;
                  }
                  if (editor_.EntriesChanged() || unsaved.value_or("1") != "0") {
                      std::string question =
                          "The changes to '" + Utf8ToWindows1252(editor_.StartName()) +
                          "' are not saved.\n\nDiscard them and select '" + name + "'?";
                      if (dialogs_.MessageBox(question, MessageButtons::kYesNo) != kDialogYes) {
                          return;
                      }
                  }
                  CloseEditor();
                  closed();
              });
}

void CMorvaneDlg::CloseEditor() {
    editor_.Close();
    CallScript("closeProfileEditor", {});
    if (const Profile* selected = context_.selected_profile.load()) {
        CallScript("showConfiguration", {BuildProfileSummary(*selected)});
        CallScript("changeBackground", {ChooseBackground(*selected)});
    }
}

void CMorvaneDlg::SaveEdit(const EditorRequest& request) {
    WindowProfileEditor::Outcome outcome = editor_.Apply(request);
    if (!outcome.faults.empty()) {
        // Refused: the faults stay at their fields.
        CallScript("showEditorFaults", {Utf8ToWindows1252(EncodeEditorFaults(outcome.faults))});
        return;
    }
    std::vector<ProfileRename> renames;
    if (const std::string start = Utf8ToWindows1252(editor_.StartName()); start != outcome.name) {
        renames.push_back({start, outcome.name});  // a copy keeps the start: it is new instead
    }
    if (!SaveDocument(*outcome.document, renames)) {
        return;
    }
    editor_.Close();
    CallScript("closeProfileEditor", {});
    ReloadProfiles(outcome.name);
}

bool CMorvaneDlg::SaveDocument(ProfileDocument& document,
                               const std::vector<ProfileRename>& renames) {
    std::unique_ptr<IProfileTrail> trail;
    std::string reason;
    if (settings_.profile_trail) {
        const SettingsFile ini = ReadSettingsAtStart(settings_.settings_folder, nullptr);
        PromptRequest request;
        request.label = kReasonPromptLabel;
        request.max_length = kReasonMaxLength;
        if (dialogs_.Prompt(request) != kDialogOk) {
            return false;  // Cancel: nothing is saved
        }
        reason = Windows1252ToUtf8(request.text);
        if (ReasonMissing(ini, reason)) {
            dialogs_.MessageBox(Utf8ToWindows1252(std::string(kReasonRequiredText) + "."),
                                MessageButtons::kOk);
            return false;
        }
        std::string error;
        trail = OpenProfileTrail(ini, error);
        if (!trail && !error.empty()) {
            dialogs_.MessageBox(
                Utf8ToWindows1252("The trail of profile changes cannot be written: " + error +
                                  "\n\nconfig.xml has not been changed."),
                MessageButtons::kOk);
            return false;
        }
    }
    const std::string before = document.Original();
    SaveResult saved = document.Save();
    if (saved.status == SaveStatus::kSaved) {
        std::string error;
        if (trail &&
            !RecordProfileSave(
                *trail, before, document.Text(), renames,
                ProfileSaver{Windows1252ToUtf8(context_.CurrentOperator().name),
                             context_.CurrentOperator().login,
                             TrailStation(ReadSettingsAtStart(settings_.settings_folder, nullptr))},
                reason, error)) {
            // The next start finds the profile changed outside Morvane and records that.
            dialogs_.MessageBox(
                Utf8ToWindows1252("config.xml was saved, but the change is not in the trail: " +
                                  error),
                MessageButtons::kOk);
        }
        return true;
    }
    if (saved.status == SaveStatus::kChangedOnDisk) {
        std::string text = Utf8ToWindows1252(saved.reason) +
                           "\n\nconfig.xml was changed by someone else and has not been "
                           "overwritten. Reload it? Your changes are then lost.";
        if (dialogs_.MessageBox(text, MessageButtons::kYesNo) == kDialogYes) {
            const Profile* selected = context_.selected_profile.load();
            std::string name = selected != nullptr ? selected->name.bytes : "";
            editor_.Close();
            CallScript("closeProfileEditor", {});
            ReloadProfiles(name);
        }
        return false;
    }
    dialogs_.MessageBox(Utf8ToWindows1252(saved.reason), MessageButtons::kOk);
    return false;
}

void CMorvaneDlg::DeleteSelectedProfile() {
    const Profile* selected = context_.selected_profile.load();
    if (selected == nullptr) {
        return;
    }
    std::string question = "Delete the profile '" + selected->name.bytes + "' from config.xml?";
    if (dialogs_.MessageBox(question, MessageButtons::kYesNo) != kDialogYes) {
        return;
    }
    std::string reason;
    std::unique_ptr<ProfileDocument> document =
        ProfileDocument::Load(settings_.config_file, reason);
    if (!document) {
        dialogs_.MessageBox(Utf8ToWindows1252(reason), MessageButtons::kOk);
        return;
    }
    ProfileEdit edit;
    edit.action = ProfileEdit::Action::kDelete;
    edit.name = Windows1252ToUtf8(selected->name);
    EditOutcome outcome = ApplyProfileEdit(*document, edit);
    if (!outcome.faults.empty()) {
        dialogs_.MessageBox(Utf8ToWindows1252(outcome.faults.front().text), MessageButtons::kOk);
        return;
    }
    if (SaveDocument(*document)) {
        editor_.Close();
        CallScript("closeProfileEditor", {});
        ReloadProfiles({});
    }
}

void CMorvaneDlg::MarkApprovals(ProfileList& profiles) const {
    morvane::MarkApprovals(ReadSettingsAtStart(settings_.settings_folder, nullptr), profiles);
}

void CMorvaneDlg::ApproveSelectedProfile() {
    const Profile* selected = context_.selected_profile.load();
    if (selected == nullptr) {
        return;
    }
    if (!sign_in_) {
        // The button is not shown then; a page that sends it anyway is told why.
        dialogs_.MessageBox(Utf8ToWindows1252(std::string(kApprovalNeedsAccountsText) + "."),
                            MessageButtons::kOk);
        return;
    }
    const std::string fingerprint = selected->element_sha256.substr(0, kShownFingerprintDigits);
    if (dialogs_.MessageBox("Approve the profile '" + selected->name.bytes + "' (" + fingerprint +
                                ") as it stands now?\n\nYou sign in with the account that "
                                "approves it; the account that made its last change cannot.",
                            MessageButtons::kYesNo) != kDialogYes) {
        return;
    }
    // Held: a reload during the prompts must not free it.
    std::shared_ptr<const Profile> held = context_.HoldSelected();
    asking_operator_ = true;  // the idle sign-out waits until this sign-in is done
    ApproveOutcome outcome = ApproveProfile(ReadSettingsAtStart(settings_.settings_folder, nullptr),
                                            settings_.config_file, *held, *sign_in_);
    asking_operator_ = false;
    NoteActivity();
    if (outcome.cancelled) {
        return;
    }
    dialogs_.MessageBox(Utf8ToWindows1252(outcome.text), MessageButtons::kOk);
    // The list, its marks and the summary as the record now tells them.
    ReloadProfiles(held->name.bytes);
}

void CMorvaneDlg::CheckProfilesAgainstTrail() {
    if (settings_.profile_trail) {
        morvane::CheckProfilesAgainstTrail(ReadSettingsAtStart(settings_.settings_folder, nullptr),
                                           settings_.config_file, std::cerr);
    }
}

bool CMorvaneDlg::ReloadProfiles(const std::string& name) {
    CheckProfilesAgainstTrail();
    std::string reason;
    ProfileList fresh = LoadProfiles(settings_.config_file, reason);
    if (fresh.empty()) {
        dialogs_.MessageBox(Utf8ToWindows1252(reason), MessageButtons::kOk);
        return false;
    }
    MarkApprovals(fresh);
    Profile* chosen = FindProfileByName(fresh, name);
    if (chosen == nullptr) {
        chosen = fresh.front().get();
    }
    if (Profile* prompted = FindProfileByName(fresh, prompted_profile_)) {
        prompted->programmed_by = prompted_name_;
    }
    // A worker programming from the old list holds it; it is freed when
    // the last one has ended.
    context_.PublishProfiles(std::move(fresh), chosen);
    CallScript("clearConfigurations", {});
    ShowProfiles(*chosen);
    return true;
}

}  // namespace morvane
