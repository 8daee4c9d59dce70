#pragma once
// The page in a WebKitGTK view: served from the program's own resources
// (res://morvane.exe/...), driven by CallScript-style calls, reporting loads and
// table-cell clicks to the controller. Hosting rules: no context menu, F5
// swallowed, nothing dropped, no navigation away from the page, no scroll bars
// on the page itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "app/page.h"

namespace morvane {

// Registers the res: scheme with the default web context; call before the first view.
void RegisterResourceScheme();

class WebPageHost : public IPage {
public:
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
    // The window is going away: script calls from now on give kNoScript, and a
    // call that waits for its answer stops waiting.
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

    // Runs script (UTF-8) and waits for its value as text; nullopt when it threw.
    std::optional<std::string> Evaluate(const std::string& script);

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void OnClickMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self);
    static void OnEditorMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    IPageEvents* events_ = nullptr;
    bool load_allowed_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    // Pending idle calls hold this; cleared by the destructor so they do nothing.
    std::shared_ptr<WebPageHost*> self_;
};

}  // namespace morvane
