#pragma once
// The page and its pictures, compiled into the program. Addressed by the path
// of their res:// URL: "/HTML/103" is the page, "/JPEG/141" a picture.
#include <cstddef>
#include <string_view>

namespace morvane {

struct PageResource {
    const unsigned char* data;
    size_t size;
    const char* mime_type;
};

// nullptr for a path that names no resource.
const PageResource* FindPageResource(std::string_view path);

// The page itself (UTF-8 XHTML).
std::string_view PageHtml();

constexpr char kPageUrl[] = "res://morvane.exe/HTML/103";
constexpr char kPagePath[] = "/HTML/103";
constexpr char kIconPath[] = "/ICON/128";

}  // namespace morvane
