#pragma once
// Fakes and fixtures shared by the shell's tests: a temporary folder with a
// config.xml, a page that records calls, dialogs that answer from a script.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/page.h"
#include "base/operator_dialogs.h"
#include "base/ui_dispatcher.h"

namespace morvane::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvane-app-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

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
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& call : calls) {
            names.push_back(call.name);
        }
        return names;
    }
    std::vector<PageCall> calls;
    std::string failing_function;
    ScriptStatus failure = ScriptStatus::kCallFailed;
};

// Answers message boxes and prompts in order; records what was asked.
class ScriptedDialogs : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons buttons) override {
        messages.push_back(text);
        message_buttons.push_back(buttons);
        if (answers.empty()) {
            return kDialogOk;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int Prompt(PromptRequest& request) override {
        prompts.push_back(request);
        if (on_prompt) {
            on_prompt();
        }
        if (prompt_answer) {
            request.text = *prompt_answer;
            return kDialogOk;
        }
        return kDialogCancel;
    }
    std::deque<int> answers;
    std::optional<std::string> prompt_answer;
    std::function<void()> on_prompt;
    std::vector<std::string> messages;
    std::vector<MessageButtons> message_buttons;
    std::vector<PromptRequest> prompts;
};

// Runs work at once on the calling thread (single-threaded tests).
class InlineDispatcher : public IUiDispatcher {
public:
    bool RunSync(const std::function<void()>& work) override {
        if (shut_down) {
            return false;
        }
        work();
        return true;
    }
    void BeginShutdown() override { shut_down = true; }
    bool shut_down = false;
};

}  // namespace morvane::testing
