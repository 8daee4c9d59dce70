#include "update/firmware_check.h"

#include <cctype>
#include <cstdlib>
#include <functional>

#include "base/c_format.h"
#include "base/file_utils.h"
#include "base/ini_reader.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "update/debug_line.h"
#include "update/private_copy.h"

namespace morvane {

namespace {

// The wait cursor for as long as the check runs.
class WaitCursor {
public:
    explicit WaitCursor(IMainWindowControl& window) : window_(window) {
        window_.SetWaitCursor(true);
    }
    ~WaitCursor() { window_.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    IMainWindowControl& window_;
};

std::string FormatQuestion(int firmware_number, int published) {
    return FormatC(LoadString(kStrFirmwareUpdateQuestion).c_str(), firmware_number / 1000.0,
                   published / 1000.0);
}

// Downloads url to path with a download window of its own, destroyed after.
bool DownloadWithWindow(const FirmwareCheckServices& services, const std::string& url,
                        const std::string& path) {
    CDownloadDlg dialog(services.download_windows.Create(), services.clock);
    DownloadLimits limits{services.download_rules,
                          uint64_t{services.settings.max_download_mib} << 20};
    DownloadResult<void> done = dialog.Download(url, path, limits, services.stop);
    if (!done) {
        UpdateDebugLine("%s", done.Error().Describe().c_str());
    }
    return done.Ok();
}

// Fetches url into memory within max_bytes, without a window.
DownloadResult<std::vector<uint8_t>> Fetch(const FirmwareCheckServices& services, CWebGrab& grab,
                                           const std::string& url, uint64_t max_bytes) {
    DownloadResult<std::vector<uint8_t>> content =
        grab.Download(url, {services.download_rules, max_bytes}, {}, services.stop);
    if (!content) {
        UpdateDebugLine("%s", content.Error().Describe().c_str());
    }
    return content;
}

std::string PrivateFolderOf(const FirmwareCheckServices& services) {
    return services.private_folder.empty() ? PrivateFolder() : services.private_folder;
}

// The signature of the file `name`, fetched into memory and stored beside it.
bool FetchSignature(const FirmwareCheckServices& services, CWebGrab& grab, const std::string& name,
                    const std::string& signature_path) {
    std::string url = FileUrl(services.settings.firmware_base_url, name + kSignatureSuffix);
    DownloadResult<std::vector<uint8_t>> signature =
        Fetch(services, grab, url, kSignatureMaxDownloadBytes);
    return signature && signature->size() == kEd25519SignatureBytes &&
           WriteFileAtomically(signature_path, *signature);
}

// The operator hears once per run that the updater cannot be started, and
// what to do about it; later checks end quietly.
void TellOnce(const FirmwareCheckServices& services, int text_id) {
    if (!services.state.updater_problem_told.exchange(true)) {
        services.dialogs.MessageBox(LoadString(text_id), MessageButtons::kOk);
    }
}

// How the use of a signed file of the package folder ended.
enum class SignedFileEnd {
    kUsed,          // it verified, and `use` took it
    kNotFetched,    // it, its signature or the run copy could not be had
    kNotAuthentic,  // its signature does not verify, also after fetching both again
};

// The file `name` of the package folder with its signature beside it, handed
// to `use`, which verifies it over the bytes it reads and uses exactly those.
// What is on disk is used first (a missing signature is fetched; both are
// fetched when `fetch` is set). A file that does not verify, or whose
// signature cannot be had, may have been damaged or planted by another user
// of the folder: both are fetched again, once, and when that does not help
// the operator hears `text_id` once per run.
SignedFileEnd UseSignedFile(const FirmwareCheckServices& services, CWebGrab& grab,
                            const std::string& folder, const std::string& name, bool fetch,
                            int text_id, const std::function<SignatureCheck()>& use) {
    std::string path = folder + "/" + name;
    std::string signature_path = path + kSignatureSuffix;
    for (int attempt = 0;; ++attempt) {
        if (fetch && !DownloadWithWindow(
                         services, FileUrl(services.settings.firmware_base_url, name), path)) {
            if (attempt > 0) {
                TellOnce(services, text_id);
            }
            return SignedFileEnd::kNotFetched;
        }
        bool have_signature = (!fetch && PathExists(signature_path)) ||
                              FetchSignature(services, grab, name, signature_path);
        SignatureCheck check = have_signature ? use() : SignatureCheck::kNoSignature;
        if (check == SignatureCheck::kAuthentic) {
            return SignedFileEnd::kUsed;
        }
        if (check == SignatureCheck::kNoRunCopy) {
            return SignedFileEnd::kNotFetched;
        }
        UpdateDebugLine("%s refused: %s", name.c_str(), SignatureCheckName(check));
        if (attempt > 0) {
            TellOnce(services, text_id);
            return have_signature && check == SignatureCheck::kBadSignature
                       ? SignedFileEnd::kNotAuthentic
                       : SignedFileEnd::kNotFetched;
        }
        fetch = true;
    }
}

FirmwareCheckEnd End(FirmwareCheckEnd end) {
    UpdateDebugLine("firmware check ended: %s", FirmwareCheckEndName(end));
    return end;
}

}  // namespace

const char* FirmwareCheckEndName(FirmwareCheckEnd end) {
    switch (end) {
        case FirmwareCheckEnd::kNotApplicable:
            return "not applicable";
        case FirmwareCheckEnd::kSkippedByOperator:
            return "updates skipped by the operator";
        case FirmwareCheckEnd::kIndexFailed:
            return "update index not fetched or not stored";
        case FirmwareCheckEnd::kNoPackage:
            return "no usable package name in the index";
        case FirmwareCheckEnd::kNoPackageFolder:
            return "package folder not available";
        case FirmwareCheckEnd::kPackageFailed:
            return "package or its signature not fetched";
        case FirmwareCheckEnd::kPackageNotAuthentic:
            return "package not authentic, updater not run";
        case FirmwareCheckEnd::kUpToDate:
            return "firmware up to date";
        case FirmwareCheckEnd::kDeclined:
            return "upgrade declined";
        case FirmwareCheckEnd::kUpdaterFailed:
            return "updater or its signature not available";
        case FirmwareCheckEnd::kNotAuthentic:
            return "updater not authentic, not run";
        case FirmwareCheckEnd::kUpdaterRun:
            return "updater run";
    }
    return "unknown";
}

int PublishedFirmwareNumber(const std::string& package_name) {
    std::string text = package_name.size() > 8 ? package_name.substr(8, 4) : std::string();
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int thousandths = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        thousandths = thousandths * 10 + (text[i] - '0');
        ++i;
    }
    thousandths *= 1000;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (int scale = 100;
             scale > 0 && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
             scale /= 10, ++i) {
            thousandths += (text[i] - '0') * scale;
        }
    }
    return negative ? -thousandths : thousandths;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string ExpandIniEscapes(std::string value) {
    for (auto [from, to] : {std::pair{"\\n", "\n"}, std::pair{"\\r", "\r"}}) {
        std::string_view escape(from);
        for (size_t pos = 0; (pos = value.find(escape, pos)) != std::string::npos; pos += 1) {
            value.replace(pos, escape.size(), to);
        }
    }
    return value;
}

std::string IndexValue(const std::vector<uint8_t>& index, const std::string& section,
                       const std::string& key) {
    std::string_view text(reinterpret_cast<const char*>(index.data()), index.size());
    return ExpandIniEscapes(FindIniValue(text, section, key).value_or(std::string()));
}

std::string FileUrl(const std::string& base, const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = base;
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                                   std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

std::string GetFirmwarePackageFolder(const UpdateSettings& settings) {
    std::string folder = settings.firmware_package_folder;
    if (folder.empty()) {
        const char* data_home = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data_home != nullptr && data_home[0] == '/') {
            folder = data_home;
        } else if (home != nullptr && home[0] == '/') {
            folder = std::string(home) + "/.local/share";
        } else {
            return {};
        }
        folder += "/";
        folder += kPackageFolderTail;
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return MakeFolders(folder) ? folder : std::string();
}

SignatureCheck RunFirmwareUpdater(const std::string& path, const FirmwareCheckServices& services,
                                  const HandedFile* package) {
    // Checked here, over the bytes of one read; those bytes
    // are what runs. The package folder may be shared: the path is never
    // opened again.
    std::vector<uint8_t> verified;
    SignatureCheck check = CheckSignedFile(path, services.settings.updater_public_key, &verified);
    if (check != SignatureCheck::kAuthentic) {
        UpdateDebugLine("%s not run: %s", path.c_str(), SignatureCheckName(check));
        return check;
    }
    std::vector<HandedFile> beside;
    if (package != nullptr) {
        beside.push_back(*package);
    }
    auto copy = PrivateRunCopy::Make(PrivateFolderOf(services), kUpdaterName, verified, beside);
    if (copy == nullptr) {
        UpdateDebugLine("%s not run: %s", path.c_str(),
                        SignatureCheckName(SignatureCheck::kNoRunCopy));
        return SignatureCheck::kNoRunCopy;
    }
    if (services.stop.stop_requested()) {
        // Stopping: no updater starts now; the check ends as when no run copy can be made.
        UpdateDebugLine("%s not run: stopping", path.c_str());
        return SignatureCheck::kNoRunCopy;
    }
    services.main_window.EnableMainWindow(false);
    int status = services.process_runner.RunAndWait(copy->Path(), {kUpdaterArgument});
    services.main_window.EnableMainWindow(true);
    UpdateDebugLine("%s ended with %d", path.c_str(), status);
    return SignatureCheck::kAuthentic;
}

FirmwareCheckEnd CheckFirmwareUpdate(int firmware_number, int logger_type,
                                     const FirmwareCheckServices& services) {
    const UpdateSettings& settings = services.settings;
    FirmwareUpdateState& state = services.state;
    // 1. Skipped, another model, or no published folder configured.
    if (state.skip_all_updates) {
        return End(FirmwareCheckEnd::kSkippedByOperator);
    }
    if ((logger_type != kLoggerTypeKlv20 && logger_type != kLoggerTypeKlv21) ||
        settings.firmware_base_url.empty()) {
        return FirmwareCheckEnd::kNotApplicable;
    }
    WaitCursor wait_cursor(services.main_window);

    // 2.-4. The index, fetched every time and capped, and its copy in the
    // private folder (a fixed name in a shared folder could be planted first).
    CWebGrab grab({}, services.clock);
    DownloadResult<std::vector<uint8_t>> fetched = Fetch(
        services, grab, FileUrl(settings.firmware_base_url, kUpdateIndexName), kIndexMaxBytes);
    if (!fetched || LooksLikeHtmlPage(*fetched)) {
        return End(FirmwareCheckEnd::kIndexFailed);
    }
    const std::vector<uint8_t>& index = *fetched;
    std::string private_folder = PrivateFolderOf(services);
    if (private_folder.empty() ||
        !WriteFileAtomically(private_folder + "/" + kUpdateIndexName, index)) {
        return End(FirmwareCheckEnd::kIndexFailed);
    }

    // 5. The current package of the logger's model, read from the bytes that
    // came from the server, not back from the copy.
    const char* section = logger_type == kLoggerTypeKlv20 ? kIndexSectionKlv20 : kIndexSectionKlv21;
    std::string package = IndexValue(index, section, kIndexPackageKey);
    if (package.empty()) {
        return End(FirmwareCheckEnd::kNoPackage);
    }
    // The name comes from the server and becomes a path: only a plain file name
    // may, so that it can never point outside the package folder.
    if (!IsPlainFileName(package)) {
        UpdateDebugLine("package name refused: not a plain file name");
        return End(FirmwareCheckEnd::kNoPackage);
    }

    // 6. The package is fetched whenever it is not on disk yet.
    std::string folder = GetFirmwarePackageFolder(settings);
    if (folder.empty()) {
        return End(FirmwareCheckEnd::kNoPackageFolder);
    }
    std::string package_path = folder + "/" + package;
    if (!PathExists(package_path)) {
        if (!DownloadWithWindow(services, FileUrl(settings.firmware_base_url, package),
                                package_path)) {
            return End(FirmwareCheckEnd::kPackageFailed);
        }
        // Its signature with it (checked when the package is handed over;
        // one that cannot be fetched now is asked for again then).
        FetchSignature(services, grab, package, package_path + kSignatureSuffix);
    }

    // 7. Versions.
    int published = PublishedFirmwareNumber(package);
    if (published <= firmware_number) {
        return End(FirmwareCheckEnd::kUpToDate);
    }

    // 8. The operator's answer, unless all loggers are to be upgraded.
    if (!state.update_all_loggers) {
        if (services.dialogs.MessageBox(FormatQuestion(firmware_number, published),
                                        MessageButtons::kYesNo) == kDialogYes) {
            if (services.dialogs.MessageBox(LoadString(kStrUpdateAllQuestion),
                                            MessageButtons::kYesNo) == kDialogYes) {
                state.update_all_loggers = true;
            }
        } else {
            if (services.dialogs.MessageBox(LoadString(kStrSkipAllQuestion),
                                            MessageButtons::kYesNo) == kDialogYes) {
                state.skip_all_updates = true;
            }
            return End(FirmwareCheckEnd::kDeclined);
        }
    }

    // 9.-11. The package, the updater and their signatures. Without a key
    // nothing could ever be verified, so nothing more is fetched either; the
    // operator is told once.
    if (!ParseUpdaterPublicKey(settings.updater_public_key)) {
        UpdateDebugLine("no valid UpdaterPublicKey; the updater is not fetched or run");
        TellOnce(services, kStrUpdaterNoKey);
        return End(FirmwareCheckEnd::kUpdaterFailed);
    }
    // The package, verified over the bytes that are handed to the updater,
    // with the model, version and name it was published as: an older signed
    // package under a newer name, or another model's, is not authentic.
    HandedFile handed{package, {}};
    uint64_t package_max_bytes = uint64_t{settings.max_download_mib} << 20;
    SignedFileEnd got =
        UseSignedFile(services, grab, folder, package, false, kStrPackageNotVerified, [&] {
            return CheckSignedFile(package_path, settings.updater_public_key, &handed.content,
                                   package_max_bytes,
                                   FirmwarePackageStatement(section, published, package));
        });
    if (got != SignedFileEnd::kUsed) {
        return End(got == SignedFileEnd::kNotAuthentic ? FirmwareCheckEnd::kPackageNotAuthentic
                                                       : FirmwareCheckEnd::kPackageFailed);
    }
    // The updater, run from the bytes verified, with the package beside it.
    std::string updater_path = folder + "/" + kUpdaterName;
    got = UseSignedFile(services, grab, folder, kUpdaterName, !PathExists(updater_path),
                        kStrUpdaterNotVerified,
                        [&] { return RunFirmwareUpdater(updater_path, services, &handed); });
    switch (got) {
        case SignedFileEnd::kUsed:
            services.clock.SleepMs(kAfterUpdaterWaitMs);
            return End(FirmwareCheckEnd::kUpdaterRun);
        case SignedFileEnd::kNotAuthentic:
            return End(FirmwareCheckEnd::kNotAuthentic);
        case SignedFileEnd::kNotFetched:
            break;
    }
    return End(FirmwareCheckEnd::kUpdaterFailed);
}

}  // namespace morvane
