#pragma once
// The program's version as the window title and About show it.
#include <string>

namespace morvane {

// Product version major.minor.a.b as text: "V1.4" plus ".a.b", ".a" or ".0.b"
// (1.4.2.0 gives "V1.4.2", 1.4.0.3 gives "V1.4.0.3", 1.4.0.0 gives "V1.4").
std::string MakeVersionText(int major, int minor, int a, int b);
// The version compiled into the program.
std::string MakeVersionText();
// The main window's title: "morvane " and the version text.
std::string MakeWindowTitle();

}  // namespace morvane
