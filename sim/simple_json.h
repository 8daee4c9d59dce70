#pragma once
// A small strict JSON reader for the few files the program reads (the
// simulated-logger list): objects, arrays, strings, numbers, true, false and
// null; no comments, no trailing commas, nesting at most 32 deep.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

struct JsonMember;

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // UTF-8
    std::vector<JsonValue> items;
    // Members in the order written; a name given twice is an error.
    std::vector<JsonMember> members;

    const JsonValue* Find(const std::string& name) const;
};

// One member of an object: its name and its value. A struct of its own, as a
// pair cannot hold a JsonValue while JsonValue is still being declared.
struct JsonMember {
    JsonMember(std::string name, JsonValue value)
        : first(std::move(name)), second(std::move(value)) {}
    std::string first;
    JsonValue second;
};

// Parses the whole text; false with a message naming the line in `error`.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

}  // namespace morvane
