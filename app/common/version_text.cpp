#include "app/common/version_text.h"

#include <cstdio>

#include "version.h"

namespace morvane {

std::string MakeVersionText(int major, int minor, int a, int b) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "V%d.%d", major, minor);
    if (a != 0 && b != 0) {
        std::snprintf(text + n, sizeof text - n, ".%d.%d", a, b);
    } else if (a != 0) {
        std::snprintf(text + n, sizeof text - n, ".%d", a);
    } else if (b != 0) {
        std::snprintf(text + n, sizeof text - n, ".%d.%d", 0, b);
    }
    return text;
}

std::string MakeVersionText() {
    return MakeVersionText(MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR, MORVANE_VERSION_A,
                           MORVANE_VERSION_B);
}

std::string MakeWindowTitle() {
    return "morvane " + MakeVersionText();
}

}  // namespace morvane
