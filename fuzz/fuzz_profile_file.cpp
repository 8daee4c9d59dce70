// config.xml as the operator may leave it: any bytes. Reads the profiles,
// builds every summary fragment and runs the checks the programming sequence
// makes before it writes, as the program does after loading the file.
#include <cstdlib>
#include <ctime>

#include "fuzz/fuzz_support.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "programming/profile_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Timed start modes are moved forward against local time: keep it fixed.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morvane;
    const std::string& path = fuzz::WriteScratchFile("-config.xml", data, size);
    // 2024-03-31 00:30 UTC, an hour before the clocks go forward in Berlin.
    constexpr std::time_t kNow = 1711845000;
    ProfileList profiles = LoadProfiles(path, kNow);
    for (const auto& profile : profiles) {
        std::string summary = BuildProfileSummary(*profile);
        (void)summary;
        if (FindProfileByName(profiles, profile->name.bytes) == nullptr) {
            std::abort();  // a profile must be found by its own name
        }
        (void)profile->GetLoggerFileNameTemplate();
        for (int i = 0; i < profile->GetChannelCount(); ++i) {
            (void)profile->GetChannelKind(i);
        }
        std::vector<int32_t> faults = FindProfileFaults(*profile);
        int32_t first = CheckProfile(*profile, 1364);
        (void)faults;
        (void)first;
    }
    return 0;
}
