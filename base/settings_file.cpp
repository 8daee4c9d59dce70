#include "base/settings_file.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "base/digest_hex.h"
#include "base/ini_reader.h"
#include "base/terminal_text.h"

namespace morvane {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Settings are stored and looked up under this pair, so "[Main] Port" and "[main] PORT" are one
// setting.
std::pair<std::string, std::string> Slot(std::string_view section, std::string_view key) {
    return {Lower(section), Lower(key)};
}

bool StartsWithAnyCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameIniName(text.substr(0, prefix.size()), prefix);
}

// The value as the program reads it, or nothing, with `fault` saying what is
// wrong with the value as written (also when a value is still read from it).
std::optional<std::string> Check(const SettingRule& rule, const std::string& value,
                                 std::string& fault) {
    switch (rule.kind) {
        case SettingKind::kSwitch:
            // Each accepted spelling is reduced to "1" or "0", because SettingsFile::Switch
            // compares with "1" alone.
            for (const char* on : {"1", "yes", "true", "on"}) {
                if (SameIniName(value, on)) {
                    return "1";
                }
            }
            for (const char* off : {"0", "no", "false", "off"}) {
                if (SameIniName(value, off)) {
                    return "0";
                }
            }
            fault = "is neither 1 nor 0 (yes/no, true/false, on/off)";
            return std::nullopt;
        case SettingKind::kWholeNumber: {
            const std::string wrong = "is not a whole number from " + std::to_string(rule.min) +
                                      " to " + std::to_string(rule.max);
            // Digits alone pass, so "-1", "+5" and "1.5" are refused here and the code below need
            // not deal with signs.
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) {
                    return std::isdigit(c) != 0;
                })) {
                fault = wrong;
                return std::nullopt;
            }
            // Digits only: compare by length first, so that no number overflows.
            std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
            std::string max = std::to_string(rule.max);
            // Leading zeros are gone, so a longer text is a larger number, and texts of equal
            // length sort as numbers do. With a maximum of 500, "0501" becomes "501" and is above
            // it, and so is "1000" by its length.
            if (digits.size() > max.size() || (digits.size() == max.size() && digits > max)) {
                fault = "is above " + max;
                return max;  // meant as "large": the largest allowed
            }
            // A value of zeros alone, such as "000", leaves digits empty, and stoull would throw
            // on that.
            uint64_t number = digits.empty() ? 0 : std::stoull(digits);
            if (number < rule.min) {
                fault = wrong;
                return std::nullopt;
            }
            // Written back without leading zeros: "007" is stored as "7".
            return std::to_string(number);
        }
        case SettingKind::kText:
            return value;
        case SettingKind::kWebAddress:
            // An empty value is accepted as it is. Otherwise only the scheme is looked at; the
            // rest of the address is not checked.
            if (value.empty() || StartsWithAnyCase(value, "http://") ||
                StartsWithAnyCase(value, "https://")) {
                return value;
            }
            fault = "is not an http:// or https:// address";
            return std::nullopt;
        case SettingKind::kHexBytes:
            // For this kind rule.max counts bytes, not digits: a max of 16 asks for 32 digits. The
            // parsed bytes are dropped and the text is kept, so whoever uses the value has to
            // parse it again.
            if (value.empty() || ParseHexBytes(value, rule.max)) {
                return value;
            }
            fault = "is not " + std::to_string(rule.max * 2) + " hexadecimal digits";
            return std::nullopt;
        case SettingKind::kChoice: {
            std::string_view rest = rule.choices;
            while (!rest.empty()) {
                // The last choice has no '|' after it, so bar becomes the length of rest, and the
                // clamp in remove_prefix then empties rest and ends the loop.
                size_t bar = std::min(rest.find('|'), rest.size());
                if (SameIniName(value, rest.substr(0, bar))) {
                    // Returns the rule's spelling, not the file's: "FAST" against "fast|slow"
                    // gives "fast", so later comparisons can be exact.
                    return std::string(rest.substr(0, bar));
                }
                rest.remove_prefix(std::min(bar + 1, rest.size()));
            }
            std::string listed(rule.choices);
            std::replace(listed.begin(), listed.end(), '|', ',');
            fault = "is not one of " + listed;
            return std::nullopt;
        }
    }
    // Reached only for a kind that no case above handles; fault stays empty, so the default is
    // taken without a warning.
    return std::nullopt;
}

// Section names, keys, values and lines from the file pass through here before they enter a
// warning.
std::string Shown(std::string_view text) {
    return TerminalSafe(text);
}

std::string Named(std::string_view section, std::string_view key) {
    return "[" + Shown(section) + "] " + Shown(key);
}

// The file name is used as given, so the caller passes it in the form in which it may be shown.
std::string LinePrefix(const std::string& file, int line) {
    return file + ": line " + std::to_string(line) + ": ";
}

// The end of a warning: what is read in place of the value as written.
std::string WhatIsUsed(const SettingRule& rule, const std::optional<std::string>& checked) {
    // A fault together with a value comes only from a number above its maximum: "9999" with a
    // maximum of 500 is reported as above 500, and "500 is used".
    if (checked) {
        return *checked + " is used";
    }
    // An empty default is said by what it means ("the firmware check is off").
    if (rule.fallback.empty()) {
        return rule.fallback_means.empty() ? std::string("it is ignored")
                                           : std::string(rule.fallback_means);
    }
    std::string used = "the default " + std::string(rule.fallback) + " is used";
    if (!rule.fallback_means.empty()) {
        used += " (" + std::string(rule.fallback_means) + ")";
    }
    return used;
}

}  // namespace

