#include "sim/simulation_plan.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "base/digest_hex.h"
#include "base/file_utils.h"
#include "base/protocol_constants.h"
#include "base/windows1252.h"
#include "profiles/profile.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/simulated_logger.h"

namespace morvane {

namespace {

// 1 MiB, far above what a plan needs; it bounds the memory that a wrongly named file can take.
constexpr uint64_t kMaxSpecFileSize = uint64_t{1} << 20;
// One report ID byte and one content byte: with less, a report could carry nothing.
constexpr uint32_t kMinReportSize = 2;
constexpr uint32_t kMaxReportSize = 4096;
constexpr double kMaxLatencyMs = 1000.0;
// Deeper nesting than any plan needs is refused before it is built.
constexpr int kMaxJsonDepth = 32;

// Members in the order written, so that an unknown key is named as the first
// one written.
using Json = nlohmann::ordered_json;

// Ends reading a plan from inside the JSON reader's callback.
class PlanRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the whole text: false with a message in `error` for bad JSON, a key
// given twice in one object (the JSON reader alone would keep the last) or
// nesting deeper than kMaxJsonDepth.
bool ReadJson(const std::string& text, Json& root, std::string& error) {
    // One set of keys for each object still open, innermost last, so equal keys in different
    // objects do not clash.
    std::vector<std::set<std::string>> open_objects;
    bool root_is_array = false;
    size_t loggers = 0;  // objects begun in the root array so far
    auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // End events are left out because the start of the same object or array has already been
        // tested. The root is at depth 0, a logger object in the root array at 1 and its keys at
        // 2.
        if (event != Event::object_end && event != Event::array_end && depth > kMaxJsonDepth) {
            throw PlanRefused("nested too deeply");
        }
        // The root's start is the first event, so this flag is settled before any key or logger
        // object is seen.
        if (event == Event::array_start && depth == 0) {
            root_is_array = true;
        } else if (event == Event::object_start) {
            loggers += root_is_array && depth == 1 ? 1 : 0;
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            open_objects.pop_back();
        } else if (event == Event::key) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second) {
                // Only a key directly in a logger object gets the logger's number:
                // [{"serial":1},{"serial":2,"serial":3}] gives "logger 2, "serial": the key is
                // given twice". Keys nested deeper are named alone.
                std::string where = root_is_array && depth == 2
                                        ? "logger " + std::to_string(loggers) + ", "
                                        : std::string();
                throw PlanRefused(where + "\"" + key + "\": the key is given twice");
            }
        }
        return true;
    };
    try {
        root = Json::parse(text, check);
        return true;
    } catch (const PlanRefused& e) {
        error = e.what();
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 4: ..."
        std::string what = e.what();
        // Cuts off the library's bracketed tag, which means nothing to the writer of a plan; a
        // message without one is passed on whole.
        size_t end = what.find("] ");
        error = end == std::string::npos ? what : what.substr(end + 2);
    }
    return false;
}

// Tells a count from a file path. The limit of 9 digits keeps the value at 999999999 or less, so
// std::stoul cannot overflow; a longer run of digits is taken as a path.
bool IsAllDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Reads typed members of one logger object. A missing key counts as success and leaves the output
// at its default, while a bad value writes a message to the shared error text and returns false.
// The object and the error text are held by reference and must outlive the reader.
class KeyReader {
public:
    KeyReader(const Json& object, size_t index, std::string& error)
        : object_(object), index_(index), error_(error) {}

    // Returns false in every case, so a caller can report and leave in one statement. The index is
    // zero-based, the number in the message starts at 1.
    bool Fail(const std::string& key, const std::string& what) {
        error_ = "logger " + std::to_string(index_ + 1) + ", \"" + key + "\": " + what;
        return false;
    }

