#pragma once
// The report steps of programming a logger: report texts, report settings,
// the file bundle, and the language package with its fonts and the layout.
// Each returns 0 or the code that ends the programming sequence: a logger's
// result (a written item accepts 0x800200A0 like success, a read item only
// 0), or a profile fault or file failure of logger_files/profile_faults.h.
// No step throws.
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/protocol_constants.h"
#include "link/result_codes.h"
#include "profiles/profile.h"

namespace morvane {

class CGimpCommands;
class WrittenItems;

// The pause before each format query.
inline constexpr uint32_t kFormatQueryPauseMs = 50;
// The layout is sent only to loggers with firmware above 1.00.0.
inline constexpr uint32_t kLayoutMinFirmwareExclusive = 1000;

// Whether the item mask of GetItemMask shows `item`: bit n for n below 18,
// bit n - 3 from 18 on.
bool ItemMaskHas(uint16_t mask, uint8_t item);

// Item 4 from ReportTitle and the user texts; `device_type` 11 sends all six
// user texts.
ResultCode WriteReportTexts(CGimpCommands& commands, const Profile& profile, int device_type);

// Item 5. A profile that fails CheckReportSettings (programming/report_items.h)
// is refused with that code and nothing is written.
Result<void> WriteReportSettings(CGimpCommands& commands, const Profile& profile);

// Item 19 from the companion files of `working_directory`. Nothing is written
// when the profile has a FileTransfer section and no companion file is found.
// `written`, when given, notes what was sent for the read-back.
ResultCode WriteFileBundle(CGimpCommands& commands, const Profile& profile,
                           const std::string& working_directory, WrittenItems* written = nullptr);

// Reads the formats the logger accepts (item 18 when `item_mask` shows it,
// else or in addition items 16 and 15, each after a 50 ms pause on `clock`),
// chooses the language package and the layout of `working_directory` for them
// and the profile, and writes item 3 with the package, items 13 (".fnt") and
// 12 (".crt") with its fonts, and item 2 with the layout when
// `firmware_number` is above 1000. A package whose font files are missing, or
// no fitting file, is silently not sent. `written`, when given, notes each
// file sent for the read-back.
Result<void> TransferLanguageAndLayout(CGimpCommands& commands, const Profile& profile,
                                       uint16_t item_mask, uint32_t firmware_number,
                                       const std::string& working_directory, IClock& clock,
                                       WrittenItems* written = nullptr);

}  // namespace morvane
