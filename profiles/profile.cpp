#include "profiles/profile.h"

#include <string_view>

namespace morvane {

namespace {

// Replaces every occurrence of from, scanning left to right without overlap.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos) {
            break;
        }
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string LoggerModelTag(int32_t logger_type) {
    switch (logger_type) {
        case kLoggerTypeKlv20:
            return "(KLV20)";
        case kLoggerTypeKlv21:
            return "(KLV21)";
        case kLoggerTypeKlv23:
            return "(KLV23)";
        default:
            return "";
    }
}

int Profile::GetChannelCount() const {
    if (!external_sensor) {
        return 1;  // only the internal channel
    }
    int count = internal_sensor ? 1 : 0;
    switch (sensor_type) {
        case kSensorSka10:
        case kSensorSkb12:
        case kSensorSkb15:
            count += 1;
            break;
        case kSensorSkb21:
        case kSensorSkd30:
        case kSensorSkd40:
            count += 2;
            break;
        default:
            break;
    }
    return count;
}

int Profile::GetChannelKind(int index) const {
    // Without the probe the only channel is the internal temperature channel,
    // whatever probe code the file still holds.
    if (!external_sensor || !IsHumidityProbe(sensor_type)) {
        return kChannelKindTemperature;
    }
    // Humidity probes give humidity first, then temperature, after the
    // internal channel when that is used.
    int humidity_index = internal_sensor ? 1 : 0;
    return index == humidity_index ? kChannelKindHumidity : kChannelKindTemperature;
}

std::string Profile::GetLoggerFileNameTemplate() const {
    std::string text = file_name_template.bytes;
    ReplaceAll(text, "{DATE}", "*d");
    ReplaceAll(text, "{TIME}", "*t");
    ReplaceAll(text, "{SERIAL}", "*s");
    ReplaceAll(text, "{OWNER}", "*o");
    ReplaceAll(text, "{LOCATION}", "*p");
    return text;
}

}  // namespace morvane
