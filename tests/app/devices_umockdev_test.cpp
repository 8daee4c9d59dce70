// --devices against hidraw nodes emulated by umockdev: two loggers (one this
// user may open, one not) and a mouse. The loggers are simulated loggers
// behind the emulated nodes, reached through the real hidraw platform, link
// and command set. Runs under umockdev-wrapper; without it the program exits
// 77 (skipped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/devices_command.h"
#include "link/hidraw_platform.h"
#include "sim/logger_model.h"
#include "sim/simulated_logger.h"
#include "tests/support/umockdev_hidraw.h"

namespace morvane {
namespace {

// Vendor page, 64 bytes in and out, no report IDs.
const char kLoggerDescriptor[] =
    "0600FF0901A1010901150026FF007508954081020901954091"
    "02C0";
// A boot mouse.
const char kMouseDescriptor[] =
    "05010902A1010901A1000509190129031500250195037501810295017505810105010930"
    "09311581257F750895028106C0C0";

struct Node {
    uint16_t vendor = 0;
    std::vector<uint8_t> descriptor;
    UMockdevIoctlBase* handler = nullptr;
    int fd = -1;  // input reports are written here
    std::shared_ptr<SimulatedLogger> logger;
    std::mutex mutex;
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* node = static_cast<Node*>(data);
    testing::AnswerHidrawIoctl(client, node->vendor, node->descriptor);
    return TRUE;
}

// Each write is one output report, report ID first, as the kernel takes it;
// the simulated logger's answers go back without the ID byte, as hidraw
// delivers reports of devices without numbered reports.
gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* node = static_cast<Node*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::vector<uint8_t> report(arg->data, arg->data + arg->data_len);
    std::lock_guard lock(node->mutex);
    if (node->logger) {
        std::vector<SimInputReport> answers;
        node->logger->OnOutputReport(report.data(), report.size(), answers);
        for (const auto& input : answers) {
            ssize_t written = ::write(node->fd, input.bytes.data() + 1, input.bytes.size() - 1);
            (void)written;
        }
    }
    umockdev_ioctl_client_complete(client, static_cast<glong>(report.size()), 0);
    return TRUE;
}

// Root opens any node whatever its mode: without these two capabilities it
// is held to the mode like any user, so a node can be made unreadable.
void DropFileAccessOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        caps[cap / 32].effective &= ~(1u << (cap % 32));
        caps[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    ASSERT_EQ(syscall(SYS_capset, &header, caps), 0) << std::strerror(errno);
}

class DevicesUmockdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        testbed_ = umockdev_testbed_new();
        DropFileAccessOverride();
    }
    void TearDown() override {
        for (auto& [n, node] : nodes_) {
            g_clear_object(&node->handler);
        }
        g_clear_object(&testbed_);
    }

    Node& Add(int number, uint16_t vendor, const char* descriptor_hex, uint32_t serial = 0) {
        auto node = std::make_unique<Node>();
        node->vendor = vendor;
        node->descriptor = testing::HexBytes(descriptor_hex);
        if (serial != 0) {
            LoggerModelConfig config;
            config.model = 11;
            config.serial = serial;
            config.firmware_version = 136;
            config.firmware_build = 4;
            node->logger = std::make_shared<SimulatedLogger>(std::make_shared<LoggerModel>(config));
        }
        testing::AddHidrawDevice(testbed_, number, vendor, descriptor_hex);
        node->handler = testing::AttachHidrawHandler(testbed_, number, G_CALLBACK(OnIoctl),
                                                     G_CALLBACK(OnWrite), node.get(), node->fd);
        Node& ref = *node;
        nodes_[number] = std::move(node);
        return ref;
    }
    // The node's file in the testbed, where its mode is kept.
    std::string NodeFile(int number) const {
        return std::string(umockdev_testbed_get_root_dir(testbed_)) + "/dev/hidraw" +
               std::to_string(number);
    }

    UMockdevTestbed* testbed_ = nullptr;
    std::map<int, std::unique_ptr<Node>> nodes_;
};

int ProgramAccess(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

TEST_F(DevicesUmockdevTest, ReadableAndUnreadableLoggerNodes) {
    Add(0, 0x046D, kMouseDescriptor);
    Add(1, 0x19BA, kLoggerDescriptor, 7001);
    Add(2, 0x19BA, kLoggerDescriptor, 7002);
    ASSERT_EQ(::chmod(NodeFile(2).c_str(), 0), 0) << std::strerror(errno);

    HidrawPlatform platform;
    std::ostringstream out;
    EXPECT_EQ(ListLoggerNodes(platform, ProgramAccess, true, out), 1);
    std::string text = out.str();
    SCOPED_TRACE(text);
    // The mouse is not listed.
    EXPECT_EQ(text.find("/dev/hidraw0"), std::string::npos);
    size_t first = text.find("/dev/hidraw1  (USB 19ba:0001)\n");
    size_t second = text.find("/dev/hidraw2  (USB 19ba:0001)\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    std::string readable = text.substr(first, second - first);
    std::string unreadable = text.substr(second);
    EXPECT_NE(readable.find("reports: input 65 bytes, output 65 bytes"), std::string::npos);
    EXPECT_NE(readable.find("access: this user may open it"), std::string::npos);
    EXPECT_NE(readable.find("logger: KLV21, serial 7001, firmware 1.36.4"), std::string::npos);
    EXPECT_NE(unreadable.find("reports: input 65 bytes, output 65 bytes"), std::string::npos);
    EXPECT_NE(unreadable.find("may not open it (Permission denied)"), std::string::npos);
    EXPECT_NE(unreadable.find("60-morvane-loggers.rules"), std::string::npos);
    EXPECT_NE(unreadable.find("sudo udevadm control --reload && sudo udevadm trigger"),
              std::string::npos);
    EXPECT_EQ(unreadable.find("serial 7002"), std::string::npos);  // never opened

    // Once the rule is in place, both open.
    ASSERT_EQ(::chmod(NodeFile(2).c_str(), 0666), 0);
    std::ostringstream again;
    EXPECT_EQ(ListLoggerNodes(platform, ProgramAccess, true, again), 0);
    EXPECT_NE(again.str().find("serial 7002"), std::string::npos) << again.str();
}

TEST_F(DevicesUmockdevTest, NoLoggerNode) {
    Add(0, 0x046D, kMouseDescriptor);
    HidrawPlatform platform;
    std::ostringstream out;
    EXPECT_EQ(ListLoggerNodes(platform, ProgramAccess, true, out), 1);
    EXPECT_NE(out.str().find("No HID device of the loggers' vendor"), std::string::npos);
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    if (!morvane::testing::UnderUmockdev()) {
        std::fprintf(stderr, "skipped: not running under umockdev-wrapper\n");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
