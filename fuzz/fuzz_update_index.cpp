// The update index FwUpdater.ini as a server may send it, and morvane.ini as
// an operator may write it: any bytes. The check reads the package name of
// each model's section and takes the firmware number, the file-name test and
// the download address from it; the settings reader reads the same bytes.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "update/firmware_check.h"
#include "update/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morvane;
    const std::string& path = fuzz::WriteScratchFile("-index.ini", data, size);
    const std::vector<uint8_t> index(data, data + size);
    for (const char* section : {kIndexSectionKlv20, kIndexSectionKlv21}) {
        std::string name = IndexValue(index, section, kIndexPackageKey);
        if (name.size() > size) {
            std::abort();  // a value is never longer than the text it came from
        }
        (void)PublishedFirmwareNumber(name);
        if (IsPlainFileName(name)) {
            const std::string base = "http://127.0.0.1/fw/";
            std::string tail = FileUrl(base, name).substr(base.size());
            if (tail.find_first_of("/?# \r\n\"<>\\") != std::string::npos) {
                std::abort();  // the name must stay one path segment of the address
            }
        }
    }
    UpdateSettings settings = ReadUpdateSettings(path);
    if (!settings.firmware_base_url.empty() && settings.firmware_base_url.back() != '/') {
        std::abort();
    }
    (void)ParseUpdaterPublicKey(settings.updater_public_key);
    (void)ParseUpdaterPublicKey(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
