#pragma once
// The page on a terminal: the page functions print what the window would show.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/station/page.h"
#include "app/terminal/live_block.h"

namespace morvane {

class TerminalPage : public IPage {
public:
    struct Entry {
        std::string id;    // "config_" and the name (Windows-1252), as in the page
        std::string text;  // name and model tag, UTF-8
    };

    // block: where the status lines are drawn on a terminal; nullptr: they
    // are printed as a log, a line per position whenever its text changes.
    explicit TerminalPage(std::ostream& out, LiveBlock* block = nullptr)
        : out_(out), block_(block) {}

    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override;

    const std::vector<Entry>& Entries() const { return entries_; }
    // Prints the configuration list again, the selected entry marked.
    void PrintList();
    // "6 of 8 programmed · 1 failed · 1 other model", UTF-8.
    std::string CountLine() const;

private:
    std::ostream& out_;
    std::vector<Entry> entries_;
    std::string selected_;
    struct SlotLog {
        std::string printed;  // the last line printed
        bool failed = false;  // the last outcome was an error: retries are not shown
    };

    // A slot's status (updateItem): in the block, or a line in the log.
    void ShowStatus(int32_t state, const std::string& serial, int index, const std::string& detail,
                    const std::string& below = {});

    LiveBlock* block_;
    std::map<int, SlotLog> slot_logs_;    // per slot index, for the log
    std::map<int, int32_t> slot_states_;  // last state per slot index, for the count
};

}  // namespace morvane
