#pragma once
// Part of a profile's name, ignoring case, matched the same way by the
// station's SQLite file and by the records server. Neither store's own case
// rules serve: SQLite's LIKE and lower() fold ASCII only, PostgreSQL's ILIKE
// and lower() fold as the database's LC_CTYPE says (a server made with the C
// locale folds ASCII only, one made with de_DE.UTF-8 folds "Ä" too). So both
// fold by one table, through translate(): ASCII and every letter of
// Windows-1252, the letters a profile name in config.xml and on the page can
// have ("Ä" is "ä", "Š" is "š", "Ÿ" is "ÿ"; "°C" is "°c"). Other scripts match
// in their own case.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane {

// The escape character of the patterns below: LIKE ... ESCAPE '!'.
inline constexpr char kLikeEscape = '!';
inline constexpr char kLikeEscapeSql[] = "'!'";

// The upper-case letters the stores fold, and their lower case at the same
// places, as UTF-8 texts for translate(column, upper, lower).
const std::string& FoldedUpperLetters();
const std::string& FoldedLowerLetters();

// translate() as PostgreSQL has it: each character of a text that is in
// `from` becomes the character at the same place in `to`, or goes when `to`
// is shorter. Characters are UTF-8 sequences (a stray byte is one). Made
// once for many texts.
class CharacterTranslation {
public:
    CharacterTranslation(std::string from, std::string to);
    std::string Apply(std::string_view text) const;
    bool Same(std::string_view from, std::string_view to) const {
        return from == from_ && to == to_;
    }

private:
    std::string from_;
    std::string to_;
    // Each character of from_ (the first place it has) to its replacement,
    // nothing when it goes.
    std::unordered_map<std::string_view, std::optional<std::string_view>> replacements_;
};

// The text with its letters folded to lower case by the table above.
std::string FoldedCase(const std::string& text);

// The LIKE pattern for names that hold `part` ignoring case: "%part%" with
// the part folded and its % _ and escape character escaped, so that "100%"
// matches "100%" only.
std::string ContainsPattern(const std::string& part);

// The condition that `column` holds `part` ignoring case, its texts made
// parameters by `parameter(value)` (which gives the store's placeholder):
// translate(column, UPPER, lower) LIKE pattern ESCAPE '!'.
template <typename Parameter>
std::string NameContainsSql(const std::string& column, const std::string& part,
                            Parameter parameter) {
    std::string upper = parameter(FoldedUpperLetters());
    std::string lower = parameter(FoldedLowerLetters());
    return "translate(" + column + ", " + upper + ", " + lower + ") LIKE " +
           parameter(ContainsPattern(part)) + " ESCAPE " + kLikeEscapeSql;
}

// Whether `name` holds `part`, ignoring case as the stores do.
bool NameContains(const std::string& name, const std::string& part);

}  // namespace morvane