    // An integer in [low, high]; absent keys leave `out` alone.
    template <typename T>
    bool Integer(const std::string& key, T& out, double low, double high) {
        const Json* v = Find(key);
        if (v == nullptr) {
            return true;
        }
        // Whole numbers written with a fraction or exponent pass: 3.0 and 1e2 are taken, 3.5 is
        // not. is_number comes first because get<double> throws for a text.
        if (!v->is_number() || std::floor(v->get<double>()) != v->get<double>()) {
            return Fail(key, "expected a whole number");
        }
        double number = v->get<double>();
        // The range is tested on the double, before the cast, since converting a value that does
        // not fit the integer type is undefined. The limits used here, up to 32 bits, are exact in
        // a double.
        if (number < low || number > high) {
            return Fail(key, "out of range");
        }
        out = static_cast<T>(number);
        return true;
    }
    // Keeps "not given" apart from a given 0. The key is looked up first because the plain
    // overload also succeeds for a missing key, and `out` would then be set to 0.
    template <typename T>
    bool Integer(const std::string& key, std::optional<T>& out, double low, double high) {
        if (Find(key) == nullptr) {
            return true;
        }
        T value{};
        if (!Integer(key, value, low, high)) {
            return false;
        }
        out = value;
        return true;
    }
    bool Bool(const std::string& key, bool& out) {
        const Json* v = Find(key);
        if (v == nullptr) {
            return true;
        }
        if (!v->is_boolean()) {
            return Fail(key, "expected true or false");
        }
        out = v->get<bool>();
        return true;
    }
    // A command code: a number, or a text "0x" and hexadecimal digits.
    bool Command(const std::string& key, std::optional<uint16_t>& out) {
        const Json* v = Find(key);
        if (v == nullptr) {
            return true;
        }
        if (v->is_string()) {
            const auto& t = v->get_ref<const std::string&>();
            // Lets through one to four digits after the prefix, so the value built below fits 16
            // bits: "0x1F" gives 1 * 16 + 15 = 31.
            if (t.size() < 3 || t.size() > 6 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) {
                return Fail(key, "expected a number or \"0x\" and four hexadecimal digits");
            }
            uint32_t value = 0;
            for (size_t i = 2; i < t.size(); ++i) {
                char c = t[i];
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                if (digit < 0) {
                    return Fail(key, "bad hexadecimal digit");
                }
                value = value * 16 + static_cast<uint32_t>(digit);
            }
            out = static_cast<uint16_t>(value);
            return true;
        }
        return Integer(key, out, 0, 0xFFFF);
    }
    // Takes a model name or a type number. The alternate type has no name of its own and can be
    // given only as a number.
    bool Model(std::optional<uint16_t>& out) {
        const Json* v = Find("model");
        if (v == nullptr) {
            return true;
        }
        if (v->is_string()) {
            const auto& text = v->get_ref<const std::string&>();
            if (text == "KLV20") {
                out = kLoggerTypeKlv20;
            } else if (text == "KLV21") {
                out = kLoggerTypeKlv21;
            } else if (text == "KLV23") {
                out = kLoggerTypeKlv23;
            } else {
                return Fail("model", "expected KLV20, KLV21 or KLV23");
            }
            return true;
        }
        uint16_t model = 0;
        if (!Integer("model", model, 0, 0xFFFF)) {
            return false;
        }
        // The 16-bit range alone is not enough: a number that is none of the known types is
        // refused here, so the rest of the code sees only these four.
        if (model != kLoggerTypeKlv20 && model != kLoggerTypeKlv21 && model != kLoggerTypeKlv23 &&
            model != kLoggerTypeKlv23Alternate) {
            return Fail("model", "expected 10, 11, 12 or 268");
        }
        out = model;
        return true;
    }
    bool Password(std::string& out) {
        const Json* v = Find("password");
        if (v == nullptr) {
            return true;
        }
        if (!v->is_string()) {
            return Fail("password", "expected a text");
        }
        const auto& text = v->get_ref<const std::string&>();
        for (char c : text) {
            // Bytes of non-ASCII UTF-8 are refused whether char is signed or not: they are either
            // negative or above 0x7E. One byte is therefore one character in the length test
            // below.
            if (c < 0x20 || c > 0x7E) {
                return Fail("password", "only printable ASCII characters are taken");
            }
        }
        if (text.size() > 32) {
            return Fail("password", "at most 32 characters");
        }
        out = text;
        return true;
    }

