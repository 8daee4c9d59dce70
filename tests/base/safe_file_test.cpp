// Files written for the operator: never through a link, never half, never
// over a file of another kind, and the old file kept whenever anything fails.
#include "base/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempFolder;

// Only what starts with "ours" may be replaced.
std::string OursOnly(std::string_view head) {
    return head.empty() || head.rfind("ours", 0) == 0 ? std::string() : "is not ours";
}

bool Write(const std::string& path, const std::string& text, std::string& error) {
    return WriteFileSafely(
        path,
        [&](SafeFileWriter& file, std::string&) {
            file.Stream() << text;
            return file.Stream().good();
        },
        error, OursOnly);
}

// Names in the folder besides the ones given, temporary files included.
size_t Entries(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(SafeFile, TargetsThatAreRefusedAreLeftAsTheyAre) {
    TempFolder folder;
    folder.Write("victim", "the operator's own");
    ::chmod(folder.File("victim").c_str(), 0600);
    fs::create_symlink(folder.File("victim"), folder.File("link.csv"));
    fs::create_symlink(folder.File("nowhere"), folder.File("dangling.csv"));
    folder.Write("other.csv", "someone else's kind of file");
    fs::create_directory(folder.File("folder.csv"));
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"link.csv", "is a symbolic link; it is not written through"},
        {"dangling.csv", "is a symbolic link; it is not written through"},
        {"other.csv", "is not ours; it is left as it is"},
        {"folder.csv", "is not a regular file"},
        {"", "is not a file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::string path = c.name[0] == '\0' ? "" : folder.File(c.name);
        EXPECT_FALSE(Write(path, "ours, new", error)) << c.name;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(ReadFileBytes(folder.File("victim")), "the operator's own");
    EXPECT_TRUE(fs::is_symlink(folder.File("link.csv")));
    EXPECT_FALSE(fs::exists(folder.File("nowhere")));
    EXPECT_EQ(ReadFileBytes(folder.File("other.csv")), "someone else's kind of file");
    EXPECT_EQ(Entries(folder.Path()), 5u);  // no temporary file left
}

TEST(SafeFile, ReplacesOnlyWhenWholeAndKeepsTheMode) {
    TempFolder folder;
    std::string error;
    // A new file: mode 0666 less the umask.
    mode_t old_umask = ::umask(027);
    ASSERT_TRUE(Write(folder.File("new.csv"), "ours 1", error)) << error;
    ::umask(old_umask);
    struct stat st {};
    ASSERT_EQ(::stat(folder.File("new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(folder.File("new.csv")), "ours 1");

    // An existing one keeps its mode; an empty one may be replaced too.
    ::chmod(folder.File("new.csv").c_str(), 0604);
    ASSERT_TRUE(Write(folder.File("new.csv"), "ours 2", error)) << error;
    ASSERT_EQ(::stat(folder.File("new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ReadFileBytes(folder.File("new.csv")), "ours 2");
    folder.Write("empty.csv", "");
    EXPECT_TRUE(Write(folder.File("empty.csv"), "ours 3", error)) << error;

    // A writer that gives up leaves the old file and no temporary one.
    EXPECT_FALSE(WriteFileSafely(
        folder.File("new.csv"),
        [](SafeFileWriter& file, std::string& reason) {
            file.Stream() << "ours, half";
            reason = "the record cannot be read";
            return false;
        },
        error));
    EXPECT_EQ(error, folder.File("new.csv") + ": the record cannot be read; nothing was replaced");
    EXPECT_EQ(ReadFileBytes(folder.File("new.csv")), "ours 2");
    EXPECT_EQ(Entries(folder.Path()), 2u);
}

TEST(SafeFile, AFullDiskIsAnErrorWithItsReasonAndTheOldFileStays) {
    testing::SmallDisk disk(256 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    std::string error;
    ASSERT_TRUE(Write(disk.File("report.csv"), "ours, old", error)) << error;
    disk.Fill();
    std::string big = "ours" + std::string(300 * 1024, 'x');
    EXPECT_FALSE(Write(disk.File("report.csv"), big, error));
    EXPECT_EQ(error,
              disk.File("report.csv") +
                  ": cannot be written: No space left on device; the file is left as it was");
    EXPECT_EQ(ReadFileBytes(disk.File("report.csv")), "ours, old");
    EXPECT_EQ(Entries(disk.Path()), 2u);  // the file and the filler
}

}  // namespace
}  // namespace morvane
