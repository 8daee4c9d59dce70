// The command-line program: a run that opens a window becomes the window
// program (same process, arguments and environment).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/window_program.h"

namespace morvane {

namespace {

// Set by the build: the window program relative to the folder this program
// is installed in (../libexec/morvane/morvane-window).
constexpr const char* kInstalledWindowProgram = MORVANE_WINDOW_PROGRAM_FROM_BIN;
constexpr const char* kWindowProgramName = "morvane-window";

}  // namespace

std::string WindowProgramPath() {
    namespace fs = std::filesystem;
    // Our own file, not argv[0] or PATH: what is run next must be what was
    // installed beside us.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return kWindowProgramName;
    }
    fs::path folder = self.parent_path();
    fs::path installed = (folder / kInstalledWindowProgram).lexically_normal();
    if (::access(installed.c_str(), X_OK) == 0) {
        return installed;
    }
    return folder / kWindowProgramName;
}

bool HandOverWindowRun(char** argv, std::ostream& err) {
    std::string path = WindowProgramPath();
    ::execv(path.c_str(), argv);
    int error = errno;
    err << "morvane: cannot start the window program " << path << " (" << std::strerror(error)
        << "); running on the terminal\n";
    return false;
}

// The window program runs the window; this one never does.
int RunWindow(const Options& /*options*/, SingleInstance* /*instance*/,
              const WatchProc& /*watch*/) {
    return kGuiUnavailable;
}

}  // namespace morvane
