#include "app/window/web_page_host.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/json_text.h"
#include "base/windows1252.h"
#include "page/page_resources.h"

namespace morvane {

namespace {

constexpr char kHost[] = "res://morvane.exe/";

// Argument text per script of InvokeEach: few round trips for a long list,
// yet one script stays a modest parse.
constexpr size_t kBatchArgumentBytes = size_t{1} << 20;

// Reports clicks on table cells (the element itself or anything inside it) by
// the cell's id, and refuses drops on the page.
constexpr char kHostScript[] = R"(
document.addEventListener("click", function (event) {
    var node = event.target;
    while (node && node.nodeType === 1 && node.nodeName.toLowerCase() !== "td") {
        node = node.parentNode;
    }
    if (node && node.nodeType === 1) {
        window.webkit.messageHandlers.click.postMessage(node.id || "");
    }
}, false);
document.addEventListener("dragover", function (event) { event.preventDefault(); }, true);
document.addEventListener("drop", function (event) { event.preventDefault(); }, true);
)";

// No scroll bars on the page itself; the list keeps its own.
constexpr char kHostStyle[] = "html { overflow: hidden !important; }";

void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const PageResource* resource = nullptr;
    if (uri != nullptr && path != nullptr && std::strncmp(uri, kHost, sizeof kHost - 1) == 0) {
        resource = FindPageResource(path);
    }
    if (resource == nullptr) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s",
                                    uri != nullptr ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        resource->data, static_cast<gssize>(resource->size), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(resource->size),
                                     resource->mime_type);
    g_object_unref(stream);
}

gboolean SwallowF5(GtkWidget*, GdkEventKey* event, gpointer) {
    return event->keyval == GDK_KEY_F5 ? TRUE : FALSE;
}

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    return TRUE;
}

// Runs work on the main loop once it is idle, unless the host is gone by then.
template <typename Work>
void Later(const std::shared_ptr<WebPageHost*>& self, Work work) {
    struct Call {
        std::weak_ptr<WebPageHost*> self;
        Work work;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (auto self = call->self.lock(); self && *self != nullptr) {
                call->work(**self);
            }
            return G_SOURCE_REMOVE;
        },
        new Call{self, std::move(work)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

}  // namespace

void RegisterResourceScheme() {
    static bool registered = false;
    if (!registered) {
        webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "res",
                                               ServeResource, nullptr, nullptr);
        registered = true;
    }
}

namespace {

// Windows-1252 texts as UTF-8 string literals, separated by commas.
std::string ArgumentList(const std::vector<std::string>& args) {
    std::string list;
    for (size_t i = 0; i < args.size(); ++i) {
        list += (i > 0 ? ", " : "") + JsonQuote(Windows1252ToUtf8(args[i]));
    }
    return list;
}

}  // namespace

WebPageHost::WebPageHost() : self_(std::make_shared<WebPageHost*>(this)) {
    RegisterResourceScheme();
    manager_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(manager_, "click");
    g_signal_connect(manager_, "script-message-received::click", G_CALLBACK(OnClickMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, "editor");
    g_signal_connect(manager_, "script-message-received::editor", G_CALLBACK(OnEditorMessage),
                     this);
    WebKitUserScript* script =
        webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(kHostStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager_, style);
    webkit_user_style_sheet_unref(style);

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager_));
    g_object_ref_sink(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(SwallowF5), nullptr);
    gtk_drag_dest_unset(GTK_WIDGET(view_));
}

WebPageHost::~WebPageHost() {
    *self_ = nullptr;
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
    g_object_unref(manager_);
}

void WebPageHost::Load() {
    load_allowed_ = true;
    webkit_web_view_load_uri(view_, kPageUrl);
}

gboolean WebPageHost::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    auto* host = static_cast<WebPageHost*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The page itself, once; nothing else: no link, no reload, no dropped file.
        if (host->load_allowed_ && uri != nullptr && std::strcmp(uri, kPageUrl) == 0) {
            host->load_allowed_ = false;
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void WebPageHost::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<WebPageHost*>(self);
    if (event != WEBKIT_LOAD_FINISHED || host->loaded_ || host->closed_) {
        return;
    }
    host->loaded_ = true;
    host->reloading_ = false;
    if (host->completed_) {
        host->Deliver({}, [](IPageEvents& events) { events.OnPageReloaded(); });
        return;
    }
    host->completed_ = true;
    // Out of the signal: the controller opens a modal prompt from here.
    host->Deliver({}, [](IPageEvents& events) { events.OnDocumentComplete(); });
}

