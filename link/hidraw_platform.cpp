#include "link/hidraw_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/report_descriptor.h"

namespace morvane {
namespace {

constexpr char kPrefix[] = "hidraw";
constexpr int kWriteWaitMs = 1000;

ResultCode Errno() {
    return SystemErrorCode(errno);
}

// "hidraw12" -> 12; -1 for anything else.
int NodeNumber(const std::string& name) {
    // sizeof counts the terminating zero, hence the minus 1. The bare prefix is refused, and at
    // most six digits may follow, so the largest result is 999999 and n cannot overflow.
    const size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0 || name.size() == prefix ||
        name.size() > prefix + 6) {
        return -1;
    }
    int n = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return -1;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads to end of file instead of trusting a file size, which sysfs does not report exactly.
// Binary mode matters because the report descriptor is raw bytes, zeros included.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// HID_ID=0003:000019BA:0000C001 -> vendor 0x19BA, product 0xC001.
bool ParseHidId(const std::string& uevent, HidDeviceCaps& caps) {
    size_t pos = 0;
    while (pos < uevent.size()) {
        size_t end = uevent.find('\n', pos);
        // The last line may lack a newline; substr then gets npos as its length and takes the
        // rest.
        std::string line = uevent.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? uevent.size() : end + 1;
        unsigned bus = 0, vendor = 0, product = 0;
        // The kernel writes this line: three hexadecimal fields of at most 8 digits.
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor,  // NOLINT(cert-err34-c)
                        &product) == 3) {
            caps.vendor_id = static_cast<uint16_t>(vendor);
            caps.product_id = static_cast<uint16_t>(product);
            return true;
        }
    }
    return false;
}

// Rounds down to whole milliseconds and never goes negative, since poll would take a negative
// time-out as "wait forever".
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class HidrawDevice final : public IHidDevice {
public:
    HidrawDevice(int fd, bool numbered) : fd_(fd), numbered_(numbered) {}
    ~HidrawDevice() override { ::close(fd_); }

    ResultCode WriteReport(const uint8_t* report, size_t length) override {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
        for (;;) {
            ssize_t n = ::write(fd_, report, length);
            if (n == static_cast<ssize_t>(length)) {
                return kOk;
            }
            if (n >= 0) {
                return SystemErrorCode(EIO);  // hidraw writes whole reports or nothing
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return Errno();
            }
            pollfd p{fd_, POLLOUT, 0};
            int wait = RemainingMs(deadline);
            if (wait == 0 || ::poll(&p, 1, wait) == 0) {
                return SystemErrorCode(ETIMEDOUT);
            }
        }
    }

    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                           uint32_t timeout_ms, size_t& received) override {
        received = 0;
        if (report_length < 2 || max_bytes < report_length) {
            return SystemErrorCode(EINVAL);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            int rc = ::poll(&p, 1, RemainingMs(deadline));
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            if (rc < 0) {
                return Errno();
            }
            if (rc == 0) {
                return SystemErrorCode(ETIMEDOUT);
            }
            if ((p.revents & POLLIN) == 0) {
                return SystemErrorCode(ENODEV);  // POLLERR/POLLHUP: the device is gone
            }
            ResultCode r = ReadOne(buffer, report_length);
            if (r == EAGAIN) {
                continue;  // woken without a report after all
            }
            if (r != kOk) {
                return r;
            }
            break;
        }
        received = report_length;
        // Then whatever is queued already, without waiting.
        while (received + report_length <= max_bytes &&
               ReadOne(buffer + received, report_length) == kOk) {
            received += report_length;
        }
        return kOk;
    }

    // Each read removes one report. The loop ends on EAGAIN once the queue is empty, so a blocking
    // descriptor would hang here.
    void FlushInput() override {
        uint8_t scratch[4096];
        for (;;) {
            ssize_t n = ::read(fd_, scratch, sizeof scratch);
            if (n > 0 || (n < 0 && errno == EINTR)) {
                continue;
            }
            return;
        }
    }

    void SetInputBuffers(uint32_t) override {}  // hidraw keeps a fixed queue
    uint32_t InputQueueDepth() const override { return kHidrawQueueDepth; }

