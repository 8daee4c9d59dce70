#include "programming/program_logger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <vector>

#include "base/debug_output.h"
#include "base/digest_hex.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "commands/gimp_commands.h"
#include "logger_files/profile_faults.h"
#include "profiles/profile.h"
#include "programming/item_steps.h"
#include "programming/logger_image.h"
#include "programming/logger_steps.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"
#include "programming/report_transfer.h"

namespace morvane {

namespace {

constexpr size_t kSingleUseAnswerSize = 2;
constexpr size_t kExpiryAnswerSize = 4;
constexpr int kTextLineCount = 4;

// Whether a code comes from a command (the link or the logger), rather than
// from this program's own refusals or from reading the working folder's files.
bool IsCommandFailure(int32_t code) {
    // The upper half decides: 0x80050002 masks to 0x80050000 and is taken as a file error, so no
    // command is blamed for it. Codes that have a string id are this program's own.
    auto raw = static_cast<uint32_t>(code);
    return ProgrammingCodeStringId(code) == 0 && (raw & 0xFFFF0000u) != 0x80050000u;
}

// One run of the sequence: the step under way, and how the run ended.
class Run {
public:
    Run(CGimpCommands& commands, ProgrammingOutcome& outcome)
        : commands_(commands), outcome_(outcome) {}

