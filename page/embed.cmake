# Writes OUT, a C++ source holding the files of RESOURCES as byte arrays and a
# table from their res:// paths. RESOURCES: path=file=mime;path=file=mime...
string(REPLACE "|" ";" RESOURCES "${RESOURCES}")
set(body "")
set(table "")
set(n 0)
foreach(entry ${RESOURCES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 file)
    list(GET parts 2 mime)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND body "const unsigned char kData${n}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${path}\", {kData${n}, ${size}, \"${mime}\"}},\n")
    math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from page/ by page/embed.cmake; do not edit.\n"
    "#include <cstddef>\n#include <string_view>\n#include \"page/page_resources.h\"\n"
    "namespace morvane {\nnamespace {\n${body}"
    "struct Entry { std::string_view path; PageResource resource; };\n"
    "const Entry kEntries[] = {\n${table}};\n}  // namespace\n"
    "const PageResource* FindPageResource(std::string_view path) {\n"
    "    for (const auto& entry : kEntries) {\n"
    "        if (entry.path == path) { return &entry.resource; }\n"
    "    }\n    return nullptr;\n}\n"
    "std::string_view PageHtml() {\n"
    "    const PageResource* page = FindPageResource(kPagePath);\n"
    "    return {reinterpret_cast<const char*>(page->data), page->size};\n}\n"
    "}  // namespace morvane\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
