#include "app/common/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace morvane {

void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free descriptor: this one, as the lower ones
        // are open by now.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

int FinishStandardOutput(int status, std::ostream& out, std::FILE* c_out, std::ostream& err) {
    // The reason is known when the last write fails here (a short output
    // waits in the buffer until now); an earlier one has lost it.
    errno = 0;
    out.flush();
    int reason = errno;
    bool flushed = std::fflush(c_out) == 0;
    if (reason == 0) {
        reason = errno;
    }
    if (flushed && !out.fail() && std::ferror(c_out) == 0) {
        return status;
    }
    std::string because = reason != 0 ? std::string(": ") + std::strerror(reason) : "";
    err << "morvane: standard output could not be written" << because
        << "; the output is incomplete\n";
    err.flush();
    return status != 0 ? status : 1;
}

}  // namespace morvane
