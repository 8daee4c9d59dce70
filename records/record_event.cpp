#include "records/record_event.h"

#include <chrono>

#include "base/json_text.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

bool Expect(const std::string& json, size_t& at, char c) {
    if (at < json.size() && json[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

RecordEvent NewEvent(std::string_view kind, std::string_view station) {
    RecordEvent event;
    event.event_id = NewAttemptId();
    event.time_utc = UtcTimeText(std::chrono::system_clock::now());
    event.station = std::string(station);
    event.kind = std::string(kind);
    return event;
}

std::string FieldOf(const RecordEvent& event, std::string_view name) {
    for (const auto& [field, value] : event.fields) {
        if (field == name) {
            return value;
        }
    }
    return {};
}

std::string EventFieldsJson(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string json = "[";
    for (const auto& [name, value] : fields) {
        json += (json.size() > 1 ? ",[" : "[") + JsonQuote(name) + "," + JsonQuote(value) + "]";
    }
    return json + "]";
}

bool EventFieldsFromJson(const std::string& json,
                         std::vector<std::pair<std::string, std::string>>& fields) {
    fields.clear();
    size_t at = 0;
    if (!Expect(json, at, '[')) {
        return false;
    }
    while (at < json.size() && json[at] != ']') {
        std::pair<std::string, std::string> field;
        if (!(fields.empty() || Expect(json, at, ',')) || !Expect(json, at, '[') ||
            !ReadJsonString(json, at, field.first) || !Expect(json, at, ',') ||
            !ReadJsonString(json, at, field.second) || !Expect(json, at, ']')) {
            fields.clear();
            return false;
        }
        fields.push_back(std::move(field));
    }
    if (!Expect(json, at, ']') || at != json.size()) {
        fields.clear();
        return false;
    }
    return true;
}

}  // namespace morvane
