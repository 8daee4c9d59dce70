// The download window's logic: range, failures that leave nothing behind, the
// file appearing only when whole, and the terminal form.
#include "update/download_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"
#include "update/terminal_download_window.h"

namespace morvane {
namespace {

using test::HttpAnswer;
using test::RecordingWindowFactory;
using test::TestHttpServer;
using testing::TempFolder;

// Names in the folder, hidden ones (temporary files) included.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The expected figures count in units of 100 bytes: 150 bytes give range 1 and last position 1,
// 100000 give 1000 and 1000. Without a length the range stays at 1 while the position still
// climbs, to 50 for 5000 bytes.
TEST(DownloadDlg, ProgressRangeFollowsContentLength) {
    TestHttpServer server;
    server.SetFile("small.bin", std::string(150, 's'));
    server.SetFile("large.bin", std::string(100000, 'l'));
    HttpAnswer no_length;
    no_length.body = std::string(5000, 'n');
    no_length.content_length = false;
    server.Set("stream.bin", no_length);
    struct Case {
        const char* name;
        const char* range;
        int last_pos;
    } cases[] = {
        {"small.bin", "range 1", 1},
        {"large.bin", "range 1000", 1000},
        {"stream.bin", "range 1", 50},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        // A new factory for each case starts a new log, so a range from an earlier case cannot
        // satisfy the check.
        RecordingWindowFactory windows;
        CDownloadDlg dialog(windows.Create());
        ASSERT_TRUE(dialog.Download(server.BaseUrl() + c.name, folder.File(c.name))) << c.name;
        EXPECT_TRUE(windows.log.Has(c.range)) << c.name;
        EXPECT_EQ(windows.log.positions.back(), c.last_pos) << c.name;
        EXPECT_TRUE(windows.log.Has("hide"));
    }
    EXPECT_EQ(test::ReadText(folder.File("large.bin")), std::string(100000, 'l'));
    // The exact list also shows that no temporary file is left beside the three downloads.
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{"large.bin", "small.bin", "stream.bin"}));
}

TEST(DownloadDlg, FailuresLeaveNothingUnderTheRealName) {
    TestHttpServer server;
    HttpAnswer page;
    page.body = "<html><body>Sorry, this page moved</body></html>";
    server.Set("page.bin", page);
    HttpAnswer not_found;
    not_found.status = 404;
    not_found.body = "not here";
    not_found.headers.push_back("Last-Modified: Tue, 03 Jun 2025 10:00:00 GMT");
    server.Set("missing.bin", not_found);
    HttpAnswer cut;
    cut.body = std::string(30000, 'c');
    cut.cut_after = 12000;
    server.Set("cut.bin", cut);

    struct Case {
        const char* name;
        DownloadFailure failure;
    } cases[] = {
        {"page.bin", DownloadFailure::kWebPage},
        {"missing.bin", DownloadFailure::kNetwork},
        {"cut.bin", DownloadFailure::kNetwork},
    };
    for (const auto& [name, failure] : cases) {
        TempFolder folder;
        RecordingWindowFactory windows;
        CDownloadDlg dialog(windows.Create());
        DownloadResult<void> done = dialog.Download(server.BaseUrl() + name, folder.File(name));
        ASSERT_FALSE(done) << name;
        EXPECT_EQ(done.Error().failure, failure) << name;
        EXPECT_TRUE(FolderNames(folder.Path()).empty()) << name;

        // An older file of that name stays as it was.
        test::WriteText(folder.File(name), "older");
        CDownloadDlg again(windows.Create());
        EXPECT_FALSE(again.Download(server.BaseUrl() + name, folder.File(name))) << name;
        EXPECT_EQ(test::ReadText(folder.File(name)), "older") << name;
        EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{name});
    }
}

TEST(DownloadDlg, CancelShowsItsTextAndWritesNothing) {
    TestHttpServer server;
    HttpAnswer slow;
    slow.body = std::string(40000, 'p');
    slow.piece_bytes = 4000;
    slow.piece_delay_ms = 5;
    server.Set("pkg.bin", slow);
    TempFolder folder;
    RecordingWindowFactory windows;
    windows.log.cancel_at_pos = 40;
    CDownloadDlg dialog(windows.Create());
    DownloadResult<void> done =
        dialog.Download(server.BaseUrl() + "pkg.bin", folder.File("pkg.bin"));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.Error().failure, DownloadFailure::kCancelled);
    EXPECT_EQ(windows.log.statuses.back(), "Download cancelled by user");
    EXPECT_TRUE(FolderNames(folder.Path()).empty());
    // The next download of the same window is not cancelled by the last one's Cancel.
    EXPECT_TRUE(dialog.Download(server.BaseUrl() + "pkg.bin", folder.File("pkg.bin")));
    EXPECT_EQ(test::ReadText(folder.File("pkg.bin")), std::string(40000, 'p'));
}

TEST(DownloadDlg, ALinkAtTheTargetIsReplacedNotFollowed) {
    TestHttpServer server;
    server.SetFile("pkg.bin", "firmware");
    TempFolder folder;
    test::WriteText(folder.File("victim"), "keep me");
    // Opening pkg.bin for writing would follow this link and overwrite victim; the checks below
    // hold only if the link itself is replaced.
    std::filesystem::create_symlink(folder.File("victim"), folder.File("pkg.bin"));
    RecordingWindowFactory windows;
    CDownloadDlg dialog(windows.Create());
    ASSERT_TRUE(dialog.Download(server.BaseUrl() + "pkg.bin", folder.File("pkg.bin")));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.File("pkg.bin")));
    EXPECT_EQ(test::ReadText(folder.File("pkg.bin")), "firmware");
    EXPECT_EQ(test::ReadText(folder.File("victim")), "keep me");
}

TEST(TerminalDownloadWindow, DrawsOneProgressLine) {
    std::ostringstream out;
    {
        // The inner scope destroys the window before the output is read, so anything it writes on
        // the way out is included.
        TerminalDownloadWindow window(out);
        bool cancelled = false;
        window.Show([&] { cancelled = true; });
        window.SetRange(200);
        window.SetPos(100);
        window.SetStatus("Read 10000 bytes");
        window.SetPos(200);
        window.Cancel();
        EXPECT_TRUE(cancelled);
    }
    std::string text = out.str();
    EXPECT_EQ(text.rfind("Download: A new Firmware-Version is available, please wait ...\n", 0),
              0u);
    // 100 of 200 fills 10 of the 20 cells. The carriage return redraws the same line, and the
    // status set in between appears at its end in the 100% drawing.
    EXPECT_NE(text.find("\r[##########----------]  50%"), std::string::npos) << text;
    EXPECT_NE(text.find("\r[####################] 100%  Read 10000 bytes"), std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace morvane