    // A new step begins: a failure from here on is this step's.
    void Begin(const char* step) {
        step_ = step;
        commands_.Gimp().ForgetLastCommand();
    }
    // False (and the outcome set) when `code` ends the run.
    bool Code(int32_t code) {
        if (code == 0) {
            return true;
        }
        outcome_.result = code;
        outcome_.step = step_;
        if (IsCommandFailure(code)) {
            outcome_.command = commands_.Gimp().LastCommand();
        }
        return false;
    }
    // A read whose answer is needed: only 0 counts.
    bool Read(ResultCode rc) { return Code(static_cast<int32_t>(rc)); }
    // A step that gives its failure as the error value.
    bool Done(const Result<void>& done) { return done || Code(ShownCode(done.Error())); }
    // A write: 0 and the logger's status 0xA0 count as done.
    bool Wrote(ResultCode rc) { return Code(IsWriteSuccess(rc) ? 0 : static_cast<int32_t>(rc)); }

private:
    CGimpCommands& commands_;
    ProgrammingOutcome& outcome_;
    // Only the pointer is kept, so Begin needs text that outlives the step; the callers pass
    // literals.
    const char* step_ = "";
};

UnixTime Now(const ProgrammingServices& services) {
    return services.wall_clock ? services.wall_clock() : static_cast<UnixTime>(std::time(nullptr));
}

// Asks for the logger's password; 0 when its digest matches `stored`.
int32_t CheckPassword(const std::string& stored, const ProgrammingServices& services) {
    // With nobody to ask, a protected logger is refused rather than opened.
    if (services.dialogs == nullptr) {
        return kCodeWrongPassword;
    }
    PromptRequest request;
    request.label = LoadString(kStrPasswordLabel);
    request.masked = true;
    int answer = services.dialogs->Prompt(request);
    std::string digest = answer == kDialogOk ? Md5Hex(request.text) : std::string();
    // The typed password is wiped before either return, so a cancelled or wrong entry is cleared
    // as well; only its digest is used from here on.
    OPENSSL_cleanse(request.text.data(), request.text.size());
    if (answer != kDialogOk || digest != stored) {
        return kCodeWrongPassword;
    }
    return 0;
}

// Types 12 and 268: refuses a single-use logger programmed before and one
// whose expiry time has passed.
int32_t CheckSingleUseAndExpiry(CGimpCommands& commands, UnixTime now) {
    std::vector<uint8_t> data;
    if (ResultCode rc = commands.ReadExtended(kExtProgrammedOnce, {}, data); !IsWriteSuccess(rc)) {
        return static_cast<int32_t>(rc);
    }
    // The exact size is checked before the bytes are indexed, so a short answer ends the run
    // instead of being read past its end.
    if (data.size() != kSingleUseAnswerSize) {
        return static_cast<int32_t>(kErrBadAnswerLength);
    }
    if (data[0] != 0 && data[1] != 0) {
        return kCodeCannotReprogram;
    }
    // The vector is used for both answers; emptying it keeps the first answer's two bytes out of
    // the second size check.
    data.clear();
    if (ResultCode rc = commands.ReadExtended(kExtExpiryTime, {}, data); !IsWriteSuccess(rc)) {
        return static_cast<int32_t>(rc);
    }
    if (data.size() != kExpiryAnswerSize) {
        return static_cast<int32_t>(kErrBadAnswerLength);
    }
    // Four bytes, lowest first: 80 51 01 00 gives 0x00015180, which is 86400 seconds. A set top
    // bit makes the value negative.
    auto expiry = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | (data[1] << 8) |
                                       (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
    // Zero and negative values skip the comparison, so such a logger has no expiry. A logger whose
    // expiry equals the current time still passes.
    if (expiry > 0 && Timestamp::FromUnixTime(expiry) < Timestamp::FromUnixTime(now)) {
        return kCodeExpired;
    }
    return 0;
}

// Writes the channel count, each channel's limits and name, and the records.
bool WriteChannels(Run& run, CGimpCommands& commands, const LoggerImage& image) {
    run.Begin("channel limits");
    if (!run.Wrote(commands.SetChannelCount(image.channel_count, image.channel_count))) {
        return false;
    }
    for (const ChannelImage& channel : image.channels) {
        if (!run.Wrote(commands.SetChannelLimits(channel.channel, channel.lower, channel.upper)) ||
            !run.Wrote(commands.SetChannelName(channel.channel, channel.name))) {
            return false;
        }
    }
    run.Begin("channel settings");
    for (const ChannelSetting& setting : image.channel_settings) {
        // Judged by Read, unlike the limits and names above: the status 0xA0 ends the run here.
        if (!run.Read(StepConfigureChannel(commands, setting))) {
            return false;
        }
    }
    return true;
}

// To be called for a KLV21 image only. The simulation block and the alarm zones are optional, but
// activation_energy must hold a value because it is dereferenced without a test.
bool WriteKlv21Blocks(Run& run, CGimpCommands& commands, const LoggerImage& image) {
    if (image.simulation_block) {
        run.Begin("simulation block");
        ResultCode rc = commands.WriteExtended(kExtSimulationBlock, *image.simulation_block);
        DebugOutput("rc : %x\n", rc);
        if (!run.Wrote(rc)) {
            return false;
        }
    }
    run.Begin("activation energy");
    if (!run.Wrote(commands.WriteItem(kItemActivationEnergy, *image.activation_energy))) {
        return false;
    }
    if (image.alarm_zones) {
        run.Begin("alarm zones");
        if (!run.Wrote(commands.SetAlarmZones(*image.alarm_zones))) {
            return false;
        }
    }
    return true;
}

// The report items, the companion files, the language package and the layout.
bool WriteReportData(Run& run, CGimpCommands& commands, const Profile& profile,
                     const LoggerImage& image, uint16_t item_mask,
                     const ProgrammingServices& services, WrittenItems& written) {
    run.Begin("report texts");
    if (!run.Read(WriteItemStep(commands, kItemReportTexts, image.report_texts))) {
        return false;
    }
    run.Begin("report settings");
    if (!run.Code(image.report_settings_fault) ||
        !run.Read(WriteItemStep(commands, kItemReportSettings, image.report_settings))) {
        return false;
    }
    run.Begin("companion files");
    bool verifying = services.verify != VerifyLevel::kOff;
    if (!run.Read(WriteFileBundle(commands, profile, services.working_directory,
                                  verifying ? &written : nullptr))) {
        return false;
    }
    run.Begin("language and layout");
    return run.Done(TransferLanguageAndLayout(
        commands, profile, item_mask, image.firmware_number, services.working_directory,
        *services.clock, services.verify == VerifyLevel::kAll ? &written : nullptr));
}

bool WriteLoggerSettings(Run& run, CGimpCommands& commands, const Profile& profile,
                         const LoggerImage& image, UnixTime now,
                         const ProgrammingServices& services) {
    run.Begin("time zone");
    // The sign is turned round for the logger: a profile time_zone of 60 is sent as -60.
    if (!run.Wrote(commands.SetTimeZoneOffset(static_cast<int16_t>(-profile.time_zone)))) {
        return false;
    }
    run.Begin("daylight saving");
    // The rules are asked for at the run's `now`, the same moment the expiry check and the start
    // value use.
    TimeZoneRules zone = services.zone_rules ? services.zone_rules(now)
                                             : LocalTimeZoneRules(static_cast<time_t>(now));
    if (!run.Wrote(commands.SetDaylightSaving(zone))) {
        return false;
    }
    run.Begin("alarm LED");
    if (!run.Wrote(commands.SetAlarmLed(profile.alarm_led ? 1 : 0))) {
        return false;
    }
    run.Begin("display");
    if (!run.Wrote(commands.SetDisplayEnabled(profile.enable_display ? 1 : 0))) {
        return false;
    }
    if (image.device_type == kLoggerTypeKlv21 && !WriteKlv21Blocks(run, commands, image)) {
        return false;
    }
    run.Begin("text lines");
    for (int line = 1; line <= kTextLineCount; ++line) {
        if (!run.Wrote(
                commands.SetTextLine(static_cast<uint8_t>(line), image.text_lines[line - 1]))) {
            return false;
        }
    }
    if (image.actions) {
        run.Begin("action table");
        if (!run.Wrote(StepSetActionTable(commands, *image.actions))) {
            return false;
        }
    }
    run.Begin("clock");
    // Reads the time afresh, because `now` dates from before the transfers and would set the clock
    // late by their duration.
    return run.Wrote(StepSetClock(commands, Now(services)));
}

// Identification and access: the firmware, the profile's faults, the
// password, the type, and the single-use and expiry flags of a KLV23.
bool Identify(Run& run, CGimpCommands& commands, const Profile& profile,
              const ProgrammingServices& services, uint32_t& firmware_number, uint16_t& type,
              UnixTime& now) {
    run.Begin("firmware version");
    std::string firmware_text;
    if (!run.Read(commands.GetFirmwareVersion(firmware_text, firmware_number))) {
        return false;
    }
    run.Begin("profile check");
    if (!run.Code(CheckProfile(profile, firmware_number))) {
        return false;
    }
    if (services.check_firmware) {
        services.check_firmware(firmware_number, profile.logger_type);
    }
    run.Begin("password");
    std::string stored_password;
    // Only 0: a password that could not be read must not skip the check.
    if (!run.Read(commands.GetPassword(stored_password))) {
        return false;
    }
    if (!stored_password.empty() && !run.Code(CheckPassword(stored_password, services))) {
        return false;
    }
    if (!run.Wrote(commands.SetPassword(profile.logger_password))) {
        return false;
    }
    run.Begin("device type");
    if (!run.Read(commands.GetDeviceType(type))) {
        return false;
    }
    now = Now(services);
    if (IsKlv23(type)) {
        run.Begin("single use and expiry");
        if (!run.Code(CheckSingleUseAndExpiry(commands, now))) {
            return false;
        }
    }
    return true;
}

}  // namespace

Timestamp StartValue(const Profile& profile, const Timestamp& start, UnixTime now) {
    switch (profile.start_mode) {
        case kStartModeEndless:
        case kStartModeImmediately:
            return Timestamp::FromUnixTime(now) + TimeSpan(0, 0, profile.start_delay, 0);
        case kStartModeKey:
            return RawStartDelay(static_cast<uint32_t>(profile.start_delay) * 60u);
        default:
            return start;
    }
}

ProgrammingOutcome ProgramLoggerOutcome(CGimpCommands& commands, const Profile& profile,
                                        const ProgrammingServices& services) {
    ProgrammingOutcome outcome;
    Run run(commands, outcome);
    uint32_t firmware_number = 0;
    uint16_t type = 0;
    UnixTime now = 0;
    if (!Identify(run, commands, profile, services, firmware_number, type, now)) {
        return outcome;
    }
    run.Begin("item mask");
    uint16_t item_mask = 0;
    if (!run.Wrote(commands.GetItemMask(item_mask))) {
        return outcome;
    }
    // Every value the logger is to hold, from here on sent and compared as one.
    LoggerImage image = BuildLoggerImage(profile, type, firmware_number);
    // Fixed before the long transfers, so a delayed start counts from `now` and is not pushed back
    // by the time they take.
    Timestamp start_value = StartValue(profile, Timestamp::FromUnixTime(profile.start), now);
    if (image.alarm_delay_word) {
        run.Begin("alarm delay");
        if (!run.Wrote(commands.SetAlarmDelay(*image.alarm_delay_word))) {
            return outcome;
        }
    }
    // Filled while the files are sent and handed to VerifyLogger afterwards, so it has to outlive
    // both.
    WrittenItems written;
    if (!WriteChannels(run, commands, image) ||
        !WriteReportData(run, commands, profile, image, item_mask, services, written) ||
        !WriteLoggerSettings(run, commands, profile, image, now, services)) {
        return outcome;
    }
    if (services.verify != VerifyLevel::kOff) {
        run.Begin("verification");
        // The result is copied by hand instead of going through Run, because VerifyResult brings
        // its own command. Only a code in the verify range means a setting differs and gives kNo;
        // if a read-back itself fails, `verified` keeps its default kOff.
        VerifyResult check = VerifyLogger(commands, image, written, services.verify);
        if (check.code != 0) {
            outcome.result = check.code;
            outcome.step = "verification";
            outcome.command = check.command;
            if (IsVerifyFailureCode(check.code)) {
                outcome.verified = VerifyOutcome::kNo;
                outcome.verify_difference = VerifySettingName(check.code);
            }
            return outcome;
        }
        outcome.verified = VerifyOutcome::kYes;
    }
    run.Begin("start");
    // Comes last so that a logger that failed verification is never started. The return value can
    // be dropped because Wrote has already put a failure into the outcome, where `verified` stays
    // kYes if verification passed.
    run.Wrote(commands.SetStartParameters(static_cast<uint8_t>(profile.start_mode & 0xFF),
                                          start_value, Timestamp::FromUnixTime(profile.stop),
                                          static_cast<uint16_t>(profile.interval & 0xFFFF)));
    return outcome;
}

std::optional<Error> ProgrammingOutcome::Failure() const {
    if (result == 0) {
        return std::nullopt;
    }
    Error error = ErrorOfShownCode(result);
    error.At(step, command);
    return error;
}

void TakeOutcome(const ProgrammingOutcome& outcome, ProgrammingAttempt& attempt) {
    attempt.result = 0;
    attempt.step.clear();
    attempt.command.reset();
    if (std::optional<Error> failure = outcome.Failure()) {
        attempt.result = ShownCode(*failure);
        attempt.step = failure->Step();
        attempt.command = failure->Command();
    }
    attempt.verified = outcome.verified;
    attempt.verify_difference = outcome.verify_difference;
}

}  // namespace morvane
