#pragma once
// The page in a WebKitGTK view: served from the program's own resources
// (res://morvane.exe/...), driven by CallScript-style calls, reporting loads and
// table-cell clicks to the controller. Hosting rules: no context menu, F5
// swallowed, nothing dropped, no navigation away from the page, no scroll bars
// on the page itself. Script calls are posted and never waited for; when the
// page's web process ends, the page is loaded again.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/station/page.h"

namespace morvane {

// Registers the res: scheme with the default web context; call before the first view.
void RegisterResourceScheme();

class WebPageHost : public IPage {
public:
    // A script's value as text, or nothing when it threw or could not run.
    using ScriptDone = std::function<void(const std::optional<std::string>& value)>;

    WebPageHost();
    ~WebPageHost() override;
    WebPageHost(const WebPageHost&) = delete;
    WebPageHost& operator=(const WebPageHost&) = delete;

    void SetEvents(IPageEvents* events) { events_ = events; }
    GtkWidget* Widget() { return GTK_WIDGET(view_); }
    WebKitWebView* View() { return view_; }

    // Starts loading the page; the document-complete event follows once it has loaded.
    void Load();
    bool Loaded() const { return loaded_; }
    // How often the page was loaded again after its web process ended.
    int Reloads() const { return reloads_; }
    // The window is going away: script calls from now on give kNoScript, and
    // answers still to come are dropped.
    void Close() {
        loaded_ = false;
        closed_ = true;
    }

    // Arguments are Windows-1252 texts, converted to UTF-8 and passed as string literals.
    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override;
    // As many calls per script as fit in about 1 MiB of arguments: a list of
    // thousands of profiles fills in a few round trips instead of one each.
    std::vector<ScriptStatus> InvokeEach(
        const std::string& name, const std::vector<std::vector<std::string>>& calls) override;
    // The answer comes as a page event does: never while the controller
    // handles another event.
    void Ask(const std::string& name, const std::vector<std::string>& args,
             const Answer& answer) override;

    // Runs work (the watch thread's queued work) with page events held until
    // it returns: a click made while its question is open waits for the
    // answer. Inside a page event's handler work runs at once, so that the
    // lines go on changing while that handler's question is open.
    void RunHoldingEvents(const std::function<void()>& work);

    // Posts script (UTF-8) after the calls made before it; done gets its value
    // as text once it has run, unless the page's web process ended meanwhile
    // or the host is closed or gone.
    void RunScript(const std::string& script, ScriptDone done);

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self);
    static void OnClickMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self);
    static void OnEditorMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

    // A script's value; cut: the web process ended after the script was posted.
    using PostDone = std::function<void(const std::optional<std::string>& value, bool cut)>;
    void Post(const std::string& script, PostDone done);

    using Event = std::function<void(IPageEvents&)>;
    // Hands event to the controller out of the current signal, one event at a
    // time in arrival order: a handler may wait for the operator in a
    // question's own main loop (the questions are not modal), and the next
    // event must not run inside it. An event with the same non-empty key as
    // the one being handled is dropped: the second click of a double-click
    // asks nothing more.
    void Deliver(std::string key, Event event);
    void DeliverNow(std::string key, Event event);
    // Hands over the events that waited, then ends the handling.
    void DeliverWaiting();
    // Tells the controller of a posted call's failure, unless the page's web
    // process ended after the call was made (the reload shows everything again).
    void ReportFailure(ScriptStatus status, unsigned generation);
    // What a posted call gives at once: kOk when it was posted.
    ScriptStatus PostStatus() const;

    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    IPageEvents* events_ = nullptr;
    bool load_allowed_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    // Loading again after the web process ended; it is not loaded a second
    // time when it ends again before it has loaded.
    bool reloading_ = false;
    // The first load was reported (as document-complete); later loads are reloads.
    bool completed_ = false;
    int reloads_ = 0;
    // Counts the web processes that ended: an answer of an earlier one is not used.
    unsigned generation_ = 0;
    bool delivering_ = false;
    std::string delivering_key_;
    std::deque<std::pair<std::string, Event>> waiting_events_;
    // Pending idle calls and answers hold this; cleared by the destructor so they do nothing.
    std::shared_ptr<WebPageHost*> self_;
};

}  // namespace morvane
