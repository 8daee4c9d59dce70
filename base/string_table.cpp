#include "base/string_table.h"

#include <map>

namespace morvane {

namespace {

// Texts as Windows-1252 bytes; "\xB0" is the degree sign.
const std::map<int, std::string>& Table() {
    static const std::map<int, std::string> kTable = {
        {101, "Inf&o about morvane..."},
        {102, "endless"},
        {103, "Measure upon starttime"},
        {104, "Start immediately until end of memory"},
        {105, "Start/Stopp"},
        {106, "Start upon key pressed"},
        {107, "Second(s)"},
        {108, "Minute(s)"},
        {109, "Hour(s)"},
        {110, "Min %d"},
        {111, "Max %d"},
        {113, "ID"},
        {114, "Interval"},
        {115, "Mode"},
        {116, "Start"},
        {117, "Stop"},
        {118, "Start delay"},
        {119, "Alarm delay"},
        {120, "Display"},
        {121, "Report title"},
        {122, "No valid configurations found"},
        {123, "Alarm-LED"},
        {124, "Texts"},
        {125, "Date format"},
        {126, "Time format"},
        {127, "Time zone"},
        {128, "MKT activation energy"},
        {129, "File name"},
        {132, "On"},
        {133, "Off"},
        {134, "Do you want to program currently connected loggers with the new configuration ?"},
        {135, "Alarm can be switched on/off by keypress"},
        {136, "YYYY/MM/DD"},
        {137, "DD/MM/YYYY"},
        {138, "MM/DD/YYYY"},
        {139, "YYYY-MM-DD"},
        {140, "DD-MM-YYYY"},
        {141, "MM-DD-YYYY"},
        {142, "YYYY.MM.DD"},
        {143, "DD.MM.YYYY"},
        {144, "MM.DD.YYYY"},
        {145, "Decimal separator"},
        {148, "Show Profile ID"},
        {149, "Language"},
        {150, "Layout"},
        {151, "None"},
        {152, "Temp. unit"},
        {153, "Stop-type"},
        {154, "None"},
        {155, "After keypress"},
        {156, "After PDF-generation"},
        {157, "Internal temperature channel enabled"},
        {158, "External probe"},
        {159, "This logger has already been programmed and cannot be re-programmed!"},
        {160, "Measurement"},
        {161, "PDF Settings"},
        {162, "Alarm"},
        {163, "External probe"},
        {164, "Limits"},
        {165, "Channel name %d"},
        {166, "Userdefined scaling"},
        {167, "automatically"},
        {168, "%rH"},
        {169, "Temperature Minimum"},
        {170, "Temperature Maximum"},
        {171, "Humidity Minimum"},
        {172, "Humidity Maximum"},
        {173, "Programmed by"},
        {174, "File transfer"},
        {175, "Recipient"},
        {176, "Subject"},
        {177, "Target location"},
        {178, "Maximum measurement time"},
        {179, "deactivated"},
        {180, "Please enter the logger's password"},
        {181, "The password is wrong"},
        {182, "Coretemperature-Simulation"},
        {183, "Product"},
        {184, "Resolving name for %s"},
        {185, "Resolved name for %s"},
        {186, "Connecting to socket address "},
        {187, "Request sent"},
        {188, "Sending request..."},
        {189, "Connected to server"},
        {192, "Closing the connection to the server"},
        {193, "Connection closed"},
        {194, "Read %d bytes (%0.1f Kb/s)"},
        {195, "Read %d bytes"},
        {196, "Download cancelled by user"},
        {197,
         "A new Firmware-Version is available for this logger. Do you want to upgrade from %.2f to "
         "%.2f?"},
        {198, "Do you want to update all other loggers as well without further inquiry?"},
        {199, "Do you want to skip updates for all other loggers as well?"},
        {200,
         "Das Haltbarkeitsdatum des Loggers ist \xFC"
         "berschritten."},
        // Texts of the programming failures this program adds (code -201 shows text 201 ...).
        {201, "An unexpected error interrupted programming"},
        {202, "The configuration has more than six alarm zones"},
        {203, "The \"Programmed by\" name is longer than 32 characters"},
        {204, "The configuration has an active alarm but a measurement interval of 0"},
        {205, "The configuration's ID is longer than 4 characters"},
        {206, "The configuration's report file name is longer than 255 characters"},
        {207,
         "The core-temperature simulation table is too large for the logger (at most 15 entries)"},
        {208, "The core-temperature simulation table lists fewer entries than it declares"},
        {209,
         "The configuration's temperature unit (TempUnit) is neither 1 (Celsius) nor 2 "
         "(Fahrenheit)"},
        {210, "A channel limit (Min or Max) is not a number the logger can hold"},
        {211, "A scale end is not a number the logger can hold (-3276.8 to 3276.7)"},
        {212, "The activation energy is not a number the logger can hold"},
        {213, "A channel's lower limit (Min) is above its upper limit (Max)"},
        {214, "The report title is longer than 255 bytes"},
        {215, "The report's user text is longer than 65535 bytes"},
        {216, "A channel name is longer than 255 bytes"},
        {217, "The logger password is longer than 32 bytes"},
        {218, "The configuration's logger type (LoggerType) is not one this program knows"},
        {219, "A text of the configuration holds control characters"},
        {220, "A text of the configuration holds a character that Windows-1252 cannot hold"},
        {221, "The configuration's language package or its font files cannot be read"},
        {222, "The configuration's layout file cannot be read"},
        {224, "An alarm zone value does not fit the logger's field"},
        {225, "The configuration sets limits for more channels than it measures"},
        {226, "A scale's lower end (ScaleMin) is above its upper end (ScaleMax)"},
        {227, "The configuration's stop time is before its start time"},
        {228, "The alarm zones refer to a channel the configuration does not measure"},
        {229, "A text of the configuration is longer than the logger keeps"},
        {260, "The configuration sets a probe, but its logger model has none"},
        {261, "A limit or scale end is finer than a tenth; the logger keeps tenths"},
        {262, "An alarm zone's lower bound (Min) is above its upper bound (Max)"},
        {263, "The profile is not approved"},
        // Not a programming code: --once with more loggers than USB positions.
        {223, "%d more loggers are connected than can be programmed at once"},
        // Bounds of a download and the firmware updater that cannot be started.
        {230, "Download stopped: the file is larger than %s"},
        {231, "Download stopped: slower than %d bytes/s for %g seconds"},
        {232, "Download stopped: not complete after %g seconds"},
        {233, "Download stopped: more than %d redirects"},
        {234, "Download stopped: redirect to %s refused (only http or https, never https to http)"},
        {235,
         "The firmware updater was not started: its signature could not be verified, and "
         "downloading it again did not help. Check the connection to the firmware server and the "
         "UpdaterPublicKey in morvane.ini, or ask your administrator. Loggers are programmed "
         "without the firmware update meanwhile."},
        {236,
         "The firmware updater was not started: morvane.ini has no valid UpdaterPublicKey in its "
         "[Update] section. Ask your administrator for the key of the firmware publisher. Loggers "
         "are programmed without the firmware update meanwhile."},
        {237,
         "The firmware update was not started: the firmware package's signature could not be "
         "verified, and downloading it again did not help. Check the connection to the firmware "
         "server and the UpdaterPublicKey in morvane.ini, or ask your administrator. Loggers are "
         "programmed without the firmware update meanwhile."},
        {238, "Download stopped: the server sent more than the announced %lld bytes"},
        // The programming record (told once; the reason follows the text).
        {240,
         "Programmings cannot be recorded. Loggers are still programmed, but not recorded until "
         "this is solved:"},
        {241,
         "The records server cannot be reached. Loggers are still programmed; their records are "
         "kept on this PC and sent when the server can be reached again:"},
        {249,
         "The folder of the programming record was removed while the program was running. It has "
         "been made again, and programmings are recorded from now on in:"},
        // The end of an outage; %d: the rows that waited.
        {251, "The programming record is written again; rows that waited and are now written: %d."},
        {252, "The records server can be reached again; rows that waited and are now sent: %d."},
        {253,
         "Programmings not recorded yet: %d. The programming record did not take them; they wait "
         "in %s and are written at the next start."},
        // A question about one of several loggers programmed at once.
        {242, "USB position %d"},
        // Programming read back a setting that differs from what was sent;
        // %s names the setting ("channel 1 limits").
        {250, "the logger did not keep the %s"},
    };
    return kTable;
}

}  // namespace

// Several texts are printf formats, so the caller must pass arguments of the right count, order
// and type: 197 takes two doubles, 238 a long long. A translation must keep the same placeholders
// in the same order. Other texts must not be used as a format: 168, %rH, holds a percent sign that
// starts no standard conversion. The bytes are Windows-1252, so a text needs converting before it
// goes to TerminalSafe, which expects UTF-8: the byte FC in 200 would come out as the visible
// escape \xFC.
const std::string& LoadString(int id) {
    // Static because the function returns a reference: an ordinary local string would be gone
    // before the caller could read it.
    static const std::string kEmpty;
    const auto& table = Table();
    // find leaves the table as it is; operator[] would add a row for an unknown id, and does not
    // compile on a const map.
    auto it = table.find(id);
    // Gaps in the numbering, such as 112, 130 or 239, come back empty just as ids beyond the table
    // do, so a mistyped id shows up as missing words and not as an error.
    return it == table.end() ? kEmpty : it->second;
}

}  // namespace morvane
