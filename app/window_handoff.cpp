// The command-line program: a run that opens a window becomes the window
// program (same process, arguments and environment).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "app/window_program.h"

namespace morvane {

namespace {

// Set by the build: the window program relative to the folder this program
// is installed in (../libexec/morvane/morvane-window).
constexpr const char* kInstalledWindowProgram = MORVANE_WINDOW_PROGRAM_FROM_BIN;
constexpr const char* kWindowProgramName = "morvane-window";

// The window program's file: installed it lies in libexec, in the build tree
// beside this program. Empty, with the reason, when our own file is unknown.
std::string WindowProgramPath(std::string& error) {
    namespace fs = std::filesystem;
    // Our own file, not argv[0], PATH or the working folder: what is run next
    // must be what was installed beside us.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "/proc/self/exe: " + ec.message();
        return {};
    }
    fs::path folder = self.parent_path();
    fs::path installed = (folder / kInstalledWindowProgram).lexically_normal();
    if (::access(installed.c_str(), X_OK) == 0) {
        return installed;
    }
    return folder / kWindowProgramName;
}

}  // namespace

bool HandOverWindowRun(char** argv, std::ostream& err) {
    std::string error;
    std::string path = WindowProgramPath(error);
    if (!path.empty()) {
        ::execv(path.c_str(), argv);
        error = path + " (" + std::strerror(errno) + ")";
    }
    err << "morvane: cannot start the window program " << error << "; running on the terminal\n";
    return false;
}

// The window program runs the window; this one never does.
int RunWindow(const Options& /*options*/, SingleInstance* /*instance*/,
              const WatchProc& /*watch*/) {
    return kGuiUnavailable;
}

}  // namespace morvane
