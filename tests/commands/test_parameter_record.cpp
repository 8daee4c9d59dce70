// The parameter record of 0C90/0C91: unpacking field by field, the size and
// field checks, and the single-field write.
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

// Write tests rely on the 0x0C91 answer scripted once in SetUp and then inspect the recorded
// command, while read tests script 0x0C90 themselves before each call.
class ParameterRecordTest : public CommandsFixture {
protected:
    void SetUp() override {
        Start();
        handler_->script[0x0C91] = SimAnswer::Done();
    }
};

TEST_F(ParameterRecordTest, ReadUnpacksFieldsInMaskOrder) {
    // Size 11: fields 0x001 (4), 0x020 (2), 0x080 (1), 0x400 (4).
    Answer(0x0C90, {11, 0xA1, 0x04, 0, 0, 1, 2, 3, 4, 0x34, 0x12, 0x77, 9, 8, 7, 6});
    ParameterRecord record;
    EXPECT_EQ(commands_.GetParameters(2, record), kOk);
    EXPECT_EQ(Last().code, 0x0C90);
    EXPECT_EQ(Last().payload, Bytes{2});
    // The four bytes after the size hold the mask, low byte first: A1 04 00 00 gives 0x4A1. Values
    // start at offset 5, lowest mask bit first, each as wide as its field.
    EXPECT_EQ(record.mask, 0x4A1u);
    EXPECT_EQ(record.Get(0x001), 0x04030201u);
    EXPECT_EQ(record.Get(0x020), 0x1234u);
    EXPECT_EQ(record.Get(0x080), 0x77u);
    EXPECT_EQ(record.Get(0x400), 0x06070809u);
}

TEST_F(ParameterRecordTest, ReadChecks) {
    // All twelve fields: 5 x 4 + 2 + 4 + 1 + 1 + 2 + 4 + 2 = 36 bytes.
    Bytes every_field = {36, 0xFF, 0x0F, 0, 0};
    // Five header bytes (size and mask) precede the 36 value bytes, so the answer is 41 bytes
    // long.
    every_field.resize(5 + 36, 1);
    struct Case {
        const char* name;
        Bytes answer;
        ResultCode expected;
    };
    // Each bad answer pins which check wins. Mask 0x21 needs 4 + 2 = 6 bytes, so a size of 5 is a
    // mismatch even though five value bytes follow; with size 6 and only three bytes, the length
    // error is due instead. Bit 0x1000 lies above the twelve fields and is reported as unknown,
    // not as a size mismatch.
    const Case cases[] = {
        {"shorter than 5", {2, 0x20, 0, 0}, kErrWrongAnswerLength},
        {"size differs from fields", {5, 0x21, 0, 0, 0, 1, 2, 3, 4, 5}, kErrFieldCountMismatch},
        {"unknown field bit", {4, 0x00, 0x10, 0, 0, 1, 2, 3, 4}, kErrUnknownField},
        {"fields not all there", {6, 0x21, 0, 0, 0, 1, 2, 3}, kErrBadAnswerLength},
        {"every field", every_field, kOk},
    };
    for (const Case& c : cases) {
        Answer(0x0C90, c.answer);
        ParameterRecord record;
        // A marker value shows that a failed read leaves the caller's record mask untouched.
        record.mask = 0xABC;
        EXPECT_EQ(commands_.GetParameters(0, record), c.expected) << c.name;
        if (c.expected != kOk) {
            EXPECT_EQ(record.mask, 0xABCu) << c.name;
        }
    }
}

TEST_F(ParameterRecordTest, WriteOneField) {
    struct Case {
        uint32_t bit;
        uint32_t value;
        Bytes payload;
    };
    // The payload mirrors the read layout: size, 32-bit mask, then the value cut to the field's
    // width, low byte first. 0xBEEF in a two-byte field becomes EF BE.
    const Case cases[] = {
        {0x001, 0x01020304, {4, 0x01, 0, 0, 0, 4, 3, 2, 1}},
        {0x020, 0x1234, {2, 0x20, 0, 0, 0, 0x34, 0x12}},
        {0x400, 7, {4, 0x00, 0x04, 0, 0, 7, 0, 0, 0}},
        {0x800, 0xBEEF, {2, 0x00, 0x08, 0, 0, 0xEF, 0xBE}},
    };
    for (const Case& c : cases) {
        ParameterRecord record;
        record.Set(c.bit, c.value);
        EXPECT_EQ(commands_.SetParameter(&record), kOk);
        EXPECT_EQ(Last().code, 0x0C91);
        EXPECT_EQ(Last().payload, c.payload);
    }
    // The optional extra byte follows the field.
    ParameterRecord record;
    record.Set(0x020, 1);
    // The size byte stays 2, as the extra byte is not counted in it.
    EXPECT_EQ(commands_.SetParameter(&record, 0x99), kOk);
    EXPECT_EQ(Last().payload, (Bytes{2, 0x20, 0, 0, 0, 1, 0, 0x99}));
}

TEST_F(ParameterRecordTest, WriteRefusals) {
    struct Case {
        const char* name;
        uint32_t mask;
        ResultCode expected;
    };
    const Case cases[] = {
        {"no field", 0, kErrUnknownField},
        {"two fields", 0x003, kErrUnknownField},
        {"beyond the twelve", 0x1000, kErrUnknownField},
        {"read-only 0x080", 0x080, kErrFieldNotWritable},
        {"read-only 0x100", 0x100, kErrFieldNotWritable},
        {"read-only 0x200", 0x200, kErrFieldNotWritable},
    };
    // Counted after SetUp, so only commands sent by the refused writes could change it; refusals
    // must happen before anything reaches the logger.
    size_t before = handler_->seen.size();
    for (const Case& c : cases) {
        ParameterRecord record;
        // The mask is set directly so that a case can carry no bit, two bits or an unknown one.
        record.mask = c.mask;
        EXPECT_EQ(commands_.SetParameter(&record), c.expected) << c.name;
    }
    EXPECT_EQ(commands_.SetParameter(nullptr), kErrMissingParameter);
    EXPECT_EQ(handler_->seen.size(), before);
}

}  // namespace
}  // namespace morvane::testing
