// The Linux hidraw platform against hidraw devices emulated by umockdev:
// sysfs listing and descriptors, the HIDIOC* ioctls, report writes (taken
// by the test as the kernel would take them) and input reports written by
// the test. Runs under umockdev-wrapper; without it the program exits 77
// (skipped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "link/gimp.h"
#include "link/hid_layer.h"
#include "link/hidraw_platform.h"
#include "tests/support/umockdev_hidraw.h"

namespace morvane {
namespace {

// Vendor page, 64 bytes in and out, no report IDs.
const char kLoggerDescriptor[] = "0600FF0901A10109011500 26FF00750895408102 0901954091 02C0";
// A boot mouse.
const char kMouseDescriptor[] =
    "05010902A1010901A1000509190129031500250195037501810295017505810105010930"
    "09311581257F750895028106C0C0";
// Report ID 1: 31-byte input and output.
const char kNumberedDescriptor[] = "0600FF0901A1018501750895 1F09018102 09019102C0";

// One emulated hidraw device: the handler takes ioctls and writes.
struct EmulatedDevice {
    int number = 0;
    uint16_t vendor = 0;
    std::vector<uint8_t> descriptor;
    UMockdevIoctlBase* handler = nullptr;
    int fd = -1;  // the test's side: input reports are written here

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> writes;  // as written, report ID first
    bool unplugged = false;
    // Called (under the mutex) with each write's report content.
    std::function<void(EmulatedDevice&, const std::vector<uint8_t>&)> on_report;

    // One input report as hidraw delivers it for unnumbered reports: the
    // 64 data bytes only.
    void SendInput(const std::vector<uint8_t>& content) {
        std::vector<uint8_t> report(64, 0);
        std::copy_n(content.begin(), std::min<size_t>(64, content.size()), report.begin());
        ASSERT_EQ(::write(fd, report.data(), report.size()), 64);
    }
    // A packet cut into input reports.
    void SendPacket(const std::vector<uint8_t>& packet, size_t max_reports = SIZE_MAX) {
        for (size_t off = 0, n = 0; off < packet.size() && n < max_reports; off += 64, ++n) {
            SendInput(std::vector<uint8_t>(packet.begin() + off,
                                           packet.begin() + std::min(packet.size(), off + 64)));
        }
    }
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* dev = static_cast<EmulatedDevice*>(data);
    testing::AnswerHidrawIoctl(client, dev->vendor, dev->descriptor);
    return TRUE;
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* dev = static_cast<EmulatedDevice*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::vector<uint8_t> bytes(arg->data, arg->data + arg->data_len);
    std::lock_guard<std::mutex> lock(dev->mutex);
    if (dev->unplugged) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    dev->writes.push_back(bytes);
    // The kernel takes byte 0 as the report number; these devices have
    // none, so it must be 0 and is not part of the report.
    if (!bytes.empty() && bytes[0] == 0 && dev->on_report) {
        dev->on_report(*dev, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
    }
    dev->changed.notify_all();
    umockdev_ioctl_client_complete(client, static_cast<glong>(bytes.size()), 0);
    return TRUE;
}

class HidrawUmockdevTest : public ::testing::Test {
protected:
    void SetUp() override { testbed_ = umockdev_testbed_new(); }
    void TearDown() override {
        for (auto& [n, dev] : devices_) {
            g_clear_object(&dev->handler);
        }
        g_clear_object(&testbed_);
    }

    EmulatedDevice& Add(int number, uint16_t vendor, const char* descriptor_hex) {
        auto dev = std::make_unique<EmulatedDevice>();
        dev->number = number;
        dev->vendor = vendor;
        dev->descriptor = testing::HexBytes(descriptor_hex);
        syspaths_[number] = testing::AddHidrawDevice(testbed_, number, vendor, descriptor_hex);
        dev->handler = testing::AttachHidrawHandler(testbed_, number, G_CALLBACK(OnIoctl),
                                                    G_CALLBACK(OnWrite), dev.get(), dev->fd);
        EmulatedDevice& ref = *dev;
        devices_[number] = std::move(dev);
        return ref;
    }

    // Removes the device and cuts its node off as an unplug does.
    void Unplug(EmulatedDevice& dev) {
        {
            std::lock_guard<std::mutex> lock(dev.mutex);
            dev.unplugged = true;
        }
        umockdev_testbed_remove_device(testbed_, ("/sys" + syspaths_[dev.number]).c_str());
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, dev.fd);
        ::close(null_fd);
    }

