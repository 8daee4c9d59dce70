// How long the firmware check holds up the programming of one logger when the
// firmware server cannot be reached (a refused connection, a server that
// accepts the connection but never answers, one that stalls, a handshake
// that goes unanswered) or answers badly (an endless body, one byte a second,
// a steady trickle just above the slow-rate bound). Prints one line per case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"
#include "update/firmware_check.h"

using namespace morvane;

namespace {

// One check against base_url with the program's own bounds; the seconds it
// held the watch thread. A check that ends otherwise than expected says so.
double SecondsForCheck(const std::string& base_url,
                       FirmwareCheckEnd expected = FirmwareCheckEnd::kIndexFailed) {
    testing::TempFolder packages, temp;
    UpdateSettings settings;
    settings.firmware_base_url = base_url;
    settings.firmware_package_folder = packages.Path();
    FirmwareUpdateState state;
    testing::ScriptedDialogs dialogs;
    dialogs.default_answer = kDialogNo;
    test::RecordingWindowFactory windows;
    PosixProcessRunner runner;
    test::RecordingMainWindow main_window;
    FirmwareCheckServices services{
        settings,   state, dialogs, windows, runner, main_window, SystemClock::Instance(),
        temp.Path()};
    auto start = std::chrono::steady_clock::now();
    FirmwareCheckEnd end = CheckFirmwareUpdate(1261, kLoggerTypeKlv20, services);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (end != expected) {
        std::printf("unexpected end: %s\n", FirmwareCheckEndName(end));
    }
    return seconds;
}

long PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int ListenWithoutAccepting(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// Connects without waiting until a connection no longer completes.
std::vector<int> FillListenQueue(int port) {
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fds.push_back(fd);
        pollfd p = {fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) {
            break;  // this one hangs: the queue is full
        }
    }
    return fds;
}

}  // namespace

int main() {
    std::printf("connect time-out %ld ms, stall time-out %ld s\n", kConnectTimeoutMs,
                kStallTimeoutSeconds);
    {
        test::RefusingPort refusing;
        std::string url = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/Firmware/";
        std::printf("connection refused:          %7.3f s per check\n", SecondsForCheck(url));
    }
    {
        test::TestHttpServer silent;
        test::HttpAnswer never;
        never.never_answer = true;
        silent.Set("FwUpdater.ini", never);
        std::printf("accepts, never answers:      %7.3f s per check\n",
                    SecondsForCheck(silent.BaseUrl()));
    }
    {
        test::TestHttpServer stalling;
        test::HttpAnswer stall;
        stall.body = "[KLV 20]\nCurrentPackage1=KLV20FW_1.27.pkg\n";
        stall.cut_after = 10;  // sends a few bytes of the index, then nothing
        stall.hold_after_cut = true;
        stalling.Set("FwUpdater.ini", stall);
        std::printf("stalls after 10 bytes:       %7.3f s per check\n",
                    SecondsForCheck(stalling.BaseUrl()));
    }
    {
        // A listening socket that never accepts, its queue filled: the
        // connection's handshake goes unanswered, as behind a firewall that
        // drops packets.
        int port = 0;
        int fd = ListenWithoutAccepting(&port);
        std::vector<int> fillers = FillListenQueue(port);
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Firmware/";
        std::printf("handshake unanswered:        %7.3f s per check\n", SecondsForCheck(url));
        for (int filler : fillers) {
            ::close(filler);
        }
        ::close(fd);
    }
    // Servers that answer, badly, through tests/update/hostile_server.py. The
    // bounds in force: the index at most 64 KiB, a package at most
    // MaxDownloadMiB (64), slower than 100 bytes/s over 10 s ends a transfer,
    // and the whole-file deadline is 15 s plus the expected size at 16 KiB/s.
    std::printf(
        "index cap %llu KiB, package cap %u MiB, slow below %u bytes/s over %u s, "
        "deadline %u s + size at %u bytes/s (index: %.0f s)\n",
        static_cast<unsigned long long>(kIndexMaxBytes / 1024), kDefaultMaxDownloadMiB,
        kSlowBytesPerSecond, kSlowWindowSeconds, kDeadlineBaseSeconds, kDeadlineFloorBytesPerSecond,
        DeadlineMs(DownloadRules{}, kIndexMaxBytes) / 1000.0);
    testing::TempFolder site, work;
    const std::string index = "[KLV 20]\nCurrentPackage1=KLV20FW_1.27.pkg\n";
    test::WriteText(site.File("FwUpdater.ini"), index);
    test::WriteText(site.File("KLV20FW_1.27.pkg"), std::string(20000, 'P'));
    test::HostileServer hostile(site.Path(), work.File("rules.json"));
    if (!hostile.Started()) {
        std::printf("hostile server did not start (python3?)\n");
        return 1;
    }
    struct Case {
        const char* what;
        const char* rules;
        FirmwareCheckEnd end;
    } cases[] = {
        {"index, endless body:       ", R"({"FwUpdater.ini": {"mode": "endless"}})",
         FirmwareCheckEnd::kIndexFailed},
        {"index, one byte a second:  ", R"({"FwUpdater.ini": {"mode": "dribble"}})",
         FirmwareCheckEnd::kIndexFailed},
        {"index, 150 bytes/s endless:",
         R"({"FwUpdater.ini": {"mode": "trickle", "bytes": 15,)"
         R"( "interval": 0.1}})",
         FirmwareCheckEnd::kIndexFailed},
        {"package, endless body:     ", R"({"KLV20FW_1.27.pkg": {"mode": "endless"}})",
         FirmwareCheckEnd::kPackageFailed},
        {"package, one byte a second:", R"({"KLV20FW_1.27.pkg": {"mode": "dribble"}})",
         FirmwareCheckEnd::kPackageFailed},
        {"package, 20000 announced, 150 bytes/s:",
         R"({"KLV20FW_1.27.pkg": {"mode": "trickle", "bytes": 15, "interval": 0.1,)"
         R"( "length": 20000}})",
         FirmwareCheckEnd::kPackageFailed},
    };
    for (const auto& c : cases) {
        test::WriteText(work.File("rules.json"), c.rules);
        double seconds = SecondsForCheck(hostile.BaseUrl(), c.end);
        std::printf("%-28s %7.3f s per check (peak memory %ld MiB)\n", c.what, seconds,
                    PeakRssMiB());
    }
    return 0;
}
