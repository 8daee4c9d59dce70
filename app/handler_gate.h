#pragma once
// The window's handlers one at a time. A handler that waits in a nested main
// loop (a script call waiting for its answer, a question) would let the loop
// run the next click or status line inside it; through the gate such an event
// waits in a queue and runs after the handler, in arrival order. One
// exception: while a question waits for the operator (a message, a prompt, a
// save or print dialog), the watch thread's work
// (status lines, other loggers' questions) runs at once, so that a question
// holds up only the logger that asks.
#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/history_view.h"
#include "app/page.h"
#include "base/operator_dialogs.h"

namespace morvane {

class HandlerGate {
public:
    // Runs handler now, or after the running one. An event with the same
    // non-empty key as the handler running when it arrives is dropped: the
    // second click of a double-click asks nothing more.
    void Run(std::function<void()> handler, std::string key = {}) {
        if (running_) {
            if (key.empty() || key != running_key_) {
                queue_.emplace_back(std::move(key), std::move(handler));
            }
            return;
        }
        running_ = true;
        running_key_ = std::move(key);
        handler();
        while (!queue_.empty()) {
            auto next = std::move(queue_.front());
            queue_.pop_front();
            running_key_ = std::move(next.first);
            next.second();
        }
        running_ = false;
        running_key_.clear();
    }
    bool Running() const { return running_; }

    // The watch thread's work: like Run, but at once while a question is open.
    void RunWatchWork(const std::function<void()>& work) {
        if (running_ && open_questions_ > 0) {
            work();
            return;
        }
        Run(work);
    }
    void QuestionOpened() { ++open_questions_; }
    void QuestionClosed() { --open_questions_; }

private:
    int open_questions_ = 0;
    bool running_ = false;
    std::string running_key_;
    std::deque<std::pair<std::string, std::function<void()>>> queue_;
};

// The window's dialogs, telling the gate while a question is open; `wake`
// makes the window look for queued watch work then (it may have arrived just
// before). User-interface thread only.
class GatedDialogs final : public IOperatorDialogs {
public:
    GatedDialogs(HandlerGate& gate, IOperatorDialogs& inner, std::function<void()> wake)
        : gate_(gate), inner_(inner), wake_(std::move(wake)) {}
    int MessageBox(const std::string& text, MessageButtons buttons) override {
        Open open(*this);
        return inner_.MessageBox(text, buttons);
    }
    int Prompt(PromptRequest& request) override {
        Open open(*this);
        return inner_.Prompt(request);
    }

    // Runs `wait`, a dialog of its own that waits for the operator (a save or
    // print dialog), as an open question.
    template <typename Wait>
    auto WhileOpen(Wait&& wait) {
        Open open(*this);
        return wait();
    }

private:
    struct Open {
        explicit Open(GatedDialogs& d) : dialogs(d) {
            dialogs.gate_.QuestionOpened();
            if (dialogs.wake_) {
                dialogs.wake_();
            }
        }
        ~Open() { dialogs.gate_.QuestionClosed(); }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
        GatedDialogs& dialogs;
    };
    HandlerGate& gate_;
    IOperatorDialogs& inner_;
    std::function<void()> wake_;
};

// The history's and the report's save and print dialogs as open questions,
// so that the lines go on changing while the operator chooses.
inline HistoryServices GatedServices(GatedDialogs& dialogs, HistoryServices services) {
    auto gated_choice = [&dialogs](const auto& choose) -> std::remove_cvref_t<decltype(choose)> {
        if (!choose) {
            return choose;
        }
        return [&dialogs, choose](const std::string& suggested_name) {
            return dialogs.WhileOpen([&] { return choose(suggested_name); });
        };
    };
    services.choose_export_file = gated_choice(services.choose_export_file);
    services.choose_report_file = gated_choice(services.choose_report_file);
    if (services.print_report) {
        services.print_report = [&dialogs, print = services.print_report](const BatchReport& report,
                                                                          std::string& error) {
            return dialogs.WhileOpen([&] { return print(report, error); });
        };
    }
    return services;
}

// The page's events through a gate.
class GatedPageEvents final : public IPageEvents {
public:
    GatedPageEvents(HandlerGate& gate, IPageEvents& inner) : gate_(gate), inner_(inner) {}
    void OnDocumentComplete() override {
        gate_.Run([this] { inner_.OnDocumentComplete(); });
    }
    void OnTableCellClick(const std::string& id) override {
        gate_.Run([this, id] { inner_.OnTableCellClick(id); }, "click " + id);
    }
    bool OnSysCommand(unsigned id) override {
        gate_.Run([this, id] { inner_.OnSysCommand(id); });
        return true;
    }
    void OnEditorMessage(const std::string& text) override {
        gate_.Run([this, text] { inner_.OnEditorMessage(text); });
    }

private:
    HandlerGate& gate_;
    IPageEvents& inner_;
};

}  // namespace morvane