void WebPageHost::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                         gpointer self) {
    auto* host = static_cast<WebPageHost*>(self);
    // Whatever was posted to the ended process is lost with it.
    ++host->generation_;
    const bool was_loaded = host->loaded_;
    host->loaded_ = false;
    if (host->closed_) {
        return;
    }
    if (!was_loaded && host->reloading_) {
        // Ended again before it had loaded: no reload loop. Calls from now on
        // give kNoScript, which the operator is told.
        host->reloading_ = false;
        return;
    }
    host->reloading_ = true;
    ++host->reloads_;
    host->Load();
}

void WebPageHost::OnClickMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
    auto* host = static_cast<WebPageHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text =
        value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string id = Utf8ToWindows1252(text != nullptr ? text : "");
    g_free(text);
    host->Deliver("click " + id, [id](IPageEvents& events) { events.OnTableCellClick(id); });
}

void WebPageHost::OnEditorMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
    auto* host = static_cast<WebPageHost*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text =
        value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text != nullptr ? text : "";
    g_free(text);
    host->Deliver({}, [message](IPageEvents& events) { events.OnEditorMessage(message); });
}

void WebPageHost::Deliver(std::string key, Event event) {
    Later(self_, [key = std::move(key), event = std::move(event)](WebPageHost& page) mutable {
        page.DeliverNow(std::move(key), std::move(event));
    });
}

void WebPageHost::DeliverNow(std::string key, Event event) {
    if (delivering_) {
        if (key.empty() || key != delivering_key_) {
            waiting_events_.emplace_back(std::move(key), std::move(event));
        }
        return;
    }
    delivering_ = true;
    delivering_key_ = std::move(key);
    if (events_ != nullptr) {
        event(*events_);
    }
    DeliverWaiting();
}

void WebPageHost::DeliverWaiting() {
    while (!waiting_events_.empty()) {
        auto next = std::move(waiting_events_.front());
        waiting_events_.pop_front();
        delivering_key_ = std::move(next.first);
        if (events_ != nullptr) {
            next.second(*events_);
        }
    }
    delivering_ = false;
    delivering_key_.clear();
}

void WebPageHost::RunHoldingEvents(const std::function<void()>& work) {
    if (delivering_) {
        work();
        return;
    }
    delivering_ = true;
    work();
    DeliverWaiting();
}

void WebPageHost::ReportFailure(ScriptStatus status, unsigned generation) {
    // Out of WebKit's callback, and looked at again then: the end of the web
    // process may be reported just after the calls it cut.
    Later(self_, [status, generation](WebPageHost& page) {
        if (generation == page.generation_ && !page.closed_) {
            page.DeliverNow({}, [status](IPageEvents& events) { events.OnScriptFailed(status); });
        }
    });
}

void WebPageHost::RunScript(const std::string& script, ScriptDone done) {
    Post(script, [done = std::move(done)](const std::optional<std::string>& value, bool cut) {
        if (!cut) {
            done(value);
        }
    });
}

void WebPageHost::Post(const std::string& script, PostDone done) {
    struct Pending {
        std::weak_ptr<WebPageHost*> self;
        unsigned generation;
        PostDone done;
    };
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A call that threw fails the script; any other error means it
            // never ran: the web process ended under it (its end may be
            // reported only afterwards).
            const bool threw =
                error != nullptr && g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR,
                                                    WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED);
            const bool ran = value != nullptr || threw;
            std::optional<std::string> text;
            if (value != nullptr) {
                text.emplace();
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    char* chars = jsc_value_to_string(value);
                    text = chars != nullptr ? chars : "";
                    g_free(chars);
                }
                g_object_unref(value);
            }
            if (error != nullptr) {
                g_error_free(error);
            }
            auto self = pending->self.lock();
            if (!self || *self == nullptr) {
                return;
            }
            WebPageHost& host = **self;
            if (!host.closed_) {
                pending->done(text, !ran || host.generation_ != pending->generation);
            }
        },
        new Pending{self_, generation_, std::move(done)});
}

