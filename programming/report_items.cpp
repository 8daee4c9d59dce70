#include "programming/report_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/byte_io.h"
#include "base/own_codes.h"
#include "base/protocol_constants.h"
#include "logger_files/folder_files.h"
#include "logger_files/profile_faults.h"
#include "profiles/exact_decimal.h"
#include "programming/logger_image.h"

namespace morvane {
namespace {

constexpr size_t kIdFieldSize = 4;
// The name's length is sent in one byte, so 255 is the longest name that goes out whole.
constexpr size_t kMaxFileNameLength = 255;

// A scale end in tenths, taken exactly from its decimal text (see
// profiles/exact_decimal.h) and truncated toward zero. Values beyond the
// 16-bit field are held at its ends rather than wrapped into the opposite
// sign (a profile fault refuses them before anything is sent).
int16_t Tenths(const std::string& text, float value, bool fahrenheit) {
    std::optional<double> tenths = ProfileTenths(text, value, fahrenheit);
    // Without an exact value only the sign is used, to pick an end of the range. NaN is tested
    // first because it compares false with 0 and would otherwise come out as the maximum.
    if (!tenths) {
        if (std::isnan(value)) {
            return 0;
        }
        return value < 0 ? std::numeric_limits<int16_t>::min()
                         : std::numeric_limits<int16_t>::max();
    }
    // The clamp has to come before the cast, since converting an out-of-range double to int16_t is
    // undefined. 40000 tenths becomes 32767, and the cast drops a fraction, so -12.7 becomes -12.
    return static_cast<int16_t>(std::clamp<double>(*tenths, std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
}

// Whether the whole part of a scale end is 0 (truncated toward zero).
bool WholePartIsZero(const std::string& text, float value) {
    std::optional<int64_t> whole = ExactWholePart(DecimalSource(text, value));
    // Falls back to the float when the text yields no whole part. Both 0.9 and -0.9 count as zero
    // here.
    return whole ? *whole == 0 : std::trunc(value) == 0.0f;
}

}  // namespace

std::vector<uint8_t> BuildReportTexts(const Profile& profile, int device_type) {
    std::string user_text;
    if (device_type == kLoggerTypeKlv21) {
        for (const Cp1252Text& line : profile.user_text) {
            user_text += line.bytes;
            user_text += '\n';
        }
    } else {
        user_text = profile.user_text[0].bytes;
    }
    const std::string& title = profile.report_title.bytes;
    auto t = static_cast<uint8_t>(title.size());
    auto u = static_cast<uint16_t>(user_text.size());
    ByteWriter w(3 + t + u);
    w.U8(t).U16(u).Bytes(title.data(), t).Bytes(user_text.data(), u);
    return w.Take();
}

int32_t CheckReportSettings(const Profile& profile) {
    if (profile.id.bytes.size() > kIdFieldSize) {
        return kCodeProfileIdTooLong;
    }
    if (profile.GetLoggerFileNameTemplate().size() > kMaxFileNameLength) {
        return kCodeReportFileNameTooLong;
    }
    return 0;
}

// One zero end is enough to prevent conversion: a Fahrenheit scale from 0 to 100 goes out as 0 and
// 1000 tenths.
bool ScaleIsConverted(const Profile& profile) {
    return profile.temp_unit == kTempUnitFahrenheit &&
           !WholePartIsZero(profile.scale_min_text, profile.scale_min) &&
           !WholePartIsZero(profile.scale_max_text, profile.scale_max);
}

ReportSettings BuildReportSettings(const Profile& profile) {
    ReportSettings s;
    s.date_format = static_cast<uint8_t>(profile.date_format);
    s.time_format = static_cast<uint8_t>(profile.time_format);
    s.decimal_separator = static_cast<uint8_t>(profile.decimal_separator);

    // An end whose whole part is 0 marks the automatic scale (0 and 0); such
    // a scale is sent as it stands.
    bool convert = ScaleIsConverted(profile);
    s.scales.push_back({Tenths(profile.scale_min_text, profile.scale_min, convert),
                        Tenths(profile.scale_max_text, profile.scale_max, convert)});
    if (IsHumidityProbe(profile.sensor_type)) {
        s.scales.push_back({Tenths(profile.scale_min_hum_text, profile.scale_min_hum, false),
                            Tenths(profile.scale_max_hum_text, profile.scale_max_hum, false)});
    }

    std::memcpy(s.id, profile.id.bytes.data(), std::min(profile.id.bytes.size(), kIdFieldSize));
    s.show_id = profile.show_id_in_display ? 1 : 0;
    s.file_name = profile.GetLoggerFileNameTemplate();
    return s;
}

std::vector<uint8_t> SerializeReportSettings(const ReportSettings& settings) {
    auto n = static_cast<uint8_t>(settings.scales.size());
    auto m = static_cast<uint8_t>(settings.file_name.size());
    // Two ranges and a 12-byte file name take 10 + 8 + 12 = 30 bytes. The loop and the name copy
    // below use n and m, so the counts sent agree with the data that follows them.
    ByteWriter w(10 + 4 * n + m);
    w.U8(settings.date_format).U8(settings.time_format).U8(settings.decimal_separator).U8(n);
    for (size_t i = 0; i < n; ++i) {
        w.I16(settings.scales[i].min).I16(settings.scales[i].max);
    }
    w.Bytes(settings.id, sizeof settings.id).U8(settings.show_id).U8(m);
    w.Bytes(settings.file_name.data(), m);
    return w.Take();
}

uint32_t BuildFileBundle(const Profile& profile, const std::string& working_directory,
                         std::vector<uint8_t>& bundle) {
    // Clearing first leaves the bundle empty on an error or when no file is found, whatever the
    // caller passed in.
    bundle.clear();
    if (profile.file_transfer.file_processing == kFileProcessingNone) {
        // A single 0 is a bundle of no files and does get written, unlike an empty vector, which
        // makes WriteFileBundle skip the item.
        bundle.push_back(0);
        return 0;
    }
    // Each file is read once, so the size sent is the size of the bytes sent
    // even when a file changes meanwhile.
    ByteWriter w;
    // Holds the place of the file count, which is known only after the loop.
    w.U8(0);
    uint8_t count = 0;
    for (const BundleFile& file : kBundleFiles) {
        std::string path = FindFile(working_directory, file.name);
        if (path.empty()) {
            continue;
        }
        std::vector<uint8_t> contents;
        switch (ReadWholeFile(path, contents)) {
            case FileReadStatus::kOk:
                break;
            case FileReadStatus::kCannotOpen:
                continue;
            case FileReadStatus::kReadFailed:
                // A file that opened but cannot be read to its end fails the whole bundle; only
                // absent or unopenable files are skipped.
                return kErrFileReadFailed;
            case FileReadStatus::kTooLarge:
                return kErrFileTooLarge;
        }
        // The table's spelling is sent, not the one on disk: a file found as AUTORUN.INF still
        // travels as "Autorun.inf".
        auto name_length = static_cast<uint8_t>(std::strlen(file.name));
        w.U8(file.kind).U8(name_length).Bytes(file.name, name_length);
        w.U32(static_cast<uint32_t>(contents.size())).Bytes(contents);
        // The limit applies to the running total of the bundle, not just to one file.
        if (w.Size() > std::numeric_limits<uint32_t>::max()) {
            return kErrFileTooLarge;
        }
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    bundle = w.Take();
    // With only a 20-byte Autorun.inf the bundle is 1 + 1 + 1 + 11 + 4 + 20 = 38 bytes and starts
    // with 1.
    bundle[0] = count;
    return 0;
}

}  // namespace morvane
