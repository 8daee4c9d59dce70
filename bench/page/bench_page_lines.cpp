// The window's page calls with eight simulated loggers (run it under
// xvfb-run): the controller, the real page in WebKitGTK and the watch thread
// programming eight simulated KLV20 loggers side by side. Two figures:
// 1. Page calls per second once every line says programmed, over 5 s
//    (nothing changes then; goal: 0).
// 2. The delay from a line's change on the watch thread to the page call that
//    shows it (or a later state of the line), p99 over the run (goal: at most
//    50 ms).
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/station/queue_dispatcher.h"
#include "app/station/watch_thread.h"
#include "app/window/web_page_host.h"
#include "base/operator_dialogs.h"
#include "programming/watch_loop.h"
#include "sim/simulation_plan.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLoggers = 8;
constexpr double kQuietSeconds = 5.0;
constexpr auto kMostRun = std::chrono::seconds(120);

// The changes of each line as the watch thread made them, and how long each
// waited for the page call that showed it.
class LineTimes {
public:
    void Changed(int slot, int32_t state, uint32_t serial) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[slot].push_back({state, serial, Clock::now()});
    }
    // A page call shows the line in `state`: the latest change to it, and
    // every earlier change not shown yet, are shown now.
    void Shown(int slot, int32_t state, uint32_t serial) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& pending = pending_[slot];
        auto now = Clock::now();
        for (size_t i = pending.size(); i-- > 0;) {
            if (pending[i].state == state && pending[i].serial == serial) {
                for (size_t j = 0; j <= i; ++j) {
                    delays_ms_.push_back(
                        std::chrono::duration<double, std::milli>(now - pending[j].at).count());
                }
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(i) + 1);
                return;
            }
        }
    }
    std::vector<double> Delays() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delays_ms_;
    }
    size_t Unshown() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t count = 0;
        for (const auto& [slot, pending] : pending_) {
            count += pending.size();
        }
        return count;
    }

private:
    struct Change {
        int32_t state;
        uint32_t serial;
        Clock::time_point at;
    };
    std::mutex mutex_;
    std::map<int, std::vector<Change>> pending_;
    std::vector<double> delays_ms_;
};

// The page, counting every call and noting when a line is shown.
class CountingPage final : public IPage {
public:
    CountingPage(WebPageHost& page, LineTimes& times) : page_(page), times_(times) {}
    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override {
        ++calls;
        if (name == "updateItem" && args.size() >= 3) {
            const int slot = static_cast<int>(std::strtol(args[2].c_str(), nullptr, 10));
            const auto state = static_cast<int32_t>(std::strtol(args[0].c_str(), nullptr, 10));
            times_.Shown(slot, state,
                         static_cast<uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10)));
            if (slot >= 0 && slot < kLoggers) {
                states[slot] = state;
            }
        }
        return page_.Invoke(name, args);
    }
    std::vector<ScriptStatus> InvokeEach(
        const std::string& name, const std::vector<std::vector<std::string>>& lists) override {
        calls += lists.size();
        return page_.InvokeEach(name, lists);
    }
    void Ask(const std::string& name, const std::vector<std::string>& args,
             const Answer& answer) override {
        ++calls;
        page_.Ask(name, args, answer);
    }
    bool AllProgrammed() const {
        return std::all_of(std::begin(states), std::end(states),
                           [](int32_t state) { return state == kSlotProgrammed; });
    }
    uint64_t calls = 0;
    int32_t states[kLoggers] = {-1, -1, -1, -1, -1, -1, -1, -1};

private:
    WebPageHost& page_;
    LineTimes& times_;
};

// Nothing is asked: the prompt for the operator's name is cancelled, every question answered No.
class QuietDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return kDialogNo;
    }
    int Prompt(PromptRequest&) override { return kDialogCancel; }
};

gboolean RunQueued(gpointer dispatcher) {
    static_cast<QueueDispatcher*>(dispatcher)->RunPending();
    return G_SOURCE_REMOVE;
}