ScriptStatus WebPageHost::PostStatus() const {
    if (closed_) {
        return ScriptStatus::kNoScript;
    }
    if (reloading_ && completed_) {
        return ScriptStatus::kReloading;
    }
    return loaded_ ? ScriptStatus::kOk : ScriptStatus::kNoScript;
}

namespace {

// A call of the page function name: "N" when there is none, else "O" and the
// function's value as text; a throw fails the script.
std::string CallScriptText(const std::string& name, const std::vector<std::string>& args) {
    return "(function () { var f = window[" + JsonQuote(Windows1252ToUtf8(name)) +
           "]; if (typeof f !== \"function\") { return \"N\"; } var r = f(" + ArgumentList(args) +
           "); return \"O\" + (r === undefined || r === null ? \"\" : String(r)); })()";
}

ScriptOutcome OutcomeOf(const std::optional<std::string>& result) {
    if (!result || result->empty()) {
        return {ScriptStatus::kCallFailed, {}};
    }
    if ((*result)[0] == 'N') {
        return {ScriptStatus::kNoFunction, {}};
    }
    return {ScriptStatus::kOk, result->substr(1)};
}

}  // namespace

ScriptOutcome WebPageHost::Invoke(const std::string& name, const std::vector<std::string>& args) {
    ScriptStatus status = PostStatus();
    if (status != ScriptStatus::kOk) {
        return {status, {}};
    }
    RunScript(CallScriptText(name, args),
              [this, generation = generation_](const std::optional<std::string>& result) {
                  ScriptStatus failed = OutcomeOf(result).status;
                  if (failed != ScriptStatus::kOk) {
                      ReportFailure(failed, generation);
                  }
              });
    return {ScriptStatus::kOk, {}};
}

void WebPageHost::Ask(const std::string& name, const std::vector<std::string>& args,
                      const Answer& answer) {
    ScriptStatus status = PostStatus();
    if (status != ScriptStatus::kOk) {
        ScriptOutcome outcome{status, {}};
        Deliver({}, [answer, outcome](IPageEvents&) { answer(outcome); });
        return;
    }
    Post(CallScriptText(name, args),
         [this, answer](const std::optional<std::string>& result, bool cut) {
             ScriptOutcome outcome =
                 cut ? ScriptOutcome{ScriptStatus::kReloading, {}} : OutcomeOf(result);
             Deliver({}, [answer, outcome](IPageEvents&) { answer(outcome); });
         });
}

std::vector<ScriptStatus> WebPageHost::InvokeEach(
    const std::string& name, const std::vector<std::vector<std::string>>& calls) {
    ScriptStatus status = PostStatus();
    if (status != ScriptStatus::kOk) {
        return std::vector<ScriptStatus>(calls.size(), status);
    }
    size_t next = 0;
    while (next < calls.size()) {
        // Every text is a string literal inside an array literal: no profile
        // text can end the list or add script of its own.
        const size_t first = next;
        std::string lists;
        while (next < calls.size() && (next == first || lists.size() < kBatchArgumentBytes)) {
            lists += (next == first ? "[" : ", [") + ArgumentList(calls[next]) + "]";
            ++next;
        }
        // One letter per call in order: O returned, F threw; N alone: no such function.
        std::string script =
            "(function () { var f = window[" + JsonQuote(Windows1252ToUtf8(name)) +
            "]; if (typeof f !== \"function\") { return \"N\"; } var calls = [" + lists +
            "]; var done = \"\"; for (var i = 0; i < calls.length; ++i) { try { f.apply(null, "
            "calls[i]); done += \"O\"; } catch (e) { done += \"F\"; } } return done; })()";
        const size_t count = next - first;
        RunScript(script, [this, count,
                           generation = generation_](const std::optional<std::string>& result) {
            if (result && *result == "N") {
                ReportFailure(ScriptStatus::kNoFunction, generation);
            } else if (!result || result->size() != count ||
                       result->find_first_not_of('O') != std::string::npos) {
                ReportFailure(ScriptStatus::kCallFailed, generation);
            }
        });
    }
    return std::vector<ScriptStatus>(calls.size(), ScriptStatus::kOk);
}

}  // namespace morvane
