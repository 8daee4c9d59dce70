// The commands beyond the programming flow: the payload bytes of every
// acknowledge-only command and the answer checks of every reading command.
// The logger is scripted for these codes; everything goes over the real link.
#include <functional>

#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

// Feeds tables of cases through the command object: script the logger for a code, run the command,
// then compare the result, the code sent and the payload. Done scripts a bare acknowledge and
// Answer scripts data bytes, and either has to come before the command it is meant for. The output
// variables are shared by many cases, so they are examined right after each run. Later tests treat
// the commands with more than one step or with counted answers separately.
class FurtherCommandsTest : public CommandsFixture {
protected:
    // The device is opened here once for each test, so the tests do not call Start themselves. The
    // fixed wall clock makes the commands that send the current time predictable: 0x01020304
    // appears in payloads as 4, 3, 2, 1.
    void SetUp() override {
        Start();
        commands_.SetWallClock([] { return UnixTime{0x01020304}; });
    }
    // The scripted acknowledge stands in for commands that the logger model does not know. Without
    // it, ResetModule, for example, comes back with the unknown-command status. The entry stays
    // until the same code is scripted again.
    void Done(uint16_t code) { handler_->script[code] = SimAnswer::Done(); }
};

// Joins the parts in order. Mind the two ways of writing a part: {2} is a single byte of value 2,
// whereas Bytes(17, 9) is seventeen bytes of value 9.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST_F(FurtherCommandsTest, AcknowledgeOnlyPayloads) {
    // Both records have 5 in byte 1, the byte that decides how many values belong to a set of
    // records. One distinct value there means one 32-bit value for the two.
    AlarmRecord r1{}, r2{};
    r1[0] = 1;
    r1[1] = 5;
    r2[0] = 2;
    r2[1] = 5;
    std::array<uint8_t, 18> config{};
    // SetRecordConfig does not send the first of these 18 bytes as given: the payload starts with
    // 1 although config holds 9 there, and seventeen 9s follow.
    config.fill(9);
    DescriptorRecord descriptor;
    descriptor.head.fill(0x22);
    // The tail's length is not a field. The command puts it between the 81 head bytes and the
    // tail, so the payload is 81 + 1 + 2 = 84 bytes.
    descriptor.tail = {1, 2};
    // Each text goes out behind its own length byte, following the 3 head bytes and without
    // terminators: 3 + (1 + 2) + (1 + 3) = 10 bytes.
    OwnerTexts owner{{1, 2, 3}, "ab", "xyz"};
    std::array<uint8_t, 8> key = {1, 2, 3, 4, 5, 6, 7, 8};

    struct Case {
        const char* name;
        std::function<ResultCode()> run;
        uint16_t code;
        Bytes payload;
    };
    // Numbers go out low byte first, and most arguments have differing bytes to show it. The
    // logger clock and the record mark take their first four bytes from the wall clock set in
    // SetUp, not from an argument. For selector data, bit 7 follows the flag alone: 0x85 stays
    // 0x85 with true and becomes 0x05 with false.
    const Case cases[] = {
        {"clear alarm", [&] { return commands_.ClearAlarm(); }, 0x0141, {}},
        {"alarm records",
         [&] {
             // One count byte for the records and none for the values: 1 + 2 * 16 + 4 = 37 bytes.
             // The receiver has to derive the number of values from the records.
             return commands_.SetAlarmRecords({r1, r2}, {0xAABBCCDD});
         },
         0x0147,
         Concat({{2},
                 Bytes(r1.begin(), r1.end()),
                 Bytes(r2.begin(), r2.end()),
                 {0xDD, 0xCC, 0xBB, 0xAA}})},
        {"display mode", [&] { return commands_.SetDisplayMode(2); }, 0x0285, {2}},
        {"logger clock", [&] { return commands_.SetLoggerClock(); }, 0x03C1, {4, 3, 2, 1}},
        {"indexed value",
         [&] { return commands_.SetIndexedValue(1, 2, 0x10); },
         0x0503,
         {1, 2, 0x10, 0, 0, 0}},
        {"mark time",
         [&] { return commands_.SetMarkTime(0x11223344); },
         0x0505,
         {0x44, 0x33, 0x22, 0x11}},
        {"label", [&] { return commands_.SetLabelText("ab"); }, 0x0507, {2, 'a', 'b'}},
        {"description", [&] { return commands_.SetDescriptionText(""); }, 0x0509, {0}},
        {"raw block",
         [&] {
             // The bytes form the payload as they are, with no length or sub-id in front.
             return commands_.SendRawBlock({9, 8, 7});
         },
         0x0511,
         {9, 8, 7}},
        {"selector data",
         [&] { return commands_.SetSelectorData(0x85, true, 1, 2, {7}); },
         0x0515,
         {0x85, 1, 2, 7}},
        {"selector data no flag",
         [&] { return commands_.SetSelectorData(0x85, false, 1, 2, {}); },
         0x0515,
         {0x05, 1, 2}},
        {"record mark",
         [&] { return commands_.SetRecordMark(0x0102); },
         0x08C4,
         {4, 3, 2, 1, 2, 1}},
        {"record word", [&] { return commands_.SetRecordWord(0x0304); }, 0x08C7, {4, 3}},
        {"record config", [&] { return commands_.SetRecordConfig(config); }, 0x08C8,
         Concat({{1}, Bytes(17, 9)})},
        {"record value",
         [&] { return commands_.SetRecordValue(3, 0x01020304); },
         0x08CC,
         {3, 4, 3, 2, 1}},
        {"record range",
         [&] { return commands_.SetRecordRange(1, 2); },
         0x08CE,
         {1, 0, 0, 0, 2, 0, 0, 0}},
        {"record time", [&] { return commands_.SetRecordTime(5); }, 0x08D0, {5, 0, 0, 0}},
        {"memory inline",
         [&] {
             // Address and length are 32 bits each and the data follows in the same command, 8 + 3
             // = 11 bytes here. WriteMemory, tested below, sends the data separately.
             return commands_.WriteMemoryInline(0x100, {1, 2, 3});
         },
         0x0B43,
         {0, 1, 0, 0, 3, 0, 0, 0, 1, 2, 3}},
        {"counter", [&] { return commands_.SetCounter(7); }, 0x0C81, {7, 0, 0, 0}},
        {"service time", [&] { return commands_.SetServiceTime(8); }, 0x0C83, {8, 0, 0, 0}},
        {"device word", [&] { return commands_.SetDeviceWord(0x0A0B); }, 0x0C85, {0x0B, 0x0A}},
        {"descriptor", [&] { return commands_.SetDescriptor(descriptor); }, 0x0C8C,
         Concat({Bytes(81, 0x22), {2, 1, 2}})},
        {"owner texts",
         [&] { return commands_.SetOwnerTexts(owner); },
         0x0C8E,
         {1, 2, 3, 2, 'a', 'b', 3, 'x', 'y', 'z'}},
        {"start state", [&] { return commands_.SetStartState(0x0102); }, 0x1039, {2, 1}},
        {"key value", [&] { return commands_.SetKeyValue(0x0A); }, 0x1051, {0x0A, 0, 0, 0}},
        {"reset keys", [&] { return commands_.ResetKeys(); }, 0x1052, {}},
        {"key times", [&] { return commands_.SetKeyTimes(1, 0x0203); }, 0x1053, {1, 0, 3, 2}},
        {"key mode", [&] { return commands_.SetKeyMode(6); }, 0x1054, {6}},
        {"flag pair", [&] { return commands_.SetFlagPair(1, 0); }, 0x1070, {1, 0}},
        {"module key",
         [&] { return commands_.SetModuleKey(key); },
         0x1191,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"module channel", [&] { return commands_.SetModuleChannel(11); }, 0x1192, {11}},
        {"module mode", [&] { return commands_.SetModuleMode(2); }, 0x1194, {2}},
        {"reset module", [&] { return commands_.ResetModule(); }, 0x1195, {}},
        {"clear extended flag", [&] { return commands_.ClearExtendedFlag(); }, 0x12C0, {226, 0}},
        {"commit extended", [&] { return commands_.CommitExtended(); }, 0x12C2, {}},
    };
    for (const Case& c : cases) {
        // Scripted anew for each case. 0x0515 occurs twice with different payloads, so the code
        // alone does not identify a case.
        Done(c.code);
        EXPECT_EQ(c.run(), kOk) << c.name;
        EXPECT_EQ(Last().code, c.code) << c.name;
        EXPECT_EQ(Last().payload, c.payload) << c.name;
    }
}

