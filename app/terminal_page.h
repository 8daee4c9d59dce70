#pragma once
// The page on a terminal: the page functions print what the window would show.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/page.h"

namespace morvane {

class TerminalPage : public IPage {
public:
    struct Entry {
        std::string id;    // "config_" and the name (Windows-1252), as in the page
        std::string text;  // name and model tag, UTF-8
    };

    explicit TerminalPage(std::ostream& out) : out_(out) {}

    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override;

    const std::vector<Entry>& Entries() const { return entries_; }
    // Prints the configuration list again, the selected entry marked.
    void PrintList();

private:
    std::ostream& out_;
    std::vector<Entry> entries_;
    std::string selected_;
    std::map<int, std::string> slot_lines_;  // last text printed per slot index
};

}  // namespace morvane
