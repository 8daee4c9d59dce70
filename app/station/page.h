#pragma once
// The page as the controller sees it: named script functions called with text
// arguments, and the events the page reports back.
#include <functional>
#include <string>
#include <vector>

namespace morvane {

enum class ScriptStatus {
    kOk,
    kNoScript,    // the page has not loaded (no script object yet)
    kNoFunction,  // the page has no function of that name
    kCallFailed,  // the function threw
    // The page is being loaded again after its web process ended: the call is
    // dropped, and the controller shows its state afresh once it has loaded.
    kReloading,
};

// The operator's message for a failed script call; empty for kOk and kReloading.
const char* ScriptFailureText(ScriptStatus status);

struct ScriptOutcome {
    ScriptStatus status = ScriptStatus::kOk;
    std::string value;  // the function's return value as text (UTF-8)
};

// One implementation shows the page in WebKitGTK, another prints it on a terminal.
// Calls run in the order they are made, asked or not. No call waits for the
// page: a page that answers at once (the terminal) gives the call's own
// outcome; the window posts the call, gives what it knows at once (kOk,
// kNoScript before the page has loaded) and reports a failure found later
// through IPageEvents::OnScriptFailed.
class IPage {
public:
    // The outcome of an asked call, on the user-interface thread.
    using Answer = std::function<void(const ScriptOutcome& outcome)>;

    virtual ~IPage() = default;
    // Calls the page function name with args (Windows-1252 texts), first argument first.
    virtual ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) = 0;
    // Calls the page function name once per argument list, in order, and gives
    // one status per list: what one Invoke per list gives, but a page may take
    // many calls in one round trip (a long list fills in one go).
    virtual std::vector<ScriptStatus> InvokeEach(
        const std::string& name, const std::vector<std::vector<std::string>>& calls) {
        std::vector<ScriptStatus> statuses;
        statuses.reserve(calls.size());
        for (const auto& args : calls) {
            statuses.push_back(Invoke(name, args).status);
        }
        return statuses;
    }
    // Calls name like Invoke and hands its outcome, with the function's value,
    // to answer, exactly once; answer may run before Ask returns.
    virtual void Ask(const std::string& name, const std::vector<std::string>& args,
                     const Answer& answer) {
        answer(Invoke(name, args));
    }
};

// What the page reports to the controller, on the user-interface thread.
class IPageEvents {
public:
    virtual ~IPageEvents() = default;
    virtual void OnDocumentComplete() = 0;
    // The page's web process ended and the page has loaded again, empty: the
    // controller shows its state in it afresh.
    virtual void OnPageReloaded() {}
    // A posted call failed after it was made (status is never kOk).
    virtual void OnScriptFailed(ScriptStatus /*status*/) {}
    // A click on a table cell; id is the cell's id attribute (Windows-1252), may be empty.
    virtual void OnTableCellClick(const std::string& id) = 0;
    // A command of the window menu; false when it is not the controller's.
    virtual bool OnSysCommand(unsigned id) = 0;
    // A request of the profile editor's form (UTF-8): records separated by
    // 0x1E, the first the command, the others "key 0x1F value".
    virtual void OnEditorMessage(const std::string& /*text*/) {}
};

}  // namespace morvane