    // A logger that answers every command with done and, for GetDeviceInfo
    // (0x0C89), a data packet of `body_size` bytes, cut off after
    // `body_reports` reports when given.
    static void AnswerLikeALogger(EmulatedDevice& dev, size_t body_size,
                                  size_t body_reports = SIZE_MAX,
                                  std::function<void()> after = nullptr) {
        dev.on_report = [=](EmulatedDevice& d, const std::vector<uint8_t>& content) {
            if (content[0] != 0x00) {
                return;
            }
            uint16_t code = static_cast<uint16_t>(content[11] | content[12] << 8);
            ByteWriter ack;
            ack.U8(0x40).U8(content[1]).Bytes(&content[2], 9).U8(0x00);
            d.SendPacket(ack.Bytes());
            if (code == 0x0C89) {
                ByteWriter data;
                data.U8(0x80)
                    .U8(content[1])
                    .Bytes(&content[2], 9)
                    .U32(static_cast<uint32_t>(body_size));
                for (size_t i = 0; i < body_size; ++i) {
                    data.U8(static_cast<uint8_t>(i * 3));
                }
                d.SendPacket(data.Bytes(), body_reports);
                if (after) {
                    after();
                }
            }
        };
    }

    UMockdevTestbed* testbed_ = nullptr;
    std::map<int, std::unique_ptr<EmulatedDevice>> devices_;
    std::map<int, std::string> syspaths_;
    HidrawPlatform platform_;
};

TEST_F(HidrawUmockdevTest, EnumeratesTheVendorsLoggersInNodeOrder) {
    Add(0, 0x046D, kMouseDescriptor);
    Add(2, 0x19BA, kLoggerDescriptor);
    CHidLayer link(platform_);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(link.DeviceTable()[0].device_path, "/dev/hidraw2");
    EXPECT_EQ(link.DeviceTable()[0].caps.input_report_length, 65u);
    EXPECT_EQ(link.DeviceTable()[0].caps.output_report_length, 65u);
    EXPECT_EQ(link.DeviceTable()[0].caps.vendor_id, 0x19BA);

    // hidraw10 comes after hidraw2, although it sorts before it as text.
    Add(10, 0x19BA, kNumberedDescriptor);
    records.clear();
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], DeviceRecord::ForIndex(1));
    EXPECT_EQ(link.DeviceTable()[1].device_path, "/dev/hidraw10");
    EXPECT_EQ(link.DeviceTable()[1].caps.input_report_length, 32u);

    std::vector<std::string> paths;
    ASSERT_EQ(platform_.ListDevices(paths), kOk);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw2", "/dev/hidraw10"}));

    // Where each is plugged in: the USB port path from sysfs, in port order.
    std::string port2 = platform_.PortPath("/dev/hidraw2");
    std::string port10 = platform_.PortPath("/dev/hidraw10");
    EXPECT_NE(port2.find("/usb1/1-3/"), std::string::npos) << port2;
    EXPECT_NE(port10.find("/usb1/1-11/"), std::string::npos) << port10;
    EXPECT_TRUE(PortPathBefore(port2, port10));
    EXPECT_EQ(platform_.PortPath("/dev/hidraw7"), "") << "not plugged in";
}

TEST_F(HidrawUmockdevTest, CommandGoesOutAsReportsAndAnswersComeBack) {
    EmulatedDevice& dev = Add(0, 0x19BA, kLoggerDescriptor);
    AnswerLikeALogger(dev, 30);
    CHidLayer link(platform_);
    CGimp gimp;
    gimp.AttachLink(&link);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(gimp.Connect(), kOk);
    ASSERT_EQ(gimp.Open(records[0]), kOk);

    ASSERT_EQ(gimp.SendCommand(0x0C89, nullptr, 0), kOk);
    Packet p;
    ASSERT_EQ(gimp.ReceivePacket(p), kOk);
    ASSERT_EQ(p.kind, kDataPacket);
    ASSERT_EQ(p.body.size(), 30u);
    EXPECT_EQ(p.body[29], static_cast<uint8_t>(29 * 3));

    // A 60-byte payload: two whole reports, report ID 0 first.
    std::vector<uint8_t> payload(60, 0x5A);
    ASSERT_EQ(gimp.SendCommand(0x0D10, payload), kOk);
    std::lock_guard<std::mutex> lock(dev.mutex);
    ASSERT_EQ(dev.writes.size(), 3u);
    const std::vector<uint8_t> first_command = {0x00, 0x00, 0x03, 0, 0,    0,    0,   0,
                                                0,    0,    0,    0, 0x89, 0x0C, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(dev.writes[0].begin(), dev.writes[0].begin() + 15),
              first_command);
    for (const auto& w : dev.writes) {
        EXPECT_EQ(w.size(), 65u);
        EXPECT_EQ(w[0], 0);
    }
    EXPECT_EQ(dev.writes[2][1], 0x5A);   // stream byte 64
    EXPECT_EQ(dev.writes[2][10], 0x5A);  // stream byte 73, the last
    EXPECT_EQ(dev.writes[2][11], 0x00);  // padding
}

