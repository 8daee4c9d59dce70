#include "logger_files/simulation_block.h"

#include <gtest/gtest.h>

#include "base/own_codes.h"

namespace morvane {
namespace {

// The array type admits literals of exactly four characters plus the closing zero, which is not
// copied.
SimulationEntry Entry(float coefficient, int16_t offset, const char (&display)[5], int16_t min,
                      int16_t max) {
    SimulationEntry e;
    e.simulation_coeffient = coefficient;
    e.simulation_offset = offset;
    std::copy(display, display + 4, e.display.begin());
    e.min_temp = min;
    e.max_temp = max;
    return e;
}

Cts TwoEntryCts() {
    Cts cts;
    cts.active = true;
    cts.version = 3;
    cts.product_id = 0x21;
    cts.reserved = 0x77;  // never reaches the block
    cts.simulation_entries = 2;
    cts.channel_count = 1;
    cts.product_string = "Milk";
    cts.interval = 0x0258;
    cts.entries = {Entry(1.0f, -5, "AB12", -200, 300), Entry(-2.5f, 0x0102, "ZZZZ", 0, 0x7FFF)};
    return cts;
}

TEST(SimulationBlockTest, TwoEntriesAreLaidOutByteForByte) {
    Cts cts = TwoEntryCts();
    std::vector<uint8_t> expected = {
        'S',  'I',  'M',  3,    0x21, 0,    2,   1,                                // @0
        'M',  'i',  'l',  'k',  0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0,  // @8 name
        0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0,  //
        0x58, 0x02,                                                                // @40 interval
        0x00, 0x00, 0x80, 0x3F, 0xFB, 0xFF, 'A', 'B', '1', '2',                    // @42 entry 1
        0x38, 0xFF, 0x2C, 0x01,                                                    //
        0x00, 0x00, 0x20, 0xC0, 0x02, 0x01, 'Z', 'Z', 'Z', 'Z',                    // @56 entry 2
        0x00, 0x00, 0xFF, 0x7F,                                                    //
    };
    EXPECT_EQ(SimulationBlockSize(cts), 70u);
    EXPECT_EQ(BuildSimulationBlock(cts), expected);
    EXPECT_EQ(CheckSimulationBlock(cts), 0);
}

TEST(SimulationBlockTest, NoEntriesEndAfterTheIntervalAndLongNamesAreCut) {
    Cts cts = TwoEntryCts();
    // Both entries remain in the list, but a count of zero keeps them out of the block.
    cts.simulation_entries = 0;
    cts.product_string = "0123456789012345678901234567890123456789";  // 40 bytes
    std::vector<uint8_t> block = BuildSimulationBlock(cts);
    ASSERT_EQ(block.size(), 42u);
    // The name field holds 32 bytes, so the last 8 of 40 are dropped. No closing zero is kept, and
    // the interval follows directly at offset 40.
    EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 40),
              "01234567890123456789012345678901");
    EXPECT_EQ(block[40], 0x58);
    EXPECT_EQ(block[41], 0x02);
}

TEST(SimulationBlockTest, BlocksThatCannotBeSentWholeAreProfileFaults) {
    Cts cts = TwoEntryCts();
    cts.entries.resize(16, cts.entries[0]);

    cts.simulation_entries = 15;  // 252 bytes: fits one extended write
    EXPECT_EQ(CheckSimulationBlock(cts), 0);
    EXPECT_EQ(BuildSimulationBlock(cts).size(), 252u);

    cts.simulation_entries = 16;  // 266 bytes
    EXPECT_EQ(CheckSimulationBlock(cts), kCodeSimulationBlockTooLarge);

    cts.simulation_entries = 17;  // more than listed
    EXPECT_EQ(CheckSimulationBlock(cts), kCodeSimulationEntriesMissing);
    EXPECT_TRUE(BuildSimulationBlock(cts).empty());
    EXPECT_EQ(SimulationBlockSize(cts), 42u + 14u * 17u);

    cts.entries.clear();
    cts.simulation_entries = 1;
    EXPECT_EQ(CheckSimulationBlock(cts), kCodeSimulationEntriesMissing);
    EXPECT_TRUE(BuildSimulationBlock(cts).empty());
}

}  // namespace
}  // namespace morvane