void IterateFor(double seconds) {
    auto end = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) {
            g_usleep(1000);
        }
    }
}

int Run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvane-bench-page-lines-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    std::ofstream(dir / "config.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<KLV20MorvaneProfile>\n<Header/>\n"
           "<Profiles>\n<Profile><Name>Bench</Name><Remark/><ProgrammedBy>Bench</ProgrammedBy>"
           "<LoggerType>10</LoggerType><ExternalSensor>0</ExternalSensor><SensorType>0"
           "</SensorType><Limits><Min0>2.0</Min0><Max0>8.0</Max0><ScaleMin>0</ScaleMin>"
           "<ScaleMax>0</ScaleMax></Limits><TempUnit>1</TempUnit></Profile>\n</Profiles>\n"
           "</KLV20MorvaneProfile>\n";

    WatchThreadOptions options;
    SimulationPlan plan;
    std::string error;
    if (!ParseSimulationPlan(std::to_string(kLoggers), plan, error)) {
        std::fprintf(stderr, "plan: %s\n", error.c_str());
        return 1;
    }
    options.simulate = plan;
    options.working_directory = dir.string();
    std::function<int(WatchContext&)> watch = MakeWatchThread(options);

    LineTimes times;
    WebPageHost host;
    CountingPage page(host, times);
    QuietDialogs dialogs;
    QueueDispatcher dispatcher([&dispatcher] { g_idle_add(RunQueued, &dispatcher); });
    ControllerSettings settings;
    settings.config_file = (dir / "config.xml").string();
    CMorvaneDlg dlg(page, dialogs, dispatcher, settings, watch);
    // When the station publishes each change, on the publishing thread.
    dlg.Context().lines.SetChangeObserver([&times](int slot, const LineState& state) {
        times.Changed(slot, state.state, state.serial.value_or(0));
    });
    host.SetEvents(&dlg);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 884, 645);
    gtk_container_add(GTK_CONTAINER(window), host.Widget());
    gtk_widget_show_all(window);
    dlg.OnInitDialog();
    host.Load();

    const auto start = Clock::now();
    while (!page.AllProgrammed() && Clock::now() - start < kMostRun) {
        IterateFor(0.01);
    }
    int status = 0;
    if (!page.AllProgrammed()) {
        std::fprintf(stderr, "not every line says programmed after %lld s\n",
                     static_cast<long long>(kMostRun.count()));
        status = 1;
    } else {
        const double programmed_after = std::chrono::duration<double>(Clock::now() - start).count();
        const uint64_t before = page.calls;
        IterateFor(kQuietSeconds);
        const double per_second = static_cast<double>(page.calls - before) / kQuietSeconds;
        std::vector<double> delays = times.Delays();
        std::sort(delays.begin(), delays.end());
        std::printf(
            "page calls once %d lines are programmed: %.1f per second (over %.0f s; "
            "goal: 0)\n",
            kLoggers, per_second, kQuietSeconds);
        if (delays.empty()) {
            std::printf("line change to page call: no change seen\n");
            status = 1;
        } else {
            const size_t p99 = std::min(delays.size() - 1, delays.size() * 99 / 100);
            std::printf(
                "line change to page call: p99 %.1f ms, median %.1f ms, most %.1f ms "
                "(%zu changes, %zu never shown; goal: p99 at most 50 ms)\n",
                delays[p99], delays[delays.size() / 2], delays.back(), delays.size(),
                times.Unshown());
        }
        std::printf("  all %d lines programmed %.2f s after the window opened\n", kLoggers,
                    programmed_after);
    }
    dlg.RequestStop();
    host.Close();
    dlg.OnDestroy();
    host.SetEvents(nullptr);
    gtk_widget_destroy(window);
    std::filesystem::remove_all(dir);
    return status;
}

}  // namespace
}  // namespace morvane

int main() {
    return morvane::Run();
}