TEST_F(HidrawUmockdevTest, LongBodyArrivesThroughTheQueue) {
    EmulatedDevice& dev = Add(0, 0x19BA, kLoggerDescriptor);
    AnswerLikeALogger(dev, 2000);  // 32 reports, within hidraw's queue of 64
    CHidLayer link(platform_);
    CGimp gimp;
    gimp.AttachLink(&link);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(gimp.Connect(), kOk);
    ASSERT_EQ(gimp.Open(records[0]), kOk);
    std::vector<uint32_t> counts;
    link.SetProgressCallback([&](uint32_t got, uint32_t) {
        counts.push_back(got);
        return true;
    });
    ASSERT_EQ(gimp.SendCommand(0x0C89, nullptr, 0), kOk);
    Packet p;
    ASSERT_EQ(gimp.ReceivePacket(p), kOk);
    ASSERT_EQ(p.body.size(), 2000u);
    for (size_t i = 0; i < p.body.size(); ++i) {
        ASSERT_EQ(p.body[i], static_cast<uint8_t>(i * 3)) << i;
    }
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 2000u);
}

TEST_F(HidrawUmockdevTest, ReadTimesOutWithoutAnswer) {
    Add(0, 0x19BA, kLoggerDescriptor);
    CHidLayer link(platform_);
    CGimp gimp;
    gimp.AttachLink(&link);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(gimp.Connect(), kOk);
    ASSERT_EQ(gimp.Open(records[0]), kOk);
    link.SetReceiveTimeout(200);
    auto start = std::chrono::steady_clock::now();
    Packet p;
    EXPECT_EQ(link.ReadPacket(p), kErrReadFailed);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(HidrawUmockdevTest, UnplugInTheMiddleOfABody) {
    EmulatedDevice& dev = Add(0, 0x19BA, kLoggerDescriptor);
    CHidLayer link(platform_);
    CGimp gimp;
    gimp.AttachLink(&link);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(gimp.Connect(), kOk);
    ASSERT_EQ(gimp.Open(records[0]), kOk);
    link.SetReceiveTimeout(300);
    AnswerLikeALogger(dev, 2000);  // 32 reports of body
    ASSERT_EQ(gimp.SendCommand(0x0C89, nullptr, 0), kOk);
    // The logger goes away once the first part of the body has arrived.
    std::vector<uint32_t> counts;
    std::chrono::steady_clock::time_point unplugged;
    link.SetProgressCallback([&](uint32_t got, uint32_t) {
        if (counts.empty()) {
            Unplug(dev);
            unplugged = std::chrono::steady_clock::now();
        }
        counts.push_back(got);
        return true;
    });
    Packet p;
    EXPECT_EQ(gimp.ReceivePacket(p), kErrReadFailed);
    // The gone device is noticed at once, not by the read time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::milliseconds(250));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_LT(counts[0], 2000u);
    EXPECT_TRUE(p.body.empty());
    EXPECT_NE(gimp.SendCommand(0x0C84, nullptr, 0), kOk);
    std::vector<DeviceRecord> after;
    ASSERT_EQ(link.EnumerateDevices(after), kOk);
    EXPECT_TRUE(after.empty());
}

TEST_F(HidrawUmockdevTest, OpenRefusesANodeNowHeldByAnotherVendor) {
    Add(0, 0x19BA, kLoggerDescriptor);
    CHidLayer link(platform_);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 1u);
    devices_[0]->vendor = 0x046D;  // what HIDIOCGRAWINFO now reports
    EXPECT_EQ(link.Open(records[0]), kErrDeviceChanged);
    EXPECT_FALSE(link.IsOpen());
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
