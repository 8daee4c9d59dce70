#include <gtest/gtest.h>

#include <vector>

#include "profiles/profile.h"

namespace morvane {
namespace {

struct ChannelCase {
    bool external;
    bool internal;
    int sensor;
    std::vector<int> kinds;  // one per channel
};

TEST(ProfileModel, ChannelCountAndKinds) {
    const ChannelCase cases[] = {
        {false, false, 0, {1}},        // internal channel only, InternalSensor not consulted
        {false, false, 165, {1}},      // the probe code alone adds nothing
        {true, false, 164, {3, 1}},    // humidity probe: humidity first
        {true, true, 165, {1, 3, 1}},  // after the internal channel
        {true, false, 170, {}},        // unknown probe: no channel at all
        {true, true, 170, {1}},        //
        {true, false, 160, {1}},       // single-channel probes
        {true, true, 162, {1, 1}},     //
        {true, false, 163, {1, 1}},    // two temperature channels
        {true, true, 163, {1, 1, 1}},  //
    };
    for (const auto& c : cases) {
        Profile p;
        p.external_sensor = c.external;
        p.internal_sensor = c.internal;
        p.sensor_type = static_cast<uint8_t>(c.sensor);
        SCOPED_TRACE(::testing::Message() << c.external << c.internal << " sensor " << c.sensor);
        ASSERT_EQ(p.GetChannelCount(), static_cast<int>(c.kinds.size()));
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(p.GetChannelKind(static_cast<int>(i)), c.kinds[i]) << "channel " << i;
        }
    }
}

TEST(ProfileModel, LoggerFileNameTemplate) {
    const std::pair<const char*, const char*> cases[] = {
        {"{SERIAL}_{DATE}{DATE}", "*s_*d*d"},
        {"{TIME}-{OWNER}-{LOCATION}", "*t-*o-*p"},
        {"{date}_{Serial}", "{date}_{Serial}"},  // other letter case stays
        {"{{DATE}}", "{*d}"},
        {"report \xE4{DATE", "report \xE4{DATE"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        Profile p;
        p.file_name_template = Cp1252Text(in);
        EXPECT_EQ(p.GetLoggerFileNameTemplate(), out) << in;
    }
}

TEST(ProfileModel, EmptyProfileDefaults) {
    Profile p;
    EXPECT_FALSE(p.cts.active);
    EXPECT_EQ(p.file_transfer.file_processing, -1);
    EXPECT_TRUE(p.limits.empty());
    EXPECT_TRUE(p.alarm_zones.empty());
}

TEST(ProfileModel, PackedDurations) {
    EXPECT_EQ(PackedDurationUnit(16414), kDurationUnitSeconds);
    EXPECT_EQ(PackedDurationCount(16414), 30u);
    EXPECT_EQ(PackedDurationUnit(30), 0u);
    EXPECT_EQ(PackedDurationUnit(3 * 16384 + 16383), kDurationUnitHours);
    EXPECT_EQ(PackedDurationCount(3 * 16384 + 16383), 16383u);
}

}  // namespace
}  // namespace morvane
