#include "update/settings.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/hex_digit.h"
#include "base/ini_reader.h"

#include "update/debug_line.h"

namespace morvane {

namespace {

// Every key line of the file in order; a key written twice keeps its last value.
int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* settings = static_cast<UpdateSettings*>(user);
    if (name == nullptr || value == nullptr || ::strcasecmp(section, kUpdateSection) != 0) {
        return 1;
    }
    if (::strcasecmp(name, "FirmwareBaseUrl") == 0) {
        settings->firmware_base_url = value;
    } else if (::strcasecmp(name, "FirmwarePackageFolder") == 0) {
        settings->firmware_package_folder = value;
    } else if (::strcasecmp(name, "UpdaterPublicKey") == 0) {
        settings->updater_public_key = value;
    } else if (::strcasecmp(name, "MaxDownloadMiB") == 0) {
        char* end = nullptr;
        unsigned long mib = std::strtoul(value, &end, 10);
        bool whole = end != value && *end == '\0' && value[0] != '-';
        settings->max_download_mib =
            !whole || mib == 0
                ? kDefaultMaxDownloadMiB
                : static_cast<uint32_t>(std::min<unsigned long>(mib, kMaxDownloadMiBLimit));
    }
    return 1;
}

void OnRecordsEntry(RecordsSettings& settings, const std::string& section, const std::string& name,
                    const std::string& value) {
    if (!SameIniName(section, kRecordsSection)) {
        return;
    }
    if (SameIniName(name, "Enabled")) {
        // "0", "no", "false" or "off" turn it off; anything else leaves it on.
        settings.enabled = value != "0" && !SameIniName(value, "no") &&
                           !SameIniName(value, "false") && !SameIniName(value, "off");
    } else if (SameIniName(name, "Database")) {
        settings.database = value;
    }
}

bool HasHttpScheme(const std::string& url) {
    return ::strncasecmp(url.c_str(), "http://", 7) == 0 ||
           ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

}  // namespace

UpdateSettings ReadUpdateSettings(const std::string& path) {
    UpdateSettings settings;
    std::string text;
    std::string reason;
    if (!ReadIniFile(path, text, reason)) {
        // A missing file is the usual case (no update check); anything else
        // (a folder, a device such as /dev/zero, a huge file) is said.
        if (reason != "not found") {
            std::fprintf(stderr, "morvane: %s: %s; the update settings are not read\n",
                         path.c_str(), reason.c_str());
        }
        return settings;
    }
    ForEachIniEntry(text, [&settings](const std::string& section, const std::string& key,
                                      const std::string& value) {
        OnEntry(&settings, section.c_str(), key.c_str(), value.c_str());
    });
    std::string& url = settings.firmware_base_url;
    if (!url.empty() && !HasHttpScheme(url)) {
        UpdateDebugLine("FirmwareBaseUrl is not an http or https address; the check is off");
        url.clear();
    }
    if (!url.empty() && url.back() != '/') {
        url += '/';
    }
    return settings;
}

RecordsSettings ReadRecordsSettings(const std::string& path) {
    RecordsSettings settings;
    std::string text;
    std::string reason;
    if (!ReadIniFile(path, text, reason)) {
        if (reason != "not found") {
            std::fprintf(stderr, "morvane: %s: %s; the record settings are not read\n",
                         path.c_str(), reason.c_str());
        }
        return settings;
    }
    ForEachIniEntry(text, [&settings](const std::string& section, const std::string& key,
                                      const std::string& value) {
        OnRecordsEntry(settings, section, key, value);
    });
    return settings;
}

std::optional<std::array<uint8_t, 32>> ParseUpdaterPublicKey(const std::string& hex) {
    size_t begin = hex.find_first_not_of(" \t");
    size_t end = hex.find_last_not_of(" \t");
    if (begin == std::string::npos || end + 1 - begin != 64) {
        return std::nullopt;
    }
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < 32; ++i) {
        int high = HexDigitValue(hex[begin + 2 * i]);
        int low = HexDigitValue(hex[begin + 2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return key;
}

}  // namespace morvane