private:
    // One report into `out`, report-ID byte first, zero-padded to `length`.
    ResultCode ReadOne(uint8_t* out, size_t length) {
        uint8_t* dest = out;
        size_t want = length;
        if (!numbered_) {
            out[0] = 0;  // hidraw leaves the ID out for unnumbered reports
            dest = out + 1;
            want = length - 1;
        }
        ssize_t n;
        do {
            n = ::read(fd_, dest, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return errno == EAGAIN ? SystemErrorCode(EAGAIN) : Errno();
        }
        if (n == 0) {
            return SystemErrorCode(ENODEV);  // end of file: unplugged
        }
        std::memset(dest + n, 0, want - static_cast<size_t>(n));
        return kOk;
    }

    int fd_;
    bool numbered_;
};

}  // namespace

ResultCode HidrawPlatform::ListDevices(std::vector<std::string>& paths) {
    paths.clear();
    DIR* dir = ::opendir((sys_root_ + "/class/hidraw").c_str());
    if (dir == nullptr) {
        // No hidraw class at all: no HID devices.
        return errno == ENOENT ? kOk : Errno();
    }
    std::vector<int> numbers;
    while (dirent* e = ::readdir(dir)) {
        int n = NodeNumber(e->d_name);
        if (n >= 0) {
            numbers.push_back(n);
        }
    }
    ::closedir(dir);
    // readdir gives no useful order, and sorting numbers rather than names puts hidraw2 before
    // hidraw10.
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        paths.push_back(dev_root_ + "/" + kPrefix + std::to_string(n));
    }
    return kOk;
}

// With the default roots, /dev/hidraw3 becomes /sys/class/hidraw/hidraw3/device. Only the last
// path component counts, so dev_root_ plays no part.
std::string HidrawPlatform::SysDir(const std::string& path) const {
    return sys_root_ + "/class/hidraw/" + BaseName(path) + "/device";
}

std::string HidrawPlatform::PortPath(const std::string& path) {
    if (NodeNumber(BaseName(path)) < 0) {
        return {};
    }
    std::error_code error;
    // The error_code overload keeps a node that has vanished from throwing; the caller gets an
    // empty string instead.
    std::filesystem::path real = std::filesystem::canonical(SysDir(path), error);
    return error ? std::string() : real.string();
}

ResultCode HidrawPlatform::QueryDevice(const std::string& path, HidDeviceCaps& caps) {
    caps = HidDeviceCaps{};
    if (NodeNumber(BaseName(path)) < 0) {
        return SystemErrorCode(ENOENT);
    }
    std::string uevent;
    if (!ReadFile(SysDir(path) + "/uevent", uevent)) {
        return Errno();
    }
    if (!ParseHidId(uevent, caps)) {
        return SystemErrorCode(EINVAL);
    }
    // A descriptor that cannot be read or parsed leaves the lengths 0; the
    // link then refuses to open the device.
    std::string descriptor;
    ReportLengths lengths;
    if (ReadFile(SysDir(path) + "/report_descriptor", descriptor) &&
        ParseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor.data()),
                              descriptor.size(), lengths)) {
        caps.input_report_length = lengths.input;
        caps.output_report_length = lengths.output;
    }
    return kOk;
}

ResultCode HidrawPlatform::OpenDevice(const std::string& path, uint16_t expected_vendor,
                                      std::unique_ptr<IHidDevice>& device) {
    device.reset();
    // O_NONBLOCK is required: draining and flushing in HidrawDevice stop only when read returns
    // EAGAIN.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Errno();
    }
    // The node may have been given to another device since the listing.
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
        // The error is saved before close, which may change errno.
        ResultCode rc = Errno();
        ::close(fd);
        return rc;
    }
    // The vendor field is a signed 16-bit number. Without the cast, 0x8001 would compare as -32767
    // and never match.
    if (static_cast<uint16_t>(info.vendor) != expected_vendor) {
        ::close(fd);
        return kErrDeviceChanged;
    }
    // The descriptor tells whether reports are numbered, which decides
    // whether input reads carry the ID byte.
    int size = 0;
    hidraw_report_descriptor descriptor{};
    ResultCode rc = kOk;
    ReportLengths lengths;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        rc = Errno();
    } else if (size < 0 || size > static_cast<int>(sizeof descriptor.value)) {
        rc = EINVAL;
    } else {
        // The kernel reads size from the struct to know how many descriptor bytes to copy, so it
        // must be set before the call.
        descriptor.size = static_cast<uint32_t>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
            rc = Errno();
        } else if (!ParseReportDescriptor(descriptor.value, descriptor.size, lengths)) {
            rc = EINVAL;
        }
    }
    if (rc != kOk) {
        ::close(fd);
        return rc;
    }
    // Ownership of fd passes to the device here; every earlier error path has to close it itself.
    device = std::make_unique<HidrawDevice>(fd, lengths.numbered);
    return kOk;
}

}  // namespace morvane