    // The member `key` of the object; nullptr when it has none.
    const Json* Find(const std::string& key) const {
        // The pointer refers into the parsed document and is valid only as long as that is.
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

private:
    const Json& object_;
    size_t index_;
    std::string& error_;
};

// Every key ReadLogger accepts. A new key has to be added here as well as read there, or plans
// that use it are refused as unknown.
const char* const kKnownKeys[] = {
    "model",
    "serial",
    "firmware",
    "password",
    "single_use",
    "programmed_once",
    "expiry",
    "item_mask",
    "language_format",
    "layout_format",
    "report_size",
    "report_latency_ms",
    "plug_in_after_ms",
    "unplug_after_ms",
    "no_answer",
    "busy_acks",
    "error_command",
    "error_status",
    "answer_length_delta",
    "unplug_after_reports",
    "short_answer_command",
    "short_answer_by",
    "forget_command",
    "corrupt_item",
    "programmed_with",
};

bool ReadLogger(const Json& object, size_t index, SimulatedLoggerSpec& plan, std::string& error) {
    if (!object.is_object()) {
        error = "logger " + std::to_string(index + 1) + ": expected an object";
        return false;
    }
    KeyReader keys(object, index, error);
    // Unknown keys are looked for before any value is read, so a misspelt key is reported even
    // when another value is bad too.
    for (const auto& member : object.items()) {
        bool known = false;
        for (const char* key : kKnownKeys) {
            known = known || member.key() == key;
        }
        if (!known) {
            return keys.Fail(member.key(), "unknown key");
        }
    }
    constexpr double kU32 = std::numeric_limits<uint32_t>::max();
    constexpr double kI32Min = std::numeric_limits<int32_t>::min();
    constexpr double kI32Max = std::numeric_limits<int32_t>::max();
    // The chain stops at the first failure, so the message is about the first bad key in this
    // order, not in the order written. The firmware limit follows from its later split: 655359
    // becomes version 65535 and build 9, the most that 16 bits and one decimal digit hold.
    bool ok = keys.Model(plan.model) && keys.Integer("serial", plan.serial, 0, kU32) &&
              keys.Integer("firmware", plan.firmware, 0, 655359) && keys.Password(plan.password) &&
              keys.Bool("single_use", plan.single_use) &&
              keys.Bool("programmed_once", plan.programmed_once) &&
              keys.Integer("expiry", plan.expiry, kI32Min, kI32Max) &&
              keys.Integer("item_mask", plan.item_mask, 0, 0xFFFF) &&
              keys.Integer("language_format", plan.language_format, 0, 0xFFFF) &&
              keys.Integer("layout_format", plan.layout_format, 0, 0xFFFF) &&
              keys.Integer("report_size", plan.report_size, kMinReportSize, kMaxReportSize) &&
              keys.Integer("plug_in_after_ms", plan.plug_in_after_ms, 0, kI32Max) &&
              keys.Integer("unplug_after_ms", plan.unplug_after_ms, 0, kI32Max) &&
              keys.Bool("no_answer", plan.no_answer) &&
              keys.Integer("busy_acks", plan.busy_acks, 0, 100) &&
              keys.Command("error_command", plan.error_command) &&
              keys.Integer("error_status", plan.error_status, 1, 255) &&
              keys.Integer("answer_length_delta", plan.answer_length_delta, -1024, 1024) &&
              keys.Integer("unplug_after_reports", plan.unplug_after_reports, 0, kI32Max) &&
              keys.Command("short_answer_command", plan.short_answer_command) &&
              keys.Integer("short_answer_by", plan.short_answer_by, 0, 1024) &&
              keys.Command("forget_command", plan.forget_command) &&
              keys.Integer("corrupt_item", plan.corrupt_item, 0, 255);
    if (!ok) {
        return false;
    }
    if (const Json* v = keys.Find("programmed_with")) {
        // The type test must come first, because get<std::string> throws for any other type.
        if (!v->is_string() || v->get<std::string>().empty()) {
            return keys.Fail("programmed_with", "expected a profile name");
        }
        plan.programmed_with = v->get<std::string>();
    }
    // Read apart from the integers because fractions of a millisecond are allowed, such as 0.25.
    if (const Json* v = keys.Find("report_latency_ms")) {
        if (!v->is_number() || v->get<double>() < 0 || v->get<double>() > kMaxLatencyMs) {
            return keys.Fail("report_latency_ms", "expected a number from 0 to 1000");
        }
        plan.report_latency_ms = v->get<double>();
    }
    return true;
}

std::vector<SimChannel> ChannelsOf(const Profile& profile) {
    std::vector<SimChannel> channels;
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        SimChannel channel;
        channel.kind = static_cast<uint8_t>(profile.GetChannelKind(i));
        // With both sensors, channel 0 is the internal one and gets word 0, while the channels
        // after it get the external sensor's type with the top bit set. With only an external
        // sensor, channel 0 gets that word too; without one, none does.
        bool probe = profile.external_sensor && (i > 0 || !profile.internal_sensor);
        channel.probe_word = probe ? static_cast<uint16_t>(0x8000 | profile.sensor_type) : 0;
        channels.push_back(channel);
    }
    return channels;
}

}  // namespace

