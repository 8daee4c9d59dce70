// The window filling its configuration list in the real engine (run it under
// xvfb-run): a config.xml with 10 000 profiles in a temporary folder, the
// controller's start-up from the page's load (reading config.xml included)
// to the last entry in the list, laid out; the median of three fresh
// windows. Goal: at most 2 s.
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/station/morvane_dlg.h"
#include "app/window/web_page_host.h"
#include "base/operator_dialogs.h"
#include "base/ui_dispatcher.h"
#include "profiles/profile_reader.h"
#include "tests/support/inline_dispatcher.h"
#include "tests/support/page_script.h"

namespace morvane {
namespace {

constexpr int kProfiles = 10000;
constexpr int kRuns = 3;

class NoEvents final : public IPageEvents {
public:
    void OnDocumentComplete() override { loaded = true; }
    void OnTableCellClick(const std::string&) override {}
    bool OnSysCommand(unsigned) override { return false; }
    bool loaded = false;
};

// The prompt for the operator's name is left as it is; nothing else is asked.
class QuietDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return kDialogOk;
    }
    int Prompt(PromptRequest&) override { return kDialogCancel; }
};

std::string ConfigXml() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<KLV20MorvaneProfile>\n"
        "<Header/>\n<Profiles>\n";
    for (int i = 0; i < kProfiles; ++i) {
        xml += "<Profile><Name>Cold room " + std::to_string(i) +
               " \xB0"
               "C</Name><Remark>generated &amp; &quot;quoted&quot;</Remark>"
               "<ProgrammedBy>Bench</ProgrammedBy><LoggerType>" +
               std::to_string(10 + i % 3) +
               "</LoggerType><ExternalSensor>0</ExternalSensor><SensorType>0</SensorType>"
               "<Limits><Min0>2.0</Min0><Max0>8.0</Max0><ScaleMin>0</ScaleMin>"
               "<ScaleMax>0</ScaleMax></Limits><TempUnit>1</TempUnit></Profile>\n";
    }
    return xml + "</Profiles>\n</KLV20MorvaneProfile>\n";
}

bool IterateUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return done();
}

// One start-up in a fresh window: seconds from the page's load to the last
// entry laid out; negative when the list came out wrong.
double FillOnce(const std::string& config_file) {
    WebPageHost page;
    NoEvents events;
    page.SetEvents(&events);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 884, 645);
    gtk_container_add(GTK_CONTAINER(window), page.Widget());
    gtk_widget_show_all(window);
    page.Load();
    double seconds = -1;
    if (IterateUntil([&] { return events.loaded; })) {
        QuietDialogs dialogs;
        testing::InlineDispatcher dispatcher;
        ControllerSettings settings;
        settings.config_file = config_file;
        CMorvaneDlg dlg(page, dialogs, dispatcher, settings, [](WatchContext&) { return 0; });
        auto start = std::chrono::steady_clock::now();
        dlg.OnDocumentComplete();
        // Laid out: the list's height is known only once every entry is placed.
        std::optional<std::string> entries =
            testing::RunPageScript(page,
                                   "document.getElementById('configList').offsetHeight; "
                                   "document.querySelectorAll('#configList td.itemBoxItem,"
                                   " #configList td.itemBoxItemSelected').length");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!entries || *entries != std::to_string(kProfiles)) {
            std::fprintf(stderr, "the list holds %s entries, not %d\n",
                         entries ? entries->c_str() : "no", kProfiles);
            seconds = -1;
        }
    } else {
        std::fprintf(stderr, "the page did not load\n");
    }
    page.Close();
    gtk_widget_destroy(window);
    return seconds;
}

int Run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvane-bench-page-XXXXXX").string();
    std::filesystem::path dir = mkdtemp(pattern.data());
    const std::string config_file = (dir / "config.xml").string();
    std::ofstream(config_file, std::ios::binary) << ConfigXml();

    // Reading config.xml is part of the start-up; shown apart for comparison.
    auto load_start = std::chrono::steady_clock::now();
    std::string reason;
    size_t loaded = LoadProfiles(config_file, reason).size();
    double load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();

    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        double seconds = FillOnce(config_file);
        if (seconds < 0) {
            std::filesystem::remove_all(dir);
            return 1;
        }
        runs.push_back(seconds);
    }
    std::filesystem::remove_all(dir);
    std::sort(runs.begin(), runs.end());
    std::printf("window fill %d profiles: %.2f s (median of %d; goal: at most 2 s)\n", kProfiles,
                runs[runs.size() / 2], kRuns);
    std::printf("  of which reading config.xml (%zu profiles): %.2f s\n", loaded, load_seconds);
    return 0;
}

}  // namespace
}  // namespace morvane

int main() {
    return morvane::Run();
}
