// The checks a profile passes before anything is written, and the blocks built
// from a profile that passes them: every value of a profile as the fuzzer
// chooses it, including those no config.xml reader would produce (numbers at
// their limits, non-finite floats, texts with zero bytes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

#include "logger_files/simulation_block.h"
#include "programming/profile_checks.h"
#include "programming/program_logger.h"
#include "programming/report_items.h"

namespace {

using namespace morvane;

// A backslash followed by any other character ends the text early, so one input can hold many
// texts; 300 bytes is the cap, and zero bytes are kept.
std::string Text(FuzzedDataProvider& in) {
    return in.ConsumeRandomLengthString(300);
}

Profile MakeProfile(FuzzedDataProvider& in) {
    Profile p;
    p.name = Cp1252Text(Text(in));
    p.programmed_by = Cp1252Text(Text(in));
    p.id = Cp1252Text(Text(in));
    p.show_id_in_display = in.ConsumeBool();
    p.interval = in.ConsumeIntegral<uint32_t>();
    p.start_mode = in.ConsumeIntegral<uint32_t>();
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) {
        ChannelLimit limit;
        limit.min = in.ConsumeFloatingPoint<float>();
        limit.max = in.ConsumeFloatingPoint<float>();
        limit.channel_name = Text(in);
        p.limits.push_back(limit);
    }
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n) {
        AlarmZone zone;
        zone.event = in.ConsumeIntegral<int32_t>();
        zone.min = in.ConsumeIntegral<int32_t>();
        zone.max = in.ConsumeIntegral<int32_t>();
        zone.leds = in.ConsumeIntegral<int32_t>();
        zone.delay = in.ConsumeIntegral<int32_t>();
        zone.max_exceedings = in.ConsumeIntegral<int32_t>();
        zone.zone = in.ConsumeIntegral<int32_t>();
        p.alarm_zones.push_back(zone);
    }
    p.start = in.ConsumeIntegral<int32_t>();
    p.stop = in.ConsumeIntegral<int32_t>();
    p.logger_type = in.ConsumeIntegralInRange<int32_t>(9, 13);
    p.start_delay = in.ConsumeIntegral<int32_t>();
    p.alarm_delay = in.ConsumeIntegral<uint32_t>();
    p.report_title = Cp1252Text(Text(in));
    for (Cp1252Text& text : p.user_text) {
        text = Cp1252Text(Text(in));
    }
    p.file_name_template = Cp1252Text(Text(in));
    p.external_sensor = in.ConsumeBool();
    p.internal_sensor = in.ConsumeBool();
    p.sensor_type = in.ConsumeIntegral<uint8_t>();
    p.alarm_zone_channel = in.ConsumeIntegral<uint8_t>();
    p.date_format = in.ConsumeIntegral<int32_t>();
    p.time_format = in.ConsumeIntegral<int32_t>();
    p.time_zone = in.ConsumeIntegral<int32_t>();
    p.decimal_separator = in.ConsumeIntegral<int32_t>();
    p.activation_energy = in.ConsumeFloatingPoint<float>();
    p.temp_unit = in.ConsumeIntegralInRange<int32_t>(0, 3);
    p.scale_min = in.ConsumeFloatingPoint<float>();
    p.scale_max = in.ConsumeFloatingPoint<float>();
    p.scale_min_hum = in.ConsumeFloatingPoint<float>();
    p.scale_max_hum = in.ConsumeFloatingPoint<float>();
    p.max_meas_time_enabled = in.ConsumeBool();
    p.max_meas_time = in.ConsumeIntegral<uint32_t>();
    p.cts.active = in.ConsumeBool();
    p.cts.version = in.ConsumeIntegral<uint8_t>();
    p.cts.product_id = in.ConsumeIntegral<uint8_t>();
    p.cts.simulation_entries = in.ConsumeIntegralInRange<uint8_t>(0, 20);
    p.cts.channel_count = in.ConsumeIntegral<uint8_t>();
    p.cts.product_string = Text(in);
    p.cts.interval = in.ConsumeIntegral<uint16_t>();
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 20); n > 0; --n) {
        SimulationEntry e;
        e.simulation_coeffient = in.ConsumeFloatingPoint<float>();
        e.simulation_offset = in.ConsumeIntegral<int16_t>();
        for (uint8_t& b : e.display) {
            b = in.ConsumeIntegral<uint8_t>();
        }
        e.min_temp = in.ConsumeIntegral<int16_t>();
        e.max_temp = in.ConsumeIntegral<int16_t>();
        p.cts.entries.push_back(e);
    }
    p.file_transfer.file_processing = in.ConsumeIntegralInRange<int32_t>(-1, 1);
    return p;
}

}  // namespace

// One constant profile feeds every stage, so a later stage sees exactly what the checks judged.
// Results cast to void are dropped: those calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Profile profile = MakeProfile(in);
    // Drawn after the whole profile, so it is 1000 once the input is spent.
    const uint32_t firmware = in.ConsumeIntegralInRange<uint32_t>(1000, 2000);

    std::vector<int32_t> faults = FindProfileFaults(profile, firmware);
    // Aborts both ways: on code 0 with a non-empty list, and on a non-zero code with an empty one.
    // Which fault was found is not compared.
    if ((CheckProfile(profile, firmware) == 0) != faults.empty()) {
        std::abort();  // the first fault and the list must agree
    }

    // The simulation block: a block that passes its check is built whole and fits
    // one extended write.
    if (CheckSimulationBlock(profile.cts) == 0) {
        std::vector<uint8_t> block = BuildSimulationBlock(profile.cts);
        // The size computed in advance must match the bytes really built. This holds only for a
        // block that passed; a refused one is still built below, with its size ignored.
        if (block.size() != SimulationBlockSize(profile.cts) ||
            block.size() > kMaxSimulationBlockSize) {
            std::abort();
        }
    } else {
        (void)BuildSimulationBlock(profile.cts);
    }

    (void)BuildReportTexts(profile, profile.logger_type);
    // Unlike the report texts, the settings are built and serialized only for a profile that
    // passes their own check.
    if (CheckReportSettings(profile) == 0) {
        std::vector<uint8_t> item = SerializeReportSettings(BuildReportSettings(profile));
        (void)item;
    }

    // The values the sequence computes while it writes.
    for (const ChannelLimit& limit : profile.limits) {
        (void)LimitInTenths(limit.min, profile.temp_unit);
        (void)LimitInTenths(limit.max, profile.temp_unit);
    }
    // The interval can be any 32-bit value, 0 included; the delay word is asked for only when the
    // interval has a non-zero packed count.
    if (PackedDurationCount(profile.interval) != 0) {
        (void)AlarmDelayWord(profile.alarm_delay, profile.interval);
    }
    (void)profile.GetLoggerFileNameTemplate();
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        (void)profile.GetChannelKind(i);
    }
    return 0;
}
