#pragma once
// The report data a logger stores as items: the report texts (item 4), the
// report settings (item 5) and the file bundle (item 19), built from a
// profile. Sending them is in report_transfer.h.
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/profile.h"

namespace morvane {

// Item 4, report texts:
//   @0     len 1  t = length of ReportTitle, low 8 bits
//   @1     len 2  u = length of the user text, low 16 bits
//   @3     len t  the first t bytes of ReportTitle
//   @3+t   len u  the first u bytes of the user text
// The user text of a KLV21 (device type 11) is UserText and UserText1-5, each
// followed by a line feed; of every other type UserText alone.
std::vector<uint8_t> BuildReportTexts(const Profile& profile, int device_type);

// One axis of the report diagram, in tenths.
struct ScaleRange {
    int16_t min = 0;
    int16_t max = 0;
};

struct ReportSettings {
    uint8_t date_format = 0;
    uint8_t time_format = 0;
    uint8_t decimal_separator = 0;
    std::vector<ScaleRange> scales;  // temperature, then humidity for SKD probes
    uint8_t id[4] = {0, 0, 0, 0};
    uint8_t show_id = 0;
    std::string file_name;  // the logger form of FileNameTemplate
};

// 0 when the profile's report settings fit their fields; the profile fault
// kCodeProfileIdTooLong for an ID of more than 4 bytes, kCodeReportFileNameTooLong
// for a logger file name of more than 255 bytes. Such profiles are refused
// rather than sent cut short.
int32_t CheckReportSettings(const Profile& profile);

// Whether the temperature scale is converted from Fahrenheit: TempUnit 2 and
// neither end has a whole part of 0 (0 and 0 is the automatic scale).
bool ScaleIsConverted(const Profile& profile);

// The settings of a profile that passes CheckReportSettings. The temperature
// scale of a Fahrenheit profile is converted to Celsius unless either end is
// 0 (whole part), which keeps a 0/0 automatic scale as it is.
ReportSettings BuildReportSettings(const Profile& profile);

// Item 5 (n ranges, m = file name length):
//   @0     len 1   date format
//   @1     len 1   time format
//   @2     len 1   decimal separator
//   @3     len 1   n
//   @4     len 4n  ranges: min i16, max i16
//   @4+4n  len 4   ID, zero-padded
//   @8+4n  len 1   show ID
//   @9+4n  len 1   m
//   @10+4n len m   file name
std::vector<uint8_t> SerializeReportSettings(const ReportSettings& settings);

// The companion files of the bundle in the order and with the kinds they are
// sent with.
struct BundleFile {
    uint8_t kind;
    const char* name;
};
inline constexpr BundleFile kBundleFiles[] = {
    {0, "Autorun.inf"},
    {1, "Settings.ini"},
    {2, "SendPDF.exe"},
};

// Item 19, the file bundle:
//   @0 len 1  number of files that follow
//   per file: len 1 kind, len 1 L, len L name, len 4 size (u32), len size bytes
// For a profile without FileProcessing (-1) the bundle is the single byte 0.
// Otherwise each companion file found in `working_directory` (by its name, or
// one differing only in letter case) is read once and added; a file that is
// missing or cannot be opened is left out. With none found, `bundle` is left
// empty: nothing is to be written. Returns 0, or kErrFileReadFailed /
// kErrFileTooLarge when a file fails while being read.
uint32_t BuildFileBundle(const Profile& profile, const std::string& working_directory,
                         std::vector<uint8_t>& bundle);

}  // namespace morvane
