// morvane-manual-keys PAGE OUTPUT: writes the manual page PAGE to OUTPUT
// with its key-list marker replaced by the entries of the key table, so the
// page lists exactly the keys --set takes. Run by the build, not installed.
#include <fstream>
#include <iostream>
#include <sstream>

#include "profiles/profile_manual.h"

namespace {

constexpr char kMarker[] = ".\\\" @PROFILE_KEYS@";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: morvane-manual-keys PAGE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::string out;
    if (!morvane::InsertManualKeyEntries(page.str(), kMarker, out)) {
        std::cerr << argv[1] << ": no line " << kMarker << " for the key list\n";
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