bool ParseSimulateJson(const std::string& json, SimulationPlan& out, std::string& error) {
    Json root;
    if (!ReadJson(json, root, error)) {
        return false;
    }
    // An empty array passes and gives a plan without loggers.
    if (!root.is_array()) {
        error = "expected an array of loggers";
        return false;
    }
    if (root.size() > kMaxSimulatedLoggers) {
        error = "at most " + std::to_string(kMaxSimulatedLoggers) + " loggers";
        return false;
    }
    // Built apart and moved to `out` at the end, so a failure at the third logger leaves the
    // caller's plan as it was.
    SimulationPlan plan;
    for (size_t i = 0; i < root.size(); ++i) {
        SimulatedLoggerSpec logger;
        if (!ReadLogger(root[i], i, logger, error)) {
            return false;
        }
        plan.loggers.push_back(logger);
    }
    out = std::move(plan);
    return true;
}

bool ParseSimulationPlan(const std::string& plan, SimulationPlan& out, std::string& error) {
    // Digits win over a file of the same name; such a file can still be named with a directory, as
    // "./12".
    if (IsAllDigits(plan)) {
        unsigned long count = std::stoul(plan);
        if (count > kMaxSimulatedLoggers) {
            error = "at most " + std::to_string(kMaxSimulatedLoggers) + " simulated loggers";
            return false;
        }
        // Each logger gets the default settings, and "0" gives an empty plan.
        out = SimulationPlan();
        out.loggers.resize(count);
        return true;
    }
    // Opened without blocking: a FIFO named by mistake is refused, not waited on.
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadWholeRegularFile(plan, kMaxSpecFileSize, bytes, reason)) {
        error = "cannot read " + plan + ": " + reason;
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    if (!ParseSimulateJson(text, out, error)) {
        // Puts the path in front, for instance: plan.json: logger 2, "serial": out of range.
        error = plan + ": " + error;
        return false;
    }
    return true;
}

// What the rig holds for one logger of the plan, at the same index as its spec. `model` and
// `logger` are null until Tick has started the plan. `path` is set on plugging in. `plugged` stays
// true after an unplug, so a logger is never plugged in a second time.
struct SimulationRig::Entry {
    std::shared_ptr<LoggerModel> model;
    std::shared_ptr<SimulatedLogger> logger;
    std::string path;
    bool plugged = false;
    bool unplugged = false;
};

SimulationRig::SimulationRig(SimulationPlan plan, IClock& clock, Programmer programmer,
                             ProfileSource profiles)
    : clock_(clock),
      spec_(std::move(plan)),
      programmer_(std::move(programmer)),
      profiles_(std::move(profiles)),
      platform_(std::make_unique<SimulatedHidPlatform>(clock)),
      entries_(spec_.loggers.size()) {}

// Defined here, where Entry is a complete type, as destroying the entries requires.
SimulationRig::~SimulationRig() = default;

