#include "logger_files/folder_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

TEST(FolderFilesTest, CompanionsAndNamedFilesAreFoundInAnyLetterCase) {
    TempFolder folder;
    folder.Write("German.LNG", "x");
    folder.Write("German.FNT", "f");
    folder.Write("Exact.lng", "x");
    folder.Write("Exact.fnt", "exact");
    folder.Write("Exact.FNT", "other case");
    folder.Write("settings.INI", "s");

    EXPECT_EQ(FindCompanionFile(folder.File("German.LNG"), ".fnt"), folder.File("German.FNT"));
    EXPECT_EQ(FindCompanionFile(folder.File("German.LNG"), ".crt"), "");
    EXPECT_EQ(FindCompanionFile(folder.File("Exact.lng"), ".fnt"), folder.File("Exact.fnt"));
    // Only the extension is replaced, not a ".lng" elsewhere in the path.
    EXPECT_EQ(FindCompanionFile(folder.Path() + "/x.lng.d/German.LNG", ".fnt"), "");
    EXPECT_EQ(FindFile(folder.Path(), "Settings.ini"), folder.File("settings.INI"));
    EXPECT_EQ(FindFile(folder.Path() + "/", "Settings.ini"), folder.File("settings.INI"));
    EXPECT_EQ(FindFile(folder.Path(), "Autorun.inf"), "");
}

TEST(FolderFilesTest, WholeFileReadsTellMissingFromFailing) {
    TempFolder folder;
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13);
    }
    std::vector<uint8_t> read;
    ASSERT_EQ(ReadWholeFile(folder.Write("big.bin", bytes), read), FileReadStatus::kOk);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(ReadWholeFile(folder.File("missing"), read), FileReadStatus::kCannotOpen);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(ReadWholeFile(folder.Path(), read), FileReadStatus::kCannotOpen);

    // /proc/self/mem opens as a regular file, and reading it at offset 0
    // fails: a file that breaks while being read.
    ASSERT_EQ(::symlink("/proc/self/mem", folder.File("broken").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(folder.File("broken"), read), FileReadStatus::kReadFailed);
    EXPECT_TRUE(read.empty());

    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(folder.File("fifo"), read), FileReadStatus::kCannotOpen);

    std::vector<uint8_t> head;
    EXPECT_TRUE(ReadFileHead(folder.File("big.bin"), 17, head));
    EXPECT_EQ(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17));
}

}  // namespace
}  // namespace morvane
