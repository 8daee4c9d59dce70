// Channel count, records, limits and names against the simulated logger.
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

class ChannelCommandsTest : public CommandsFixture {};

TEST_F(ChannelCommandsTest, ChannelCountRoundTrip) {
    Start();
    uint16_t a = 0, b = 0;
    EXPECT_EQ(commands_.GetChannelCount(a, b), kOk);
    EXPECT_EQ(Last().code, 0x0DC0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(commands_.SetChannelCount(2, 3), kOk);
    EXPECT_EQ(commands_.GetChannelCount(a, b), kOk);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
}

TEST_F(ChannelCommandsTest, RecordsOfAKlv21WithAHumidityProbe) {
    LoggerModelConfig config;
    config.model = 11;
    Start(config);
    ChannelRecord record;
    EXPECT_EQ(commands_.GetChannelConfig(2, record), kOk);
    EXPECT_EQ(Last().code, 0x0DC2);
    EXPECT_EQ(Last().payload, (Bytes{2, 0}));
    EXPECT_EQ(record.ChannelNumber(), 2);
    EXPECT_EQ(record.Kind(), 3);
    EXPECT_EQ(record.ProbeWord(), 0x8000 | 164);

    // Changed in place and written back: the other bytes go back as read.
    record.SetProbeWord(0);
    record.SetTempUnit(2);
    record.bytes[20] = 0x5A;
    EXPECT_EQ(commands_.SetChannelConfig(record), kOk);
    EXPECT_EQ(Last().code, 0x0DC3);
    EXPECT_EQ(Last().payload, Bytes(record.bytes.begin(), record.bytes.end()));

    // Bytes 2-5 are the logger's own: it counts the record's writes there.
    ChannelRecord back;
    EXPECT_EQ(commands_.GetChannelConfig(2, back), kOk);
    record.bytes[2] = 1;
    EXPECT_EQ(back.bytes, record.bytes);
    EXPECT_EQ(State().channel_writes[1], 1);

    EXPECT_EQ(commands_.GetChannelConfig(3, back), LoggerStatusCode(kSimStatusNotFound));
}

// The record gets the channel number, then the first (length - 2) answer
// bytes, at most 23; bytes not covered keep what the caller had.
TEST_F(ChannelCommandsTest, RecordTakesTheAnswerLessTwoBytes) {
    Start();
    struct Case {
        size_t answer;
        ResultCode expected;
        size_t copied;
    };
    const Case cases[] = {
        {25, kOk, 23},
        {30, kOk, 23},
        {10, kOk, 8},
        {2, kOk, 0},
        {1, kErrAnswerTooShort, 0},
        {0, kErrMissingBody, 0},
    };
    for (const Case& c : cases) {
        Bytes answer(c.answer);
        for (size_t i = 0; i < answer.size(); ++i) {
            answer[i] = static_cast<uint8_t>(0x40 + i);
        }
        Answer(0x0DC2, answer);
        ChannelRecord record;
        record.bytes.fill(0xEE);
        EXPECT_EQ(commands_.GetChannelConfig(7, record), c.expected) << c.answer;
        if (c.expected != kOk) {
            EXPECT_EQ(record.bytes[0], 0xEE);
            continue;
        }
        EXPECT_EQ(record.ChannelNumber(), 7);
        for (size_t i = 2; i < ChannelRecord::kSize; ++i) {
            uint8_t want = i - 2 < c.copied ? static_cast<uint8_t>(0x40 + i - 2) : 0xEE;
            EXPECT_EQ(record.bytes[i], want) << c.answer << " byte " << i;
        }
    }
}

TEST_F(ChannelCommandsTest, LimitsRoundTripInBothForms) {
    Start();
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(commands_.SetChannelLimits(1, -200, 85), kOk);
    EXPECT_EQ(commands_.GetChannelLimits(1, lower, upper), kOk);
    EXPECT_EQ(Last().code, 0x0DC6);
    EXPECT_EQ(Last().payload, Bytes{1});
    EXPECT_EQ(lower, -200);
    EXPECT_EQ(upper, 85);

    // The float form uses the same code with two 32-bit floats.
    EXPECT_EQ(commands_.SetChannelLimitsFloat(1, -20.5f, 1.0f), kOk);
    EXPECT_EQ(Last().code, 0x0DC7);
    EXPECT_EQ(Last().payload, (Bytes{1, 0x00, 0x00, 0xA4, 0xC1, 0x00, 0x00, 0x80, 0x3F}));

    EXPECT_EQ(commands_.SetChannelLimits(4, 0, 0), LoggerStatusCode(kSimStatusNotFound));
}

TEST_F(ChannelCommandsTest, NamesRoundTrip) {
    Start();
    std::optional<std::string> name = "old";
    EXPECT_EQ(commands_.GetChannelName(1, name), kOk);
    EXPECT_EQ(Last().code, 0x0DC9);
    EXPECT_FALSE(name.has_value());  // length 255: no name

    EXPECT_EQ(commands_.SetChannelName(1, "Fridge 1"), kOk);
    EXPECT_EQ(commands_.GetChannelName(1, name), kOk);
    EXPECT_EQ(name, "Fridge 1");
    EXPECT_EQ(commands_.SetChannelName(1, ""), kOk);
    EXPECT_EQ(Last().payload, (Bytes{1, 0}));
    EXPECT_EQ(commands_.GetChannelName(1, name), kOk);
    EXPECT_EQ(name, "");

    // A count that does not match the answer.
    Answer(0x0DC9, Bytes{5, 'a', 'b'});
    name = "kept";
    EXPECT_EQ(commands_.GetChannelName(1, name), kErrBadAnswerLength);
    EXPECT_EQ(name, "kept");
}

}  // namespace
}  // namespace morvane::testing
