// morvane.ini: what each written value is read as, and the one warning a
// fault gets (naming the file, the line, the key, the value and what is used).
#include "base/settings_file.h"
#include "base/station_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

// One settings text and one lookup in it. The section and key are those asked for, which need not
// be those written: the "unknown key" row writes MaxDownloadMB, asks for MaxDownloadMiB and so
// reads the default 64. The text, the read value and the warning are std::string because some rows
// build them from repeated characters, such as forty nines.
struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::string read;     // the value the program reads
    std::string warning;  // the whole warning; empty: none
};

// A rejected value gives way to the default of its rule, with one exception: a whole number above
// the range is cut to the largest allowed. So 0, -1, 2M and abc all read as 64, while 99999999999
// reads as 1024. The row with forty nines holds the same rule for a number that does not fit in 64
// bits, where a plain conversion would overflow. Keep both kinds of row when the number check
// changes.
TEST(SettingsFile, EachValueIsCheckedAgainstItsRule) {
    const Case cases[] = {
        // Whole numbers: digits only, within the range.
        {"number", "[Update]\nMaxDownloadMiB=8\n", "Update", "MaxDownloadMiB", "8", ""},
        {"number, blanks and case", "[update]\n  maxdownloadmib =  200 \n", "Update",
         "MaxDownloadMiB", "200", ""},
        {"number missing: the default", "[Update]\n", "Update", "MaxDownloadMiB", "64", ""},
        {"not a number", "[Update]\nMaxDownloadMiB=abc\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=abc is not a whole number from 1 to 1024; "
         "the default 64 is used"},
        {"zero", "[Update]\nMaxDownloadMiB=0\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=0 is not a whole number from 1 to 1024; "
         "the default 64 is used"},
        {"negative", "[Update]\nMaxDownloadMiB=-1\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=-1 is not a whole number from 1 to 1024; "
         "the default 64 is used"},
        {"with a unit", "[Update]\nMaxDownloadMiB=2M\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=2M is not a whole number from 1 to 1024; "
         "the default 64 is used"},
        {"empty", "[Update]\nMaxDownloadMiB=\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB= is not a whole number from 1 to 1024; "
         "the default 64 is used"},
        {"above the range: the largest", "[Update]\nMaxDownloadMiB=99999999999\n", "Update",
         "MaxDownloadMiB", "1024",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=99999999999 is above 1024; 1024 is used"},
        {"far beyond 64 bits", "[Update]\nMaxDownloadMiB=" + std::string(40, '9') + "\n", "Update",
         "MaxDownloadMiB", "1024",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=" + std::string(40, '9') +
             " is above 1024; 1024 is used"},
        {"leading zeros", "[Update]\nMaxDownloadMiB=0016\n", "Update", "MaxDownloadMiB", "16", ""},
        {"the largest", "[Update]\nMaxDownloadMiB=1024\n", "Update", "MaxDownloadMiB", "1024", ""},
        // Switches.
        {"switch off", "[Records]\nEnabled=0\n", "Records", "Enabled", "0", ""},
        {"switch words", "[Records]\nEnabled=Off\n", "Records", "Enabled", "0", ""},
        {"switch yes", "[Programming]\nParallel=yes\n", "Programming", "Parallel", "1", ""},
        {"switch in another language", "[Records]\nEnabled=nein\n", "Records", "Enabled", "1",
         "morvane.ini: line 2: [Records] Enabled=nein is neither 1 nor 0 (yes/no, true/false, "
         "on/off); the default 1 is used (the programming record is kept)"},
        {"switch 2", "[Programming]\nParallel=2\n", "Programming", "Parallel", "1",
         "morvane.ini: line 2: [Programming] Parallel=2 is neither 1 nor 0 (yes/no, true/false, "
         "on/off); the default 1 is used (loggers are programmed side by side)"},
        // Web addresses.
        {"https", "[Update]\nFirmwareBaseUrl=HTTPS://fw.example/Firmware\n", "Update",
         "FirmwareBaseUrl", "HTTPS://fw.example/Firmware", ""},
        {"no scheme", "[Update]\nFirmwareBaseUrl=fw.example/Firmware/\n", "Update",
         "FirmwareBaseUrl", "",
         "morvane.ini: line 2: [Update] FirmwareBaseUrl=fw.example/Firmware/ is not an http:// or "
         "https:// address; the firmware check is off"},
        {"file scheme", "[Update]\nFirmwareBaseUrl=file:///etc/\n", "Update", "FirmwareBaseUrl", "",
         "morvane.ini: line 2: [Update] FirmwareBaseUrl=file:///etc/ is not an http:// or "
         "https:// address; the firmware check is off"},
        // Keys.
        {"key of 64 digits", "[Update]\nUpdaterPublicKey=" + std::string(64, 'A') + "\n", "Update",
         "UpdaterPublicKey", std::string(64, 'A'), ""},
        {"key of 63 digits", "[Update]\nUpdaterPublicKey=" + std::string(63, 'a') + "\n", "Update",
         "UpdaterPublicKey", "",
         "morvane.ini: line 2: [Update] UpdaterPublicKey=" + std::string(63, 'a') +
             " is not 64 hexadecimal digits; no firmware updater is run"},
        // Text is taken as written.
        {"text", "[Records]\nDatabase=postgresql://u@h/db\n", "Records", "Database",
         "postgresql://u@h/db", ""},
        // A byte-order mark does not hide the first section.
        {"byte-order mark", "\xEF\xBB\xBF[Records]\r\nEnabled=0\r\n", "Records", "Enabled", "0",
         ""},
        // Twice: the last one wins, and says so.
        {"key twice", "[Update]\nMaxDownloadMiB=8\nMaxDownloadMiB=16\n", "Update", "MaxDownloadMiB",
         "16",
         "morvane.ini: line 3: [Update] MaxDownloadMiB is given again (first on line 2); the last "
         "one is used"},
        {"key twice, names in other case", "[Records]\nenabled=1\nEnabled=0\n", "Records",
         "Enabled", "0",
         "morvane.ini: line 3: [Records] Enabled is given again (first on line 2); the last one is "
         "used"},
        {"section twice: the earlier is ignored whole",
         "[Records]\nEnabled=0\n[Update]\n[records]\nDatabase=x\n", "Records", "Enabled", "1",
         "morvane.ini: line 4: section [records] is given again (first on line 1); the last one "
         "is used"},
        // What the program does not read is said, never silently dropped.
        {"unknown key", "[Update]\nMaxDownloadMB=8\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMB is not a setting this program reads; it is "
         "ignored"},
        {"unknown section", "[Updates]\nMaxDownloadMiB=8\n", "Update", "MaxDownloadMiB", "64",
         "morvane.ini: line 1: section [Updates] is not one this program reads; it is ignored"},
        {"key before any section", "Enabled=0\n[Records]\n", "Records", "Enabled", "1",
         "morvane.ini: line 1: Enabled stands before any [section]; it is ignored"},
        {"line without =", "[Records]\nEnabled 0\n", "Records", "Enabled", "1",
         "morvane.ini: line 2: \"Enabled 0\" is not a setting (key=value); it is ignored"},
        // The value is shown, never obeyed, by the terminal.
        {"escape sequence in a value", "[Update]\nMaxDownloadMiB=\x1B[2J\n", "Update",
         "MaxDownloadMiB", "64",
         "morvane.ini: line 2: [Update] MaxDownloadMiB=\\x1B[2J is not a whole number from 1 to "
         "1024; the default 64 is used"},
        {"comments and blank lines", "; a comment\n\n[Update]\n;MaxDownloadMiB=abc\n", "Update",
         "MaxDownloadMiB", "64", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No file is opened here; the second argument is only the name that heads each warning.
        SettingsFile settings = ReadSettingsText(c.text, "morvane.ini");
        EXPECT_EQ(settings.Text(c.section, c.key), c.read);
        if (c.warning.empty()) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(settings.Warnings().empty()) << settings.Warnings().front();
        } else {
            // Exactly one warning per fault: a second one for the same line fails the row. The
            // assertion also guards the front() call below.
            ASSERT_EQ(settings.Warnings().size(), 1u);
            EXPECT_EQ(settings.Warnings().front(), c.warning);
        }
    }
}

TEST(SettingsFile, EveryRuleHasADefaultThatPassesItsOwnCheck) {
    // An absent key is not a fault: an empty text gives the defaults without a warning.
    SettingsFile settings = ReadSettingsText("", "morvane.ini");
    EXPECT_TRUE(settings.Warnings().empty());
    std::string all;
    for (const SettingRule& rule : kSettingRules) {
        all += "[" + std::string(rule.section) + "]\n" + std::string(rule.key) + "=" +
               std::string(rule.fallback) + "\n";
    }
    SettingsFile written = ReadSettingsText(all, "morvane.ini");
    for (const SettingRule& rule : kSettingRules) {
        EXPECT_EQ(written.Text(rule.section, rule.key), settings.Text(rule.section, rule.key))
            << rule.key;
    }
    // Ties the constant to the fallback text in the table of rules: changing the default in one
    // place but not the other fails here. Number() and Switch() are typed views of what Text()
    // returns, so the fallback "64" comes back as a number and "1" as true.
    EXPECT_EQ(settings.Number("Update", "MaxDownloadMiB"), kDefaultMaxDownloadMiB);
    EXPECT_TRUE(settings.Switch("Records", "Enabled"));
}

// The table passed as third argument takes the place of the one used when it is left out, so the
// test does not depend on the program's own rows. In a kChoice row the last field lists the
// allowed words separated by |, and the fourth is the default.
TEST(SettingsFile, AKeyIsOneRow) {
    // A key added to a table of rules is read and checked with no other change.
    const SettingRule rules[] = {
        {"Programming", "Verify", SettingKind::kChoice, "settings", 0, 0, "settings|all|0"},
    };
    // A choice is matched without regard to case but returned as the table spells it: ALL reads as
    // all. Callers can therefore compare with the table's spelling alone.
    EXPECT_EQ(ReadSettingsText("[Programming]\nVerify=ALL\n", "m.ini", rules)
                  .Text("Programming", "Verify"),
              "all");
    SettingsFile bad = ReadSettingsText("[Programming]\nVerify=some\n", "m.ini", rules);
    EXPECT_EQ(bad.Text("Programming", "Verify"), "settings");
    ASSERT_EQ(bad.Warnings().size(), 1u);
    // The allowed words come from the row itself, with its | shown as commas, so a word added
    // there appears in the warning too.
    EXPECT_EQ(bad.Warnings().front(),
              "m.ini: line 2: [Programming] Verify=some is not one of settings,all,0; the default "
              "settings is used");
}

TEST(SettingsFile, AFileThatCannotBeReadGivesTheDefaultsAndSaysWhy) {
    testing::TempFolder folder;
    // A missing file counts as no settings given: the defaults hold and nothing is reported. This
    // has to run before the folder is created below, since both reads use the same path.
    SettingsFile missing = ReadSettingsFile(folder.File("morvane.ini"));
    EXPECT_TRUE(missing.Warnings().empty());
    EXPECT_EQ(missing.Text("Update", "MaxDownloadMiB"), "64");

    // A folder in the file's place exists but cannot be read as settings. Unlike a missing file,
    // this is reported, because the operator may believe that settings are in force.
    std::filesystem::create_directory(folder.File("morvane.ini"));
    SettingsFile folder_file = ReadSettingsFile(folder.File("morvane.ini"));
    ASSERT_EQ(folder_file.Warnings().size(), 1u);
    // The fault concerns the file as a whole, so the warning starts with the full path as passed
    // in and has no line number.
    EXPECT_EQ(folder_file.Warnings().front(),
              folder.File("morvane.ini") +
                  ": not a regular file (a folder); the settings are not read, every default is "
                  "used");
    // The object returned after a failed read is still usable and answers with the defaults.
    EXPECT_TRUE(folder_file.Switch("Records", "Enabled"));
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Which file gives a key: what runs or where records go from the user's,
// else the administrator's, else a folder file nobody else can change;
// every other key from the folder's file first.
TEST(StationSettings, EachKeyComesFromTheFileThatMayGiveIt) {
    SettingsFile system = ReadSettingsText(
        "[Update]\nFirmwareBaseUrl=https://admin/\nMaxDownloadMiB=10\n[Records]\nDatabase=admin\n",
        "/etc/morvane/morvane.ini");
    SettingsFile user =
        ReadSettingsText("[Update]\nUpdaterPublicKey=" + std::string(64, 'b') + "\n", "user.ini");
    SettingsFile folder = ReadSettingsText(
        "[Update]\nFirmwareBaseUrl=https://folder/\nUpdaterPublicKey=" + std::string(64, 'c') +
            "\nFirmwarePackageFolder=/srv/p\nMaxDownloadMiB=20\n[Records]\nDatabase=folder\n"
            "Enabled=0\n[Programming]\nParallel=0\n",
        "morvane.ini");
    struct Case {
        bool trusted;
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {true, "Update", "FirmwareBaseUrl", "https://admin/"},
        {true, "Update", "UpdaterPublicKey", std::string(64, 'b')},
        {true, "Update", "FirmwarePackageFolder", "/srv/p"},
        {true, "Records", "Database", "admin"},
        {true, "Records", "Enabled", "0"},
        {true, "Update", "MaxDownloadMiB", "20"},
        {false, "Update", "FirmwareBaseUrl", "https://admin/"},
        {false, "Update", "UpdaterPublicKey", std::string(64, 'b')},
        {false, "Update", "FirmwarePackageFolder", ""},
        {false, "Records", "Database", "admin"},
        {false, "Records", "Enabled", "1"},
        {false, "Update", "MaxDownloadMiB", "20"},
        {false, "Programming", "Parallel", "0"},
    };
    for (const Case& c : cases) {
        SettingsFile merged = MergeStationSettings(system, user, folder, c.trusted, "why");
        EXPECT_EQ(merged.Text(c.section, c.key), c.value) << c.trusted << " " << c.key;
    }
    SettingsFile refused = MergeStationSettings(system, user, folder, false, "morvane.ini: why");
    ASSERT_EQ(refused.Warnings().size(), 1u);
    EXPECT_EQ(refused.Warnings()[0].rfind(
                  "morvane.ini: why; so [Update] FirmwareBaseUrl, [Update] FirmwarePackageFolder, "
                  "[Update] UpdaterPublicKey, [Records] Enabled, [Records] Database from it are "
                  "ignored",
                  0),
              0u)
        << refused.Warnings()[0];
    EXPECT_TRUE(MergeStationSettings(system, user, folder, true, "why").Warnings().empty());
}

}  // namespace
}  // namespace morvane
