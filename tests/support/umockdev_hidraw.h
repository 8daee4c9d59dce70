#pragma once
// hidraw nodes emulated by umockdev for the tests that run the real hidraw
// platform: the sysfs records of a USB HID device and its node, the answers
// to the ioctls the platform asks, and the handler attached to the node.
#include <linux/hidraw.h>
#include <umockdev.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testing {

// Whether the test runs under umockdev's preload library (umockdev-wrapper);
// without it the test program exits 77, skipped. The mock environment can
// only be asked for once a testbed exists.
inline bool UnderUmockdev() {
    UMockdevTestbed* probe = umockdev_testbed_new();
    bool mocked = umockdev_in_mock_environment();
    g_object_unref(probe);
    return mocked;
}

// Hexadecimal digits written with spaces for reading, without them.
inline std::string HexDigits(std::string_view hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    return digits;
}

// Hexadecimal digits (spaces ignored) as bytes.
inline std::vector<uint8_t> HexBytes(std::string_view hex) {
    std::string digits = HexDigits(hex);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Adds /dev/hidraw<number> behind a USB HID device of `vendor` (product 1)
// with the report descriptor `descriptor_hex`, and returns the node's sysfs
// path (without "/sys").
inline std::string AddHidrawDevice(UMockdevTestbed* testbed, int number, uint16_t vendor,
                                   std::string_view descriptor_hex) {
    std::string hex = HexDigits(descriptor_hex);
    char vid[8], hid_dir[64], text[2048];
    std::snprintf(vid, sizeof vid, "%04X", vendor);
    std::snprintf(hid_dir, sizeof hid_dir, "0003:%s:0001.%04X", vid, number + 1);
    std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number + 1);
    std::snprintf(text, sizeof text,
                  "P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=%s\n"
                  "A: idProduct=0001\n\n"
                  "P: %s/1-%d:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                  "A: bInterfaceClass=03\n\n"
                  "P: %s/1-%d:1.0/%s\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000%s:00000001\n"
                  "E: HID_NAME=Emulated %s\nE: HID_UNIQ=\nH: report_descriptor=%s\n\n"
                  "P: %s/1-%d:1.0/%s/hidraw/hidraw%d\nN: hidraw%d\n"
                  "E: DEVNAME=/dev/hidraw%d\nE: SUBSYSTEM=hidraw\nA: dev=240:%d\n"
                  "L: device=../../../%s\n",
                  usb.c_str(), vid, usb.c_str(), number + 1, usb.c_str(), number + 1, hid_dir, vid,
                  vid, hex.c_str(), usb.c_str(), number + 1, hid_dir, number, number, number,
                  number, hid_dir);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, text, &error)) {
        std::fprintf(stderr, "umockdev: %s\n", error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    return usb + "/1-" + std::to_string(number + 1) + ":1.0/" + hid_dir + "/hidraw/hidraw" +
           std::to_string(number);
}

// Attaches a handler to /dev/hidraw<number>: ioctls go to `on_ioctl`, writes
// to `on_write`, both with `data`. `fd` is where the test writes the node's
// input reports. The caller releases the handler with g_clear_object.
inline UMockdevIoctlBase* AttachHidrawHandler(UMockdevTestbed* testbed, int number,
                                              GCallback on_ioctl, GCallback on_write, gpointer data,
                                              int& fd) {
    std::string path = "/dev/hidraw" + std::to_string(number);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", on_ioctl, data);
    g_signal_connect(handler, "handle-write", on_write, data);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, path.c_str(), handler, &error)) {
        std::fprintf(stderr, "umockdev: %s\n", error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    fd = umockdev_testbed_get_dev_fd(testbed, path.c_str());
    return handler;
}

// Answers the ioctls the hidraw platform asks (descriptor size, descriptor,
// bus and ids) for a device of `vendor`; any other gets ENOTTY.
inline void AnswerHidrawIoctl(UMockdevIoctlClient* client, uint16_t vendor,
                              const std::vector<uint8_t>& descriptor) {
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto answer = [&](const void* value, size_t size) {
        GError* error = nullptr;
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (out == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        std::memcpy(out->data, value, size);
        umockdev_ioctl_client_complete(client, 0, 0);
    };
    if (request == HIDIOCGRDESCSIZE) {
        int size = static_cast<int>(descriptor.size());
        answer(&size, sizeof size);
    } else if (request == HIDIOCGRDESC) {
        hidraw_report_descriptor d{};
        d.size = static_cast<uint32_t>(descriptor.size());
        std::memcpy(d.value, descriptor.data(), descriptor.size());
        answer(&d, sizeof d);
    } else if (request == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = 3;
        info.vendor = static_cast<int16_t>(vendor);
        info.product = 1;
        answer(&info, sizeof info);
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
}

}  // namespace morvane::testing