const std::string& SettingsFile::Text(std::string_view section, std::string_view key) const {
    // Static, so that the reference returned for an unknown setting stays valid after the call. A
    // reference to a found value lives only as long as its entry in values_.
    static const std::string kNone;
    auto found = values_.find(Slot(section, key));
    return found == values_.end() ? kNone : found->second;
}

bool SettingsFile::Given(std::string_view section, std::string_view key) const {
    return given_.count(Slot(section, key)) != 0;
}

bool SettingsFile::Switch(std::string_view section, std::string_view key) const {
    return Text(section, key) == "1";
}

uint64_t SettingsFile::Number(std::string_view section, std::string_view key) const {
    const std::string& text = Text(section, key);
    // stoull throws on text that does not start with a number, so this is for whole-number
    // settings only. Defaults do not pass through Check, so the default in such a rule must be
    // empty or a number itself.
    return text.empty() ? 0 : std::stoull(text);
}

SettingsFile ReadSettingsText(std::string_view text, const std::string& file,
                              std::span<const SettingRule> rules) {
    SettingsFile settings;
    auto rule_of = [&rules](std::string_view section, std::string_view key) -> const SettingRule* {
        for (const SettingRule& rule : rules) {
            if (SameIniName(rule.section, section) && SameIniName(rule.key, key)) {
                return &rule;
            }
        }
        return nullptr;
    };
    auto known_section = [&rules](std::string_view section) {
        return std::any_of(rules.begin(), rules.end(), [section](const SettingRule& rule) {
            return SameIniName(rule.section, section);
        });
    };

    // Pass 1: the last line of each section heading counts; earlier ones are
    // ignored whole.
    std::map<std::string, int> last_heading;  // lower-case name: line number
    ForEachIniLine(text, [&](const IniLine& line) {
        if (line.kind != IniLine::Kind::kSection) {
            return;
        }
        auto [at, first] = last_heading.try_emplace(Lower(line.section), line.number);
        if (!first) {
            settings.warnings_.push_back(LinePrefix(file, line.number) + "section [" +
                                         Shown(line.section) + "] is given again (first on line " +
                                         std::to_string(at->second) + "); the last one is used");
            at->second = line.number;
        }
    });

    // Pass 2: the keys of the sections that count, the last line of each.
    std::map<std::pair<std::string, std::string>, int> seen;  // key: line number
    std::map<std::pair<std::string, std::string>, std::string> written;
    int heading = 0;  // line of the section heading the lines below belong to
    ForEachIniLine(text, [&](const IniLine& line) {
        std::string where = LinePrefix(file, line.number);
        if (line.kind == IniLine::Kind::kSection) {
            heading = line.number;
            if (!known_section(line.section)) {
                settings.warnings_.push_back(where + "section [" + Shown(line.section) +
                                             "] is not one this program reads; it is ignored");
            }
            return;
        }
        bool counts = heading == 0 || last_heading[Lower(line.section)] == heading;
        if (line.kind == IniLine::Kind::kOther) {
            settings.warnings_.push_back(where + "\"" + Shown(line.text) +
                                         "\" is not a setting (key=value); it is ignored");
            return;
        }
        if (!counts) {
            return;  // said once for the whole section above
        }
        if (heading == 0) {
            settings.warnings_.push_back(where + Shown(line.key) +
                                         " stands before any [section]; it is ignored");
            return;
        }
        if (rule_of(line.section, line.key) == nullptr) {
            if (known_section(line.section)) {
                settings.warnings_.push_back(where + Named(line.section, line.key) +
                                             " is not a setting this program reads; it is ignored");
            }
            return;
        }
        auto slot = Slot(line.section, line.key);
        if (auto [at, first] = seen.try_emplace(slot, line.number); !first) {
            settings.warnings_.push_back(where + Named(line.section, line.key) +
                                         " is given again (first on line " +
                                         std::to_string(at->second) + "); the last one is used");
            at->second = line.number;
        }
        written[slot] = line.value;
    });

    for (const SettingRule& rule : rules) {
        auto slot = Slot(rule.section, rule.key);
        std::string value(rule.fallback);
        if (auto found = written.find(slot); found != written.end()) {
            std::string fault;
            std::optional<std::string> checked = Check(rule, found->second, fault);
            if (checked) {
                value = *checked;
                settings.given_.insert(slot);
            }
            if (!fault.empty()) {
                std::string warning = LinePrefix(file, seen[slot]);
                warning += Named(rule.section, rule.key);
                warning += "=";
                warning += Shown(found->second);
                warning += " ";
                warning += fault;
                warning += "; ";
                warning += WhatIsUsed(rule, checked);
                settings.warnings_.push_back(std::move(warning));
            }
        }
        settings.values_[slot] = value;
    }
    return settings;
}

SettingsFile ReadSettingsFile(const std::string& path, std::span<const SettingRule> rules) {
    std::string text;
    std::string reason;
    if (!ReadIniFile(path, text, reason)) {
        // An empty text fills in the defaults and yields no line warnings, so path can be passed
        // here without Shown.
        SettingsFile settings = ReadSettingsText("", path, rules);
        // A missing file is the usual case: every default.
        if (reason != "not found") {
            settings.warnings_.push_back(Shown(path) + ": " + reason +
                                         "; the settings are not read, every default is used");
        }
        return settings;
    }
    return ReadSettingsText(text, Shown(path), rules);
}

}  // namespace morvane