// Reading commands: the request payload, a good answer unpacked, and a
// malformed answer refused with its code.
TEST_F(FurtherCommandsTest, ReadingCommandsUnpackAndCheck) {
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    UnixTime time = 0;
    Bytes data;
    // The fixed-size outputs from here to revision are checked at their last element in the good
    // cases, which shows that the copy reaches the end.
    std::array<uint8_t, 24> summary{};
    std::array<uint8_t, 14> header{};
    std::array<uint8_t, 15> start_status{};
    std::array<uint8_t, 16> head{};
    std::array<uint8_t, 3> revision{};
    // A 32-bit count, then 8 bytes for each pair: 2 pairs need 4 + 16 = 20 bytes. The failing case
    // announces 2 but has 12 bytes, enough for one.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    DescriptorRecord descriptor;
    // 3 head bytes and two texts with a length byte each, so even two empty texts need 5 bytes and
    // {1, 2, 3, 0} is refused. In the other failing case the second length says 3 and a single
    // character follows.
    OwnerTexts owner;
    // The first two answer bytes give the size of the rest: 2 * 3 = 6 cells. With 5 cells the
    // answer is refused.
    uint8_t rows = 0, columns = 0;
    uint16_t first = 0, second = 0;
    // The length must match the count exactly, 1 + 9 * n: one entry takes 10 bytes, and an
    // eleventh is an error.
    std::vector<ScheduleEntry> schedule;
    // The first answer byte goes to a variable of its own, the second is the count, and entries
    // take 5 bytes. Unlike in the schedule, extra bytes are tolerated: the trailing 0xEE does no
    // harm. Two announced entries need 12 bytes, so 7 are too few. The value is signed, so 0xFFFF
    // reads as -1.
    std::vector<ThresholdEntry> thresholds;
    uint8_t a = 0, b = 0;
    // The case that sets the flag comes before the one that must give false, so a command that
    // left the output alone in the second case would be caught.
    bool flag = false;
    std::vector<DeviceRecord> devices;

    Bytes descriptor_answer(82, 0x11);
    // Byte 81, just behind the 81 head bytes, is the tail's length. The complete answer is 82 + 3
    // = 85 bytes.
    descriptor_answer[81] = 3;
    descriptor_answer.insert(descriptor_answer.end(), {7, 8, 9});
    // One byte less: the length byte still says 3 but 2 tail bytes remain.
    Bytes descriptor_short_tail(descriptor_answer.begin(), descriptor_answer.end() - 1);

    struct Case {
        const char* name;
        uint16_t code;
        Bytes answer;
        std::function<ResultCode()> run;
        // The payload that the command must send. It is compared in the failing cases too, because
        // the request goes out before the answer can be judged.
        Bytes request;
        ResultCode expected;
        std::function<bool()> check;
    };
    // Used by the refused answers, where the result code and the request are what counts.
    auto none = [] { return true; };
    // Which code a wrong length gives depends on the command: kErrWrongAnswerLength,
    // kErrBadAnswerLength or kErrAnswerTooShort. Minimum-length commands ignore extra bytes, as
    // the 0xFF behind the indexed value shows, while exact ones refuse a single byte too many.
    const Case cases[] = {
        {"alarm status",
         0x0140,
         {7},
         [&] { return commands_.GetAlarmStatus(u8); },
         {},
         kOk,
         [&] { return u8 == 7; }},
        {"alarm status exact",
         0x0140,
         {7, 8},
         [&] { return commands_.GetAlarmStatus(u8); },
         {},
         kErrWrongAnswerLength,
         none},
        {"display mode exact",
         0x0286,
         {},
         [&] { return commands_.GetDisplayMode(u8); },
         {},
         kErrWrongAnswerLength,
         none},
        {"display mode",
         0x0286,
         {4},
         [&] { return commands_.GetDisplayMode(u8); },
         {},
         kOk,
         [&] { return u8 == 4; }},
        {"display enabled exact",
         0x0289,
         {1, 1},
         [&] { return commands_.GetDisplayEnabled(u8); },
         {},
         kErrWrongAnswerLength,
         none},
        {"measurement block",
         0x0500,
         {1, 2, 3},
         [&] { return commands_.ReadMeasurementBlock(data); },
         {},
         kOk,
         [&] {
             // The block has no count or fixed size, so it is handed over as it came. The event
             // log below is read the same way, and there an empty answer counts as success.
             return data == Bytes{1, 2, 3};
         }},
        {"event log empty",
         0x0510,
         {},
         [&] { return commands_.ReadEventLog(data); },
         {},
         kOk,
         [&] { return data.empty(); }},
        {"indexed value",
         0x0502,
         {0x34, 0x12, 0xFF},
         [&] { return commands_.GetIndexedValue(1, 2, u16); },
         {1, 2},
         kOk,
         [&] { return u16 == 0x1234; }},
        {"mark time",
         0x0504,
         {1, 0, 0, 0},
         [&] { return commands_.GetMarkTime(time); },
         {},
         kOk,
         [&] { return time == 1; }},
        {"mark time short",
         0x0504,
         {1, 0, 0},
         [&] { return commands_.GetMarkTime(time); },
         {},
         kErrAnswerTooShort,
         none},
        {"record state",
         0x08C2,
         {3},
         [&] { return commands_.GetRecordState(u8); },
         {},
         kOk,
         [&] { return u8 == 3; }},
        {"record word",
         0x08C3,
         {3, 4},
         [&] { return commands_.GetRecordWord(u16); },
         {},
         kOk,
         [&] { return u16 == 0x0403; }},
        {"record summary",
         0x08C5,
         Bytes(24, 5),
         [&] { return commands_.GetRecordSummary(summary); },
         {},
         kOk,
         [&] { return summary[23] == 5; }},
        {"record summary short",
         0x08C5,
         Bytes(23, 5),
         [&] { return commands_.GetRecordSummary(summary); },
         {},
         kErrAnswerTooShort,
         none},
        {"record header",
         0x08C6,
         Bytes(14, 6),
         [&] { return commands_.GetRecordHeader(header); },
         {},
         kOk,
         [&] { return header[13] == 6; }},
        {"record value",
         0x08CD,
         {1, 2, 3, 4},
         [&] { return commands_.GetRecordValue(9, u32); },
         {9},
         kOk,
         [&] { return u32 == 0x04030201; }},
        {"record pairs",
         0x08CF,
         {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},
         [&] { return commands_.GetRecordPairs(7, pairs); },
         {7, 0, 0, 0},
         kOk,
         [&] { return pairs.size() == 2 && pairs[1].first == 3 && pairs[1].second == 4; }},
        {"record pairs count",
         0x08CF,
         {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         [&] { return commands_.GetRecordPairs(7, pairs); },
         {7, 0, 0, 0},
         kErrWrongAnswerLength,
         none},
        {"memory",
         0x0B41,
         {5, 6, 7},
         [&] { return commands_.ReadMemory(0x10, 3, data); },
         {0x10, 0, 0, 0, 3, 0, 0, 0},
         kOk,
         [&] {
             // The expected length comes from the request: 3 bytes were asked for, so the 4 bytes
             // of the next case are refused although the command itself is the same.
             return data == Bytes{5, 6, 7};
         }},
        {"memory exact",
         0x0B41,
         {5, 6, 7, 8},
         [&] { return commands_.ReadMemory(0x10, 3, data); },
         {0x10, 0, 0, 0, 3, 0, 0, 0},
         kErrWrongAnswerLength,
         none},
        {"counter",
         0x0C80,
         {1, 1, 0, 0},
         [&] { return commands_.GetCounter(u32); },
         {},
         kOk,
         [&] { return u32 == 0x0101; }},
        {"service time",
         0x0C82,
         {2, 0, 0, 0},
         [&] { return commands_.GetServiceTime(time); },
         {},
         kOk,
         [&] { return time == 2; }},
        {"descriptor",
         0x0C8B,
         descriptor_answer,
         [&] { return commands_.GetDescriptor(descriptor); },
         {},
         kOk,
         [&] {
             // The tail is returned without its length byte, and the 0x11 bytes in front of that
             // form the head.
             return descriptor.tail == Bytes{7, 8, 9} && descriptor.head[0] == 0x11;
         }},
        {"descriptor short head",
         0x0C8B,
         Bytes(81, 0),
         [&] { return commands_.GetDescriptor(descriptor); },
         {},
         kErrBadAnswerLength,
         none},
        {"descriptor short tail",
         0x0C8B,
         descriptor_short_tail,
         [&] { return commands_.GetDescriptor(descriptor); },
         {},
         kErrBadAnswerLength,
         none},
        {"owner texts",
         0x0C8D,
         {1, 2, 3, 2, 'a', 'b', 1, 'z'},
         [&] { return commands_.GetOwnerTexts(owner); },
         {},
         kOk,
         [&] { return owner.first == "ab" && owner.second == "z" && owner.head[2] == 3; }},
        {"owner texts short",
         0x0C8D,
         {1, 2, 3, 0},
         [&] { return commands_.GetOwnerTexts(owner); },
         {},
         kErrBadAnswerLength,
         none},
        {"owner texts counts",
         0x0C8D,
         {1, 2, 3, 2, 'a', 'b', 3, 'z'},
         [&] { return commands_.GetOwnerTexts(owner); },
         {},
         kErrBadAnswerLength,
         none},
        {"hardware revision",
         0x0C8F,
         {1, 2, 3},
         [&] { return commands_.GetHardwareRevision(revision); },
         {},
         kOk,
         [&] { return revision[2] == 3; }},
        {"hardware revision exact",
         0x0C8F,
         {1, 2, 3, 4},
         [&] { return commands_.GetHardwareRevision(revision); },
         {},
         kErrBadAnswerLength,
         none},
        {"start state",
         0x1038,
         {1, 2},
         [&] { return commands_.GetStartState(u16); },
         {},
         kOk,
         [&] { return u16 == 0x0201; }},
        {"start state exact",
         0x1038,
         {1},
         [&] { return commands_.GetStartState(u16); },
         {},
         kErrBadAnswerLength,
         none},
        {"start status",
         0x1042,
         Bytes(15, 4),
         [&] { return commands_.GetStartStatus(start_status); },
         {},
         kOk,
         [&] { return start_status[14] == 4; }},
        {"status log",
         0x1043,
         Concat({Bytes(16, 1), {9, 9}}),
         [&] { return commands_.GetStatusLog(head, data); },
         {},
         kOk,
         [&] {
             // The first 16 bytes go to head and whatever follows goes to data. An answer of
             // exactly 16 bytes is therefore valid and leaves data empty, as in the range case; 15
             // bytes are too short.
             return head[15] == 1 && data == Bytes{9, 9};
         }},
        {"status log range",
         0x1044,
         Bytes(16, 2),
         [&] { return commands_.GetStatusLogRange(1, 2, head, data); },
         {1, 0, 0, 0, 2, 0, 0, 0},
         kOk,
         [&] { return head[0] == 2 && data.empty(); }},
        {"status log short",
         0x1043,
         Bytes(15, 1),
         [&] { return commands_.GetStatusLog(head, data); },
         {},
         kErrAnswerTooShort,
         none},
        {"key matrix",
         0x1049,
         {2, 3, 1, 2, 3, 4, 5, 6},
         [&] { return commands_.GetKeyMatrix(rows, columns, data); },
         {},
         kOk,
         [&] { return rows == 2 && columns == 3 && data.size() == 6; }},
        {"key matrix counts",
         0x1049,
         {2, 3, 1, 2, 3, 4, 5},
         [&] { return commands_.GetKeyMatrix(rows, columns, data); },
         {},
         kErrBadAnswerLength,
         none},
        {"key state",
         0x1050,
         {1},
         [&] { return commands_.GetKeyState(u8); },
         {},
         kOk,
         [&] { return u8 == 1; }},
        {"key times",
         0x1056,
         {1, 0, 2, 0},
         [&] { return commands_.GetKeyTimes(first, second); },
         {},
         kOk,
         [&] { return first == 1 && second == 2; }},
        {"key times exact",
         0x1056,
         {1, 0, 2, 0, 0},
         [&] { return commands_.GetKeyTimes(first, second); },
         {},
         kErrWrongAnswerLength,
         none},
        {"schedule",
         0x1059,
         {1, 7, 1, 0, 0, 0, 2, 0, 0, 0},
         [&] { return commands_.GetScheduleTable(schedule); },
         {},
         kOk,
         [&] { return schedule.size() == 1 && schedule[0].kind == 7 && schedule[0].second == 2; }},
        {"schedule counts",
         0x1059,
         {1, 7, 1, 0, 0, 0, 2, 0, 0, 0, 0},
         [&] { return commands_.GetScheduleTable(schedule); },
         {},
         kErrWrongAnswerLength,
         none},
        {"thresholds",
         0x1060,
         {9, 1, 1, 2, 3, 0xFF, 0xFF, 0xEE},
         [&] { return commands_.GetThresholdTable(u8, thresholds); },
         {},
         kOk,
         [&] { return u8 == 9 && thresholds.size() == 1 && thresholds[0].value == -1; }},
        {"thresholds short",
         0x1060,
         {9, 2, 1, 2, 3, 0xFF, 0xFF},
         [&] { return commands_.GetThresholdTable(u8, thresholds); },
         {},
         kErrBadAnswerLength,
         none},
        {"thresholds empty",
         0x1060,
         {9},
         [&] { return commands_.GetThresholdTable(u8, thresholds); },
         {},
         kErrBadAnswerLength,
         none},
        {"flag pair read",
         0x1070,
         {3, 4},
         [&] { return commands_.ReadFlagPair(1, 2, a, b); },
         {1, 2},
         kOk,
         [&] { return a == 3 && b == 4; }},
        {"flag pair read exact",
         0x1070,
         {3},
         [&] { return commands_.ReadFlagPair(1, 2, a, b); },
         {1, 2},
         kErrWrongAnswerLength,
         none},
        {"module state exact",
         0x1190,
         {},
         [&] { return commands_.GetModuleState(u8); },
         {},
         kErrWrongAnswerLength,
         none},
        {"module state",
         0x1190,
         {1},
         [&] { return commands_.GetModuleState(u8); },
         {},
         kOk,
         [&] { return u8 == 1; }},
        {"module channel",
         0x1193,
         {12},
         [&] { return commands_.GetModuleChannel(u8); },
         {},
         kOk,
         [&] { return u8 == 12; }},
        {"extended flag set",
         0x12C0,
         {0, 0, 1, 0},
         [&] { return commands_.GetExtendedFlag(flag); },
         {225, 0},
         kOk,
         [&] { return flag; }},
        {"extended flag other",
         0x12C0,
         {1, 1, 2, 1},
         [&] { return commands_.GetExtendedFlag(flag); },
         {225, 0},
         kOk,
         [&] { return !flag; }},
        {"device list",
         0x0002,
         Concat({{2, 0}, Bytes(9, 1), Bytes(9, 2)}),
         [&] { return commands_.GetDeviceList(devices); },
         {},
         kOk,
         [&] {
             // The 16-bit count is followed by 9 address bytes for each device, 2 + 18 = 20 in
             // total. Byte 8 of the second address is the last byte of the answer. The reserved
             // field is not part of the answer and has to be 0.
             return devices.size() == 2 && devices[1].address[8] == 2 && devices[1].reserved == 0;
         }},
    };
    for (const Case& c : cases) {
        Answer(c.code, c.answer);
        EXPECT_EQ(c.run(), c.expected) << c.name;
        EXPECT_EQ(Last().code, c.code) << c.name;
        EXPECT_EQ(Last().payload, c.request) << c.name;
        // Has to run before the next case, which may write to the same variable; u8, for instance,
        // serves several commands.
        EXPECT_TRUE(c.check()) << c.name;
    }
}

TEST_F(FurtherCommandsTest, LoggerClockOfZeroOrLessIsInvalid) {
    Timestamp clock;
    // The answer is read as a signed number, so four 0xFF bytes are -1 and not a date far in the
    // future. The command still returns kOk, and the caller has to ask IsValid.
    for (Bytes answer : {Bytes{0, 0, 0, 0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        Answer(0x03C0, answer);
        EXPECT_EQ(commands_.GetLoggerClock(clock), kOk);
        EXPECT_FALSE(clock.IsValid());
    }
    // 1700000000 = 0x6553F100, low byte first.
    Answer(0x03C0, {0x00, 0xF1, 0x53, 0x65});
    EXPECT_EQ(commands_.GetLoggerClock(clock), kOk);
    EXPECT_TRUE(clock.IsValid());
    EXPECT_EQ(clock.ToUnixTime(), 1700000000);
}

TEST_F(FurtherCommandsTest, RecordCountSendsItsPreparationFirst) {
    // Both codes need a script: 0x08C0 is the preparation and 0x08C1 returns the count, here
    // 0x2710 = 10000.
    Done(0x08C0);
    Answer(0x08C1, {0x10, 0x27, 0, 0});
    uint32_t count = 0;
    size_t before = handler_->seen.size();
    EXPECT_EQ(commands_.GetRecordCount(count), kOk);
    // Two commands for one call. The order is checked through seen, because Last() would show just
    // the second.
    ASSERT_EQ(handler_->seen.size() - before, 2u);
    EXPECT_EQ(handler_->seen[before].code, 0x08C0);
    EXPECT_EQ(count, 10000u);

    before = handler_->seen.size();
    // With true as the second argument the preparation is left out and the count is asked for
    // directly.
    EXPECT_EQ(commands_.GetRecordCount(count, true), kOk);
    ASSERT_EQ(handler_->seen.size() - before, 1u);
    EXPECT_EQ(Last().code, 0x08C1);

    // The preparation must be acknowledged with 0; 0xA0 ends the command.
    handler_->script[0x08C0] = SimAnswer::Status(0xA0);
    before = handler_->seen.size();
    count = 5;
    EXPECT_EQ(commands_.GetRecordCount(count), kErrLoggerStatusA0);
    // The second command must not follow a refused preparation, and the caller's count keeps its
    // 5.
    EXPECT_EQ(handler_->seen.size() - before, 1u);
    EXPECT_EQ(count, 5u);
}

TEST_F(FurtherCommandsTest, AlarmRecordsUnpackInTwoSteps) {
    // The tag is in the first and the last byte, so a record cut at the wrong offset does not
    // compare equal. The group goes to byte 1, by which the values are counted.
    auto record = [](uint8_t tag, uint8_t group) {
        AlarmRecord r{};
        r[0] = tag;
        r[1] = group;
        r[15] = tag;
        return r;
    };
    AlarmRecord r1 = record(1, 5), r2 = record(2, 7), r3 = record(3, 5);
    // Three records, byte 1 values 5, 7, 5: two values follow, for 5 then 7.
    Bytes answer = Concat({{3},
                           Bytes(r1.begin(), r1.end()),
                           Bytes(r2.begin(), r2.end()),
                           Bytes(r3.begin(), r3.end()),
                           {0x55, 0, 0, 0, 0x77, 0, 0, 0}});
    // 1 + 3 * 16 + 2 * 4 = 57 bytes. The count fixes where the records end, and the length of the
    // rest can be checked only after byte 1 of each record has been looked at.
    Answer(0x0148, answer);
    std::vector<AlarmRecord> records;
    std::vector<uint32_t> values;
    EXPECT_EQ(commands_.GetAlarmRecords(records, values), kOk);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2], r3);
    // One value for each distinct group in order of first appearance: 0x55 belongs to group 5,
    // shared by records 1 and 3, and 0x77 to group 7.
    EXPECT_EQ(values, (std::vector<uint32_t>{0x55, 0x77}));

    // One value too many or too few, and a count beyond the records.
    for (Bytes bad : {Concat({answer, {0, 0, 0, 0}}), Bytes(answer.begin(), answer.end() - 4),
                      Concat({{4}, Bytes(answer.begin() + 1, answer.end())}), Bytes{}}) {
        Answer(0x0148, bad);
        // Cleared so that the records of the good answer cannot be taken for a partial result of
        // the bad one.
        records.clear();
        values.clear();
        EXPECT_EQ(commands_.GetAlarmRecords(records, values), kErrBadAnswerLength);
        // A refused answer must not leave records behind, even where the records themselves were
        // complete and just the values had the wrong length.
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(values.empty());
    }
    // No records: just the count.
    Answer(0x0148, {0});
    EXPECT_EQ(commands_.GetAlarmRecords(records, values), kOk);
    EXPECT_TRUE(records.empty());
}

TEST_F(FurtherCommandsTest, SelectorDataRequestFlagsAndAnswerLength) {
    uint8_t value = 0;
    Bytes data;
    // The layout is the value, a count, then that many data bytes: 9, 2 and two bytes.
    Answer(0x0514, {9, 2, 0xA, 0xB});
    EXPECT_EQ(commands_.GetSelectorData(0x03, true, false, value, data), kOk);
    // Bit 7 does not come from the selector. With the flags true and false 0x03 goes out as 0x83;
    // with false and true 0xFF goes out as 0x7F.
    EXPECT_EQ(Last().payload, Bytes{0x83});
    EXPECT_EQ(value, 9);
    EXPECT_EQ(data, (Bytes{0xA, 0xB}));
    EXPECT_EQ(commands_.GetSelectorData(0xFF, false, true, value, data), kOk);
    EXPECT_EQ(Last().payload, Bytes{0x7F});

    // The count must match exactly. The first answer has no count byte, the second announces 3
    // bytes and has 2, the third announces 1 and has 2.
    for (Bytes bad : {Bytes{9}, Bytes{9, 3, 0xA, 0xB}, Bytes{9, 1, 0xA, 0xB}}) {
        Answer(0x0514, bad);
        // Reset because a 9 left from the good answer would look the same as one taken from a
        // refused answer.
        value = 0;
        EXPECT_EQ(commands_.GetSelectorData(1, false, false, value, data), kErrWrongAnswerLength);
        EXPECT_EQ(value, 0);
    }
}

TEST_F(FurtherCommandsTest, WriteMemoryIsAPut) {
    Done(0x0B42);
    // 300 bytes are more than the 255 that a command payload can hold, so the block has to travel
    // as a data packet.
    Bytes block(300, 0x5C);
    EXPECT_EQ(commands_.WriteMemory(0x2000, block), kOk);
    EXPECT_EQ(Last().code, 0x0B42);
    // The command announces just the address 0x2000 and the length 300 = 0x012C, each as 32 bits.
    EXPECT_EQ(Last().payload, (Bytes{0, 0x20, 0, 0, 0x2C, 0x01, 0, 0}));
    ASSERT_FALSE(handler_->data.empty());
    EXPECT_EQ(handler_->data.back(), block);

    // A refused announcement sends no data.
    handler_->script[0x0B42] = SimAnswer::Status(0x22);
    size_t data_before = handler_->data.size();
    // The logger's status is returned as it is, and the data step must not start.
    EXPECT_EQ(commands_.WriteMemory(0, block), LoggerStatusCode(0x22));
    EXPECT_EQ(handler_->data.size(), data_before);
}

TEST_F(FurtherCommandsTest, AlarmZoneAnswerChecks) {
    AlarmZoneBlock block;
    // A value that the answer does not contain, so the channel is seen to be replaced.
    block.channel = 9;
    // The fixed size of the block, 2 + 6 * 12 = 74, applies to the answer even if a single zone is
    // in use. Byte 0 is the channel, byte 1 the count, and byte 2 the number of the first zone.
    Bytes good(74, 0);
    good[0] = 2;
    good[1] = 1;
    good[2] = 4;
    Answer(0x0150, good);
    EXPECT_EQ(commands_.GetAlarmZones(3, block), kOk);
    EXPECT_EQ(Last().payload, Bytes{3});
    // The argument 3 is sent as the request, but the block takes its channel from the answer.
    EXPECT_EQ(block.channel, 2);
    ASSERT_EQ(block.zones.size(), 1u);
    EXPECT_EQ(block.zones[0].zone, 4);

    Bytes seven_zones = good;
    // The length is still right here; the count alone, beyond the 6 places, must cause the
    // refusal.
    seven_zones[1] = 7;
    for (Bytes bad : {seven_zones, Bytes(73, 0), Bytes(75, 0)}) {
        Answer(0x0150, bad);
        EXPECT_EQ(commands_.GetAlarmZones(0, block), kErrBadAnswerLength);
        // The block keeps the contents of the good answer. The 73 and 75 byte answers carry 0 as
        // the channel, so a write before the length check would show here.
        EXPECT_EQ(block.channel, 2);
    }
}

}  // namespace
}  // namespace morvane::testing
