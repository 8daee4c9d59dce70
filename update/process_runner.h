#pragma once
// Starting an outside program and waiting for it to end.
#include <string>
#include <vector>

namespace morvane {

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;
    // Starts the program at path with the arguments (argv[0] is the path), in
    // the current working folder and our environment without its secrets
    // (ChildEnvironment), with only the standard
    // input, output and error of this process open, and waits for it without
    // time limit. The exit status, 128 + signal number when a signal ended
    // it, or -1 when it could not be started.
    virtual int RunAndWait(const std::string& path, const std::vector<std::string>& args) = 0;
};

// posix_spawn and waitpid.
class PosixProcessRunner final : public IProcessRunner {
public:
    int RunAndWait(const std::string& path, const std::vector<std::string>& args) override;
};

}  // namespace morvane
