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

std::string Text(FuzzedDataProvider& in) {
    return in.ConsumeRandomLengthString(300);
}

Profile MakeProfile(FuzzedDataProvider& in) {
    Profile p;
    p.Name = Text(in);
    p.ProgrammedBy = Text(in);
    p.ID = Text(in);
    p.ShowIDInDisplay = in.ConsumeBool();
    p.Interval = in.ConsumeIntegral<uint32_t>();
    p.StartMode = in.ConsumeIntegral<uint32_t>();
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) {
        ChannelLimit limit;
        limit.Min = in.ConsumeFloatingPoint<float>();
        limit.Max = in.ConsumeFloatingPoint<float>();
        limit.ChannelName = Text(in);
        p.Limits.push_back(limit);
    }
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n) {
        AlarmZone zone;
        zone.Event = in.ConsumeIntegral<int32_t>();
        zone.Min = in.ConsumeIntegral<int32_t>();
        zone.Max = in.ConsumeIntegral<int32_t>();
        zone.Leds = in.ConsumeIntegral<int32_t>();
        zone.Delay = in.ConsumeIntegral<int32_t>();
        zone.MaxExceedings = in.ConsumeIntegral<int32_t>();
        zone.Zone = in.ConsumeIntegral<int32_t>();
        p.AlarmZones.push_back(zone);
    }
    p.Start = in.ConsumeIntegral<int32_t>();
    p.Stop = in.ConsumeIntegral<int32_t>();
    p.LoggerType = in.ConsumeIntegralInRange<int32_t>(9, 13);
    p.StartDelay = in.ConsumeIntegral<int32_t>();
    p.AlarmDelay = in.ConsumeIntegral<uint32_t>();
    p.ReportTitle = Text(in);
    for (std::string& text : p.UserText) {
        text = Text(in);
    }
    p.FileNameTemplate = Text(in);
    p.ExternalSensor = in.ConsumeBool();
    p.InternalSensor = in.ConsumeBool();
    p.SensorType = in.ConsumeIntegral<uint8_t>();
    p.AlarmZoneChannel = in.ConsumeIntegral<uint8_t>();
    p.DateFormat = in.ConsumeIntegral<int32_t>();
    p.TimeFormat = in.ConsumeIntegral<int32_t>();
    p.TimeZone = in.ConsumeIntegral<int32_t>();
    p.DecimalSeparator = in.ConsumeIntegral<int32_t>();
    p.ActivationEnergy = in.ConsumeFloatingPoint<float>();
    p.TempUnit = in.ConsumeIntegralInRange<int32_t>(0, 3);
    p.ScaleMin = in.ConsumeFloatingPoint<float>();
    p.ScaleMax = in.ConsumeFloatingPoint<float>();
    p.ScaleMinHum = in.ConsumeFloatingPoint<float>();
    p.ScaleMaxHum = in.ConsumeFloatingPoint<float>();
    p.MaxMeasTimeEnabled = in.ConsumeBool();
    p.MaxMeasTime = in.ConsumeIntegral<uint32_t>();
    p.Cts.Active = in.ConsumeBool();
    p.Cts.Version = in.ConsumeIntegral<uint8_t>();
    p.Cts.ProductId = in.ConsumeIntegral<uint8_t>();
    p.Cts.SimulationEntries = in.ConsumeIntegralInRange<uint8_t>(0, 20);
    p.Cts.ChannelCount = in.ConsumeIntegral<uint8_t>();
    p.Cts.ProductString = Text(in);
    p.Cts.Interval = in.ConsumeIntegral<uint16_t>();
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 20); n > 0; --n) {
        SimulationEntry e;
        e.SimulationCoeffient = in.ConsumeFloatingPoint<float>();
        e.SimulationOffset = in.ConsumeIntegral<int16_t>();
        for (uint8_t& b : e.Display) {
            b = in.ConsumeIntegral<uint8_t>();
        }
        e.MinTemp = in.ConsumeIntegral<int16_t>();
        e.MaxTemp = in.ConsumeIntegral<int16_t>();
        p.Cts.Entries.push_back(e);
    }
    p.FileTransfer.FileProcessing = in.ConsumeIntegralInRange<int32_t>(-1, 1);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Profile profile = MakeProfile(in);
    const uint32_t firmware = in.ConsumeIntegralInRange<uint32_t>(1000, 2000);

    std::vector<int32_t> faults = FindProfileFaults(profile, firmware);
    if ((CheckProfile(profile, firmware) == 0) != faults.empty()) {
        std::abort();  // the first fault and the list must agree
    }

    // The simulation block: a block that passes its check is built whole and fits
    // one extended write.
    if (CheckSimulationBlock(profile.Cts) == 0) {
        std::vector<uint8_t> block = BuildSimulationBlock(profile.Cts);
        if (block.size() != SimulationBlockSize(profile.Cts) ||
            block.size() > kMaxSimulationBlockSize) {
            std::abort();
        }
    } else {
        (void)BuildSimulationBlock(profile.Cts);
    }

    (void)BuildReportTexts(profile, profile.LoggerType);
    if (CheckReportSettings(profile) == 0) {
        std::vector<uint8_t> item = SerializeReportSettings(BuildReportSettings(profile));
        (void)item;
    }

    // The values the sequence computes while it writes.
    for (const ChannelLimit& limit : profile.Limits) {
        (void)LimitInTenths(limit.Min, profile.TempUnit);
        (void)LimitInTenths(limit.Max, profile.TempUnit);
    }
    if (PackedDurationCount(profile.Interval) != 0) {
        (void)AlarmDelayWord(profile.AlarmDelay, profile.Interval);
    }
    (void)profile.GetLoggerFileNameTemplate();
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        (void)profile.GetChannelKind(i);
    }
    return 0;
}