IHidPlatform& SimulationRig::Platform() {
    return *platform_;
}

// Gives nullptr for an index past the plan, and for every index until Tick has started the plan.
std::shared_ptr<LoggerModel> SimulationRig::Model(size_t index) const {
    return index < entries_.size() ? entries_[index].model : nullptr;
}

void SimulationRig::Tick(const Profile* selected) {
    if (!start_ms_) {
        if (selected == nullptr) {
            return;
        }
        start_ms_ = clock_.NowMs();
        for (size_t i = 0; i < spec_.loggers.size(); ++i) {
            const SimulatedLoggerSpec& s = spec_.loggers[i];
            // A logger programmed with a profile is of that profile's model.
            const Profile* programmed = nullptr;
            std::shared_ptr<const ProfileList> profiles = profiles_ ? profiles_() : nullptr;
            if (s.programmed_with && profiles != nullptr) {
                // The plan is UTF-8, config.xml's names Windows-1252.
                bool convertible = false;
                const std::string name = Utf8ToWindows1252(*s.programmed_with, &convertible);
                if (convertible) {
                    programmed = FindProfileByName(*profiles, name);
                }
            }
            const Profile& own = programmed != nullptr ? *programmed : *selected;
            LoggerModelConfig model;
            model.model = s.model.value_or(static_cast<uint16_t>(own.logger_type));
            model.serial = s.serial.value_or(kSimulatedFirstSerial + static_cast<uint32_t>(i));
            model.firmware_version = static_cast<uint16_t>(s.firmware / 10);
            model.firmware_build = static_cast<uint8_t>(s.firmware % 10);
            model.password = s.password.empty() ? std::string() : Md5Hex(s.password);
            model.single_use = s.single_use;
            model.programmed_once = s.programmed_once;
            model.expiry_time = s.expiry;
            model.item_mask = s.item_mask;
            model.language_format = s.language_format;
            model.layout_format = s.layout_format;
            model.channels = ChannelsOf(own);
            model.short_answer_command = s.short_answer_command;
            model.short_answer_by = s.short_answer_by;
            model.forget_command = s.forget_command;
            model.corrupt_item = s.corrupt_item;
            SimLoggerConfig link;
            link.input_report_length = s.report_size;
            link.output_report_length = s.report_size;
            link.report_latency_us =
                static_cast<uint32_t>(std::lround(s.report_latency_ms * 1000.0));
            link.no_answer = s.no_answer;
            link.busy_acks = s.busy_acks;
            link.error_command = s.error_command;
            link.error_status = s.error_status;
            link.answer_length_delta = s.answer_length_delta;
            link.unplug_after_reports =
                s.unplug_after_reports ? static_cast<int64_t>(*s.unplug_after_reports) : -1;
            entries_[i].model = std::make_shared<LoggerModel>(model);
            entries_[i].logger = std::make_shared<SimulatedLogger>(entries_[i].model, link);
            if (s.programmed_with) {
                std::string error;
                if (!programmer_) {
                    error = "nothing here can program a simulated logger";
                } else if (programmed == nullptr) {
                    error = "config.xml has no profile of that name";
                } else if (programmer_(entries_[i].logger, *programmed, error)) {
                    continue;
                }
                std::fprintf(stderr, "morvane: simulated logger %zu: programmed_with: %s\n", i + 1,
                             error.c_str());
            }
        }
    }
    uint32_t elapsed = clock_.NowMs() - *start_ms_;
    // In the plan's order, so loggers due at the same time enumerate in that order.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const SimulatedLoggerSpec& s = spec_.loggers[i];
        Entry& e = entries_[i];
        if (!e.plugged && elapsed >= s.plug_in_after_ms.value_or(0)) {
            e.path = platform_->Plug(e.logger);
            e.plugged = true;
        }
        if (e.plugged && !e.unplugged && s.unplug_after_ms && elapsed >= *s.unplug_after_ms) {
            platform_->Unplug(e.path);
            e.unplugged = true;
        }
    }
}

}  // namespace morvane
