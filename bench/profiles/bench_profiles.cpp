// Generates a config.xml with many profiles of every model in a temporary
// folder, loads it and builds the summary of every profile, printing the time
// per profile for each step. Then saves one edited profile of a file of
// 10,000 as the editor does (checked, written beside, synced, renamed).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/station/profile_edit.h"
#include "profiles/profile_document.h"

#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"

namespace {

std::string ProfileXml(int i, std::time_t now) {
    const int type = 10 + i % 3;
    std::string x = "<Profile>";
    auto key = [&x](const char* name, const std::string& value) {
        x += std::string("<") + name + ">" + value + "</" + name + ">";
    };
    key("Name", "Profile " + std::to_string(i) +
                    " \xB0"
                    "C &amp; co");
    key("Remark", "generated");
    key("ProgrammedBy", "Bench");
    key("ID", "B" + std::to_string(i % 1000));
    key("ShowIDInDisplay", "1");
    key("LoggerType", std::to_string(type));
    // Every third profile starts at a time a year in the past, so the
    // start adjustment has work to do.
    key("StartMode", i % 3 == 0 ? "3" : "2");
    key("Start", std::to_string(now - 365 * 86400 + i));
    key("Stop", std::to_string(now + 400 * 86400));
    key("Interval", "32783");
    key("AlarmDelay", "5");
    key("AlarmActive", "1");
    key("AlarmLed", "1");
    key("EnableDisplay", "1");
    key("ExternalSensor", type == 11 ? "1" : "0");
    key("InternalSensor", "1");
    key("SensorType", "165");
    key("ReportTitle", "Report &lt;" + std::to_string(i) + "&gt;");
    key("UserText", "Line 0");
    for (int t = 1; t <= 5; ++t) {
        key(("UserText" + std::to_string(t)).c_str(), "Line " + std::to_string(t));
    }
    key("FileNameTemplate", "{SERIAL}_{DATE}");
    key("DateFormat", "3");
    key("TimeZone", "60");
    key("DecimalSeparator", "46");
    key("Language", "9");
    key("Layout", "Standard");
    key("TempUnit", i % 2 ? "1" : "2");
    key("ActivationEnergy", "83.144");
    x += "<Limits>";
    // Limits for the channels the profile measures: three with the KLV21's
    // humidity probe, one with the internal sensor alone.
    const int channels = type == 11 ? 3 : 1;
    for (int c = 0; c < channels; ++c) {
        key(("Min" + std::to_string(c)).c_str(), "2.5");
        key(("Max" + std::to_string(c)).c_str(), "8.5");
        key(("ChannelName" + std::to_string(c)).c_str(), "Channel " + std::to_string(c));
    }
    key("ScaleMin", "0");
    key("ScaleMax", "20");
    key("ScaleMinHum", "10");
    key("ScaleMaxHum", "90");
    x += "</Limits>";
    if (type == 11) {
        x += "<AlarmZones>";
        for (int z = 0; z < 4; ++z) {
            x += "<AlarmZone><Zone>" + std::to_string(z) +
                 "</Zone><MaxExceedings>1</MaxExceedings><Delay>2</Delay><Leds>1</Leds>"
                 "<Max>30</Max><Min>10</Min><Event>1</Event></AlarmZone>";
        }
        x += "</AlarmZones><Cts><Active>1</Active><ChannelCount>1</ChannelCount>"
             "<Interval>60</Interval><ProductId>1</ProductId><Version>1</Version>"
             "<FileName>f.cts</FileName><ProductString>Vial</ProductString>"
             "<SimulationEntries>8</SimulationEntries>";
        for (int e = 0; e < 8; ++e) {
            x += "<SimulationEntry><Display>V" + std::to_string(e) +
                 "</Display><SimulationCoeffient>0.1</SimulationCoeffient>"
                 "<SimulationOffset>1</SimulationOffset><MinTemp>-20</MinTemp>"
                 "<MaxTemp>40</MaxTemp></SimulationEntry>";
        }
        x += "</Cts>";
    }
    if (type == 12) {
        x += "<FileTransfer><FileProcessing>0</FileProcessing><Recipient>qa@example.com"
             "</Recipient><Subject>Report</Subject></FileTransfer>";
    }
    return x + "</Profile>\n";
}

// The folder must already exist. The stream is flushed and closed when the function returns, so
// the caller can take the file size or load the file straight away.
void WriteConfig(const std::filesystem::path& file, int count, std::time_t now) {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<KLV20MorvaneProfile><Header/><Profiles>\n";
    for (int i = 0; i < count; ++i) {
        out << ProfileXml(i, now);
    }
    out << "</Profiles></KLV20MorvaneProfile>\n";
}

// Uses the steady clock, so an adjustment of the system time during a run does not distort the
// figures.
double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

// Measures in two stages: loading and summarising a file of count profiles, then opening and
// repeatedly saving a file of fixed size. Results are printed only at the end, after the checks.
// Exit code 2 means a bad argument, 1 a failed step.
int main(int argc, char** argv) {
    // atoi returns 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: morvane-bench-profiles [PROFILE_COUNT]\n");
        return 2;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so the folder's path may be taken
    // from it only after this call.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::filesystem::path file = dir / "config.xml";
    // One time value serves both files, so their start times are computed from the same base.
    const std::time_t now = std::time(nullptr);
    WriteConfig(file, count, now);
    const auto file_size = std::filesystem::file_size(file);

    auto start = std::chrono::steady_clock::now();
    std::string reason;
    morvane::ProfileList profiles = morvane::LoadProfiles(file.string(), reason);
    const double load_us = MicrosecondsSince(start);

    start = std::chrono::steady_clock::now();
    // The summed size is printed as the amount of HTML, which also gives the summaries built in
    // the timed loop a visible use.
    size_t bytes = 0;
    for (const auto& profile : profiles) {
        bytes += morvane::BuildProfileSummary(*profile).size();
    }
    const double summary_us = MicrosecondsSince(start);

    // One profile of 10,000 edited and saved: the median of several saves,
    // each of a new value.
    constexpr int kSaveProfiles = 10000;
    // Both files are called config.xml, so the second needs a folder of its own; it sits inside
    // dir and is removed along with it.
    const std::filesystem::path big = dir / "big" / "config.xml";
    std::filesystem::create_directories(big.parent_path());
    WriteConfig(big, kSaveProfiles, now);
    start = std::chrono::steady_clock::now();
    std::unique_ptr<morvane::ProfileDocument> document =
        morvane::ProfileDocument::Load(big.string(), reason);
    const double open_us = MicrosecondsSince(start);
    std::vector<double> saves;
    // A document that failed to load skips the loop, and the null check after it reports the
    // reason.
    for (int round = 0; document && round < 7; ++round) {
        start = std::chrono::steady_clock::now();
        // Each timing covers building the edit, applying it and saving. Opening the document is
        // timed separately, since it happens once for all rounds.
        morvane::ProfileEdit edit;
        // The name of entry 5001 as UTF-8 and without XML escapes: C2 B0 here stands for the
        // single byte B0 in the generated file, and a plain ampersand for the escaped one.
        edit.name =
            "Profile 5001 \xC2\xB0"
            "C & co";
        edit.values = {{"Remark", "edited " + std::to_string(round)}, {"Interval", "10 min"}};
        morvane::EditOutcome outcome = morvane::ApplyProfileEdit(*document, edit);
        if (!outcome.faults.empty()) {
            std::fprintf(stderr, "edit refused: %s: %s\n", outcome.faults.front().key.c_str(),
                         outcome.faults.front().text.c_str());
            return 1;
        }
        morvane::SaveResult saved = document->Save();
        if (saved.status != morvane::SaveStatus::kSaved) {
            std::fprintf(stderr, "%s\n", saved.reason.c_str());
            return 1;
        }
        saves.push_back(MicrosecondsSince(start));
    }
    if (!document) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    // With seven saves the median is element 3 after sorting, so one slow sync does not move the
    // result.
    std::sort(saves.begin(), saves.end());

    // Only the presence of the variable counts; even an empty value keeps the folder.
    if (getenv("MORVANE_BENCH_KEEP") == nullptr) {
        std::filesystem::remove_all(dir);
    } else {
        std::printf("kept %s\n", file.c_str());
    }
    // The per-profile figures below divide by count, so they hold only if every generated profile
    // was loaded.
    if (profiles.size() != static_cast<size_t>(count)) {
        std::fprintf(stderr, "loaded %zu profiles of %d%s%s\n", profiles.size(), count,
                     reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    std::printf("profiles: %d (config.xml %llu bytes)\n", count,
                static_cast<unsigned long long>(file_size));
    // Times are in microseconds: 50,000 for 1000 profiles prints as 50.0 ms total and 50.0 us per
    // profile.
    std::printf("load:     %.1f ms total, %.1f us per profile\n", load_us / 1000, load_us / count);
    std::printf("summary:  %.1f ms total, %.1f us per profile (%zu bytes of HTML)\n",
                summary_us / 1000, summary_us / count, bytes);
    std::printf("together: %.1f us per profile\n", (load_us + summary_us) / count);
    std::printf("open 10,000 for editing: %.1f ms\n", open_us / 1000);
    std::printf("save one profile in 10,000: %.1f ms\n", saves[saves.size() / 2] / 1000);
    return 0;
}
