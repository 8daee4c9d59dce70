// The wire trace lines and the names of result codes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "link/wire_trace.h"
#include "tests/link/link_fixture.h"

namespace morvane::testing {
namespace {

// Renders packets through the same line functions the tests are about and keeps the text in
// arrival order, so whole lines can be compared by index with no file in between.
class CollectingTrace final : public IWireTrace {
public:
    std::vector<std::string> lines;
    void OnPacket(uint32_t t, int slot, WireDirection dir, const Packet& p) override {
        lines.push_back(WireTraceLine(t, slot, dir, p));
    }
    void OnUnknown(uint32_t t, int slot, const uint8_t* b, size_t n) override {
        lines.push_back(WireTraceUnknownLine(t, slot, b, n));
    }
};

using WireTraceTest = LinkFixture;

// One command exchange and one data packet from the host must give four lines, in the order the
// packets crossed. The expected lines share the single clock reading t, so the clock must not move
// between Start and the last send.
TEST_F(WireTraceTest, EveryPacketCrossingTheLinkIsOneLine) {
    CollectingTrace trace;
    link_.SetWireTrace(&trace);
    Start();
    uint32_t t = clock_.NowMs();
    // SendCommand takes the logger's ack itself, which is why one ReceivePacket call is enough
    // although the logger sends two packets: the ack and then the data.
    ASSERT_EQ(gimp_.SendCommand(0x0C84, {0xAB, 0x01}), kOk);
    Packet p;
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    ASSERT_EQ(gimp_.SendData({0x00, 0xFF}), kOk);
    std::string ts = std::to_string(t);
    ASSERT_EQ(trace.lines.size(), 4u);
    // The code is written as four lower-case hex digits, high byte first, so 0x0C84 becomes
    // "0c84". The payload follows in byte order: AB 01 becomes "ab01".
    EXPECT_EQ(trace.lines[0], "{\"t_ms\":" + ts +
                                  ",\"slot\":0,\"dir\":\"host\",\"kind\":\"command\",\"code\":"
                                  "\"0c84\",\"length\":2,\"hex\":\"ab01\"}");
    EXPECT_EQ(trace.lines[1], "{\"t_ms\":" + ts +
                                  ",\"slot\":0,\"dir\":\"logger\",\"kind\":\"ack\",\"status\":"
                                  "\"00\",\"length\":0,\"hex\":\"\"}");
    // A data line has neither "code" nor "status"; its length and hex describe the payload alone.
    EXPECT_EQ(trace.lines[2], "{\"t_ms\":" + ts +
                                  ",\"slot\":0,\"dir\":\"logger\",\"kind\":\"data\",\"length\":2,"
                                  "\"hex\":\"0b00\"}");
    EXPECT_EQ(trace.lines[3], "{\"t_ms\":" + ts +
                                  ",\"slot\":0,\"dir\":\"host\",\"kind\":\"data\",\"length\":2,"
                                  "\"hex\":\"00ff\"}");
}

TEST_F(WireTraceTest, TraceFileGetsJsonLines) {
    std::string path = ::testing::TempDir() + "/morvane-trace.jsonl";
    std::string error;
    {
        // The trace lives in this inner block so that it is destroyed, and its file finished,
        // before the lines are read back below.
        auto trace = OpenWireTraceFile(path, &error);
        ASSERT_NE(trace, nullptr) << error;
        link_.SetWireTrace(trace.get());
        Start();
        SimLoggerConfig config;
        // Makes the simulated logger answer with a kind byte that SendCommand does not accept. The
        // command then fails with kErrUnexpectedPacket, and the answer still has to show up in the
        // trace.
        config.answer_kind = 0x23;
        SetConfig(config);
        EXPECT_EQ(gimp_.SendCommand(0x0102, nullptr, 0), kErrUnexpectedPacket);
        // The link was given a raw pointer, so it must let go of the trace before the unique_ptr
        // destroys it at the end of the block.
        link_.SetWireTrace(nullptr);
    }
    std::ifstream in(path);
    std::string first, second;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    EXPECT_NE(first.find("\"code\":\"0102\""), std::string::npos);
    EXPECT_NE(second.find("\"kind\":\"unknown\""), std::string::npos);
    // An unknown packet is traced as raw bytes, so its hex opens with the 0x23 configured above.
    EXPECT_NE(second.find("\"hex\":\"2303"), std::string::npos);
    EXPECT_EQ(OpenWireTraceFile("/nonexistent-dir/x", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/x"), std::string::npos);
}

TEST(WireTraceFile, PasswordPacketsAreRedacted) {
    std::string path = ::testing::TempDir() + "/morvane-trace-password.jsonl";
    std::string error;
    {
        auto trace = OpenWireTraceFile(path, &error);
        ASSERT_NE(trace, nullptr) << error;
        // 32 bytes of 0x61 would print as a long run of "61", so finding "6161" in a line is
        // enough to show that digest bytes got into the file.
        const std::vector<uint8_t> digest(32, 0x61);
        // A data packet carries no command code, so the trace has to remember per slot that a
        // password was asked for. After the get on slot 0, neither the command on slot 1 nor the
        // ack on slot 0 may cancel that: packet 5 is still hidden. Packet 6 belongs to slot 1 and
        // stays readable, and so does packet 8, which follows a new command on slot 0.
        trace->OnPacket(1, 0, WireDirection::kHost, Packet::Command(0x1066, digest));  // set
        trace->OnPacket(2, 0, WireDirection::kHost, Packet::Command(0x1065));          // get
        trace->OnPacket(3, 1, WireDirection::kHost, Packet::Command(0x0C84));          // other slot
        trace->OnPacket(4, 0, WireDirection::kLogger, Packet::Ack(0));
        trace->OnPacket(5, 0, WireDirection::kLogger, Packet::Data(digest));  // get's answer
        trace->OnPacket(6, 1, WireDirection::kLogger, Packet::Data({0x0B, 0x00}));
        trace->OnPacket(7, 0, WireDirection::kHost, Packet::Command(0x0C84, {0x01}));
        trace->OnPacket(8, 0, WireDirection::kLogger, Packet::Data({0x0B, 0x00}));
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        EXPECT_EQ(line.find("6161"), std::string::npos) << line;
    }
    ASSERT_EQ(lines.size(), 8u);
    // Indexes are one less than the times above: the set, the get and the get's answer. The get is
    // marked as redacted even though it has no payload.
    for (size_t i : {0u, 1u, 4u}) {
        EXPECT_NE(lines[i].find("\"hex\":\"\",\"redacted\":true}"), std::string::npos) << lines[i];
    }
    // Redaction empties the hex but keeps the true payload length.
    EXPECT_NE(lines[0].find("\"length\":32"), std::string::npos);
    EXPECT_NE(lines[4].find("\"length\":32"), std::string::npos);
    for (size_t i : {2u, 3u, 5u, 6u, 7u}) {
        EXPECT_EQ(lines[i].find("redacted"), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[5].find("\"hex\":\"0b00\""), std::string::npos);
}

// The trace never destroys a file: only a missing file or a trace of ours is
// written; a link is never followed.
TEST(WireTraceFile, RefusesWhatIsNotATraceOfOurs) {
    std::string dir = ::testing::TempDir() + "/morvane-trace-refusals";
    // The folder name is fixed, so leftovers of an interrupted run must go first; create_symlink
    // would throw on a link that already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    write(dir + "/config.xml", "<KLV20MorvaneProfile/>");
    // Starts with the same fields as a real trace line, unlike config.xml.
    write(dir + "/old.jsonl", "{\"t_ms\":1,\"slot\":0}\n");
    write(dir + "/target", "keep");
    std::filesystem::create_symlink(dir + "/target", dir + "/link.jsonl");
    // The target does not exist. An open that followed the link could create it, which the check
    // for "absent" below would notice.
    std::filesystem::create_symlink(dir + "/absent", dir + "/dangling.jsonl");
    struct Case {
        std::string name;
        const char* reason;  // nullptr: opened
    } cases[] = {
        {"config.xml", "exists and is not a trace file"},
        {"link.jsonl", "a symbolic link"},
        {"dangling.jsonl", "a symbolic link"},
        {"", "not a regular file, pipe or terminal"},  // the folder itself
        {"old.jsonl", nullptr},
        {"new.jsonl", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a message left by an earlier refusal cannot satisfy a
        // later check.
        std::string error;
        auto trace = OpenWireTraceFile(dir + "/" + c.name, &error);
        if (c.reason == nullptr) {
            EXPECT_NE(trace, nullptr) << c.name << ": " << error;
        } else {
            EXPECT_EQ(trace, nullptr) << c.name;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    EXPECT_EQ(read(dir + "/config.xml"), "<KLV20MorvaneProfile/>");
    EXPECT_EQ(read(dir + "/target"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir + "/absent"));
    EXPECT_EQ(read(dir + "/old.jsonl"), "");  // a trace of ours is started afresh
    std::filesystem::remove_all(dir);
}

// A stalled reader or a full disk ends the trace, never the writer.
TEST(WireTraceFile, AStalledReaderOrAFullDiskEndsOnlyTheTrace) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // Nobody reads the pipe, yet its read end stays open until after this block, so writes
        // meet a full pipe and not a broken one.
        JsonLinesWireTrace trace(fds[1], "pipe", 256 * 1024);
        auto start = std::chrono::steady_clock::now();
        // The count is only an upper bound. A 64-byte payload takes 128 hex digits, so 20000 lines
        // would exceed 2.5 million bytes, far beyond the 256 * 1024 passed above; the trace must
        // be lost well before that.
        for (int i = 0; i < 20000 && !trace.Lost(); ++i) {
            trace.OnPacket(static_cast<uint32_t>(i), 0, WireDirection::kHost,
                           Packet::Command(0x0C84, std::vector<uint8_t>(64, 1)));
        }
        EXPECT_TRUE(trace.Lost());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    ::close(fds[0]);

    // On Linux /dev/full opens normally and fails writes with "no space left", which stands for a
    // full disk. One packet must be enough to lose the trace.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    JsonLinesWireTrace trace(full, "/dev/full");
    trace.OnPacket(1, 0, WireDirection::kHost, Packet::Command(0x0C84));
    EXPECT_TRUE(trace.Lost());
    trace.OnPacket(2, 0, WireDirection::kHost, Packet::Command(0x0C84));  // ignored, no repeat
}

// Logger statuses occupy the low byte of 0x80020000: status 0xA0 gives 0x800200A0, which has a
// name of its own, while 0x13 gets the general name and shows its number only in the description.
// A small value such as 5 counts as a system error.
TEST(ResultCodes, NamesAndDescriptions) {
    EXPECT_STREQ(ResultCodeName(kErrReadFailed), "kErrReadFailed");
    EXPECT_STREQ(ResultCodeName(0x80010008), "kErrPayloadTooLong");
    EXPECT_STREQ(ResultCodeName(0x800200A0), "kErrLoggerStatusA0");
    EXPECT_STREQ(ResultCodeName(0x80020013), "kErrLoggerStatus");
    EXPECT_STREQ(ResultCodeName(5), "system error");
    EXPECT_STREQ(ResultCodeName(0x12345678), "unknown");
    EXPECT_EQ(DescribeResultCode(0x80020013),
              "0x80020013 kErrLoggerStatus: the logger answered with status 0x13");
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the wording free.
    EXPECT_EQ(DescribeResultCode(kErrNotConnected).rfind("0x80010005 kErrNotConnected", 0), 0u);
    EXPECT_EQ(LoggerStatusCode(0xA0), kErrLoggerStatusA0);
}

}  // namespace
}  // namespace morvane::testing
