#pragma once
// Fixtures of the shell's tests: a config.xml to write into a temporary
// folder and a page that records calls. The scripted operator, the inline
// dispatcher and the temporary folder come from tests/support.
#include <map>
#include <string>
#include <vector>

#include "app/station/page.h"
#include "programming/watch_context.h"
#include "tests/support/inline_dispatcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace morvane::testing {

// One profile element of config.xml; texts are Windows-1252 bytes.
struct ProfileXml {
    std::string name;
    int logger_type = 10;
    std::string remark = "";
    std::string programmed_by = "";
    bool external_sensor = false;
    int sensor_type = 0;
};

inline std::string ConfigXml(const std::vector<ProfileXml>& profiles) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<KLV20MorvaneProfile>\n"
        "<Header/>\n<Profiles>\n";
    for (const auto& p : profiles) {
        xml += "<Profile><Name>" + p.name + "</Name><Remark>" + p.remark +
               "</Remark><ProgrammedBy>" + p.programmed_by + "</ProgrammedBy><LoggerType>" +
               std::to_string(p.logger_type) + "</LoggerType><ExternalSensor>" +
               (p.external_sensor ? "1" : "0") + "</ExternalSensor><SensorType>" +
               std::to_string(p.sensor_type) +
               "</SensorType><Limits><Min0>2.0</Min0><Max0>8.0</Max0><ScaleMin>0</ScaleMin>"
               "<ScaleMax>0</ScaleMax></Limits><TempUnit>1</TempUnit></Profile>\n";
    }
    return xml + "</Profiles>\n</KLV20MorvaneProfile>\n";
}

// A watch thread that does nothing until it is stopped.
inline int IdleWatch(WatchContext& context) {
    context.stop.WaitFor(3600 * 1000);
    return 0;
}

struct PageCall {
    std::string name;
    std::vector<std::string> args;
};

class RecordingPage : public IPage {
public:
    ScriptOutcome Invoke(const std::string& name, const std::vector<std::string>& args) override {
        calls.push_back({name, args});
        if (name == failing_function) {
            return {failure, {}};
        }
        auto value = values.find(name);
        return {ScriptStatus::kOk, value != values.end() ? value->second : std::string()};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& call : calls) {
            names.push_back(call.name);
        }
        return names;
    }
    std::vector<PageCall> calls;
    // What a function returns (by name); nothing listed: an empty text.
    std::map<std::string, std::string> values;
    std::string failing_function;
    ScriptStatus failure = ScriptStatus::kCallFailed;
};

}  // namespace morvane::testing
