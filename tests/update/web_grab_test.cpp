// HTTP session and whole-content reads against a server on 127.0.0.1.
#include "update/web_grab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "tests/support/scoped_process_locale.h"
#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"

namespace morvane {
namespace {

using test::HttpAnswer;
using test::TestHttpServer;

// The status texts and byte counts a request told, in order.
class ProgressLog {
public:
    std::vector<std::string> texts;
    std::vector<uint64_t> bytes;
    test::ManualClock* clock = nullptr;  // moved on by each chunk
    uint32_t step_ms = 0;
    std::function<void(uint64_t)> on_bytes;  // run after each chunk is noted

    DownloadProgress Progress() {
        DownloadProgress progress;
        progress.status = [this](const std::string& text) { texts.push_back(text); };
        progress.bytes = [this](uint64_t read) {
            bytes.push_back(read);
            if (clock != nullptr) {
                clock->Advance(step_ms);
            }
            if (on_bytes) {
                on_bytes(read);
            }
        };
        return progress;
    }
    bool Saw(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

std::string Body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The alphabet repeats every 26 bytes. 4095 is no multiple of 26 (it leaves 13), so a lost
        // or doubled full chunk shifts the letters and shows in a comparison.
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

TEST(SessionStatus, MomentsBecomeTheirTexts) {
    const std::string host = "firmware.example";
    struct Case {
        SessionEvent event;
        const char* text;  // nullptr: nothing shown
    } cases[] = {
        {SessionEvent::kResolvingName, "Resolving name for firmware.example"},
        {SessionEvent::kNameResolved, "Resolved name for firmware.example"},
        {SessionEvent::kConnecting, "Connecting to socket address "},
        {SessionEvent::kConnected, "Connected to server"},
        {SessionEvent::kSendingRequest, "Sending request..."},
        {SessionEvent::kRequestSent, "Request sent"},
        {SessionEvent::kReceivingResponse, nullptr},
        {SessionEvent::kClosingConnection, "Closing the connection to the server"},
        {SessionEvent::kConnectionClosed, "Connection closed"},
        {SessionEvent::kRequestStarted, ""},
        {SessionEvent::kRequestComplete, "Request complete"},
        {static_cast<SessionEvent>(77), "Unknown status: 77"},
    };
    for (const auto& c : cases) {
        std::string text = "previous";
        bool shown = SessionEventText(c.event, host, text);
        EXPECT_EQ(shown, c.text != nullptr) << static_cast<int>(c.event);
        EXPECT_EQ(text, c.text != nullptr ? c.text : "previous") << static_cast<int>(c.event);
    }
    EXPECT_EQ(RequestCompleteText(true, 0x1C),
              "Request complete, dwResult = 00000001, dwError = 0000001C");
    EXPECT_EQ(RequestCompleteText(false, 22),
              "Request complete, dwResult = 00000000, dwError = 00000016");
}

TEST(SessionStatus, LongTextsAreCutTo511Characters) {
    std::string text;
    ASSERT_TRUE(SessionEventText(SessionEvent::kResolvingName, std::string(2000, 'n'), text));
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.rfind("Resolving name for nnn", 0), 0u);
}

TEST(Download, ReadsWholeContentInChunksWithProgressAndStatus) {
    TestHttpServer server;
    std::string body = Body(100000);
    server.SetFile("pkg.bin", body);
    // Each chunk takes 600 ms: the first falls into the first second, later
    // ones carry a rate.
    test::ManualClock clock;
    CWebGrab grab({}, clock);
    ProgressLog log;
    log.clock = &clock;
    log.step_ms = 600;
    std::optional<DownloadResult<std::vector<uint8_t>>> content;
    {
        // The rate keeps its decimal point under a German locale.
        testing::ScopedProcessLocale german("de_DE.UTF-8");
        content.emplace(grab.Download(server.BaseUrl() + "pkg.bin", {}, log.Progress()));
    }
    ASSERT_TRUE(*content) << content->Error().Describe();
    EXPECT_EQ(std::string((*content)->begin(), (*content)->end()), body);
    ASSERT_FALSE(log.bytes.empty());
    EXPECT_EQ(log.bytes.back(), body.size());

    // Chunks of at most 4095 bytes, each reported.
    std::vector<int> lengths;
    for (const auto& text : log.texts) {
        int length = 0;
        if (std::sscanf(text.c_str(), "Read %d bytes", &length) == 1) {
            lengths.push_back(length);
        }
    }
    ASSERT_GE(lengths.size(), 100000u / 4095);
    for (size_t i = 0; i < lengths.size(); ++i) {
        int previous = i == 0 ? 0 : lengths[i - 1];
        EXPECT_GT(lengths[i], previous);
        EXPECT_LE(lengths[i] - previous, 4095);
    }
    EXPECT_EQ(lengths.back(), 100000);
    auto first = std::find_if(log.texts.begin(), log.texts.end(),
                              [](const std::string& t) { return t.rfind("Read ", 0) == 0; });
    EXPECT_EQ(first->find("Kb/s"), std::string::npos) << *first;
    auto last = std::find_if(log.texts.rbegin(), log.texts.rend(),
                             [](const std::string& t) { return t.rfind("Read ", 0) == 0; });
    char expected[64];
    uint32_t seconds = static_cast<uint32_t>(log.bytes.size()) * 600 / 1000;
    std::snprintf(expected, sizeof expected, "Read 100000 bytes (%0.1f Kb/s)",
                  100000 / 1024.0 / seconds);
    EXPECT_EQ(*last, expected);

    EXPECT_TRUE(log.Saw("Connecting to socket address "));
    EXPECT_TRUE(log.Saw("Connected to server"));
    EXPECT_TRUE(log.Saw("Request sent"));
    EXPECT_TRUE(log.Saw("Request complete, dwResult = 00000001, dwError = 00000000"));
}

TEST(Download, FailsOnErrorStatusCutTransferAndRefusedConnection) {
    TestHttpServer server;
    HttpAnswer not_found;
    not_found.status = 404;
    not_found.body = "no such file";
    server.Set("missing.bin", not_found);
    HttpAnswer cut;
    cut.body = Body(50000);
    cut.cut_after = 20000;
    server.Set("cut.bin", cut);
    HttpAnswer server_error;
    server_error.status = 500;
    server_error.body = "<html>broken</html>";
    server.Set("error.bin", server_error);
    test::RefusingPort refusing;

    struct Case {
        std::string url;
        long http_status;
        std::string text_has;
    } cases[] = {
        {server.BaseUrl() + "missing.bin", 404, "404"},
        {server.BaseUrl() + "error.bin", 500, "500"},
        {server.BaseUrl() + "cut.bin", 200, "30000 bytes remaining"},
        {"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x", 0, "onnect"},
    };
    for (const auto& c : cases) {
        CWebGrab grab;
        ProgressLog log;
        DownloadResult<std::vector<uint8_t>> content = grab.Download(c.url, {}, log.Progress());
        ASSERT_FALSE(content) << c.url;
        const DownloadError& error = content.Error();
        EXPECT_EQ(error.failure, DownloadFailure::kNetwork) << c.url;
        EXPECT_EQ(error.url, c.url);
        EXPECT_EQ(error.http_status, c.http_status) << c.url;
        EXPECT_NE(error.curl_code, 0) << c.url;
        EXPECT_NE(error.text.find(c.text_has), std::string::npos) << c.url << ": " << error.text;
        EXPECT_LE(error.text.size(), kErrorTextMaxChars);
        EXPECT_EQ(error.Describe(), c.url + ": network or server error: " + error.text);
        // The request's own end is still told, with libcurl's code.
        ASSERT_FALSE(log.texts.empty());
        EXPECT_EQ(log.texts.back(), RequestCompleteText(false, error.curl_code));
    }
}

TEST(Download, StopEndsWithItsTextAndTheNextDownloadStartsClean) {
    TestHttpServer server;
    std::string body = Body(60000);
    HttpAnswer slow;
    slow.body = body;
    slow.piece_bytes = 4000;
    slow.piece_delay_ms = 5;
    server.Set("pkg.bin", slow);

    CWebGrab grab;
    std::stop_source cancel;
    ProgressLog log;
    log.on_bytes = [&](uint64_t read) {
        if (read >= 4000) {
            cancel.request_stop();
        }
    };
    DownloadResult<std::vector<uint8_t>> content =
        grab.Download(server.BaseUrl() + "pkg.bin", {}, log.Progress(), cancel.get_token());
    ASSERT_FALSE(content);
    EXPECT_EQ(content.Error().failure, DownloadFailure::kCancelled);
    EXPECT_EQ(content.Error().text, "Download cancelled by user");
    EXPECT_LT(log.bytes.back(), body.size());

    // Same grab, same session: a whole download.
    log.on_bytes = nullptr;
    content = grab.Download(server.BaseUrl() + "pkg.bin", {}, log.Progress());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), body.size());
}

TEST(Download, SilentServerEndsAfterTheStallTime) {
    TestHttpServer server;
    HttpAnswer silent;
    silent.never_answer = true;
    server.Set("index.ini", silent);
    HttpAnswer stalling;
    stalling.body = std::string(20000, 's');
    stalling.cut_after = 8000;
    stalling.hold_after_cut = true;
    server.Set("pkg.bin", stalling);
    for (const char* name : {"index.ini", "pkg.bin"}) {
        // Every clock reading is a second further: the stall time passes at once.
        test::SteppingClock clock(1000);
        CWebGrab grab({}, clock);
        DownloadResult<std::vector<uint8_t>> content =
            grab.Download(server.BaseUrl() + name, {}, {});
        ASSERT_FALSE(content) << name;
        EXPECT_EQ(content.Error().failure, DownloadFailure::kStalled) << name;
        EXPECT_EQ(content.Error().text, "Operation timed out: nothing received for 5 seconds");
    }
}

TEST(QueryUrlInfo, GivesHeadersAndFailsOnErrorStatus) {
    TestHttpServer server;
    server.SetFile("pkg.bin", Body(150));
    HttpAnswer no_length;
    no_length.body = "abc";
    no_length.content_length = false;
    server.Set("stream.bin", no_length);

    CWebGrab grab;
    DownloadResult<UrlInfo> info = grab.QueryUrlInfo(server.BaseUrl() + "pkg.bin", {}, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->last_modified, "Tue, 03 Jun 2025 10:00:00 GMT");
    EXPECT_EQ(info->content_length, 150);
    EXPECT_EQ(info->status_code, 200);
    EXPECT_EQ(server.Requests().back(), "HEAD pkg.bin");

    info = grab.QueryUrlInfo(server.BaseUrl() + "stream.bin", {}, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->last_modified, "");
    EXPECT_EQ(info->content_length, -1);

    info = grab.QueryUrlInfo(server.BaseUrl() + "nothing.bin", {}, {});
    ASSERT_FALSE(info);
    EXPECT_EQ(info.Error().http_status, 404);
}

// The tag counts anywhere before the first zero byte, even after binary bytes as in the "PK" case,
// and only in lower case. Contents with a zero byte are built with an explicit length (1 + 6 = 7,
// 3 + 1 + 6 = 10), since a plain literal would end at that byte.
TEST(HtmlPage, SearchedUpToTheFirstZeroByte) {
    struct Case {
        std::string content;
        bool html;
    } cases[] = {
        {"<html><body>404</body></html>", true},
        {"PK\x03\x04 binary <html> later", true},
        {std::string("\x00<html>", 7), false},
        {std::string("abc\x00<html>", 10), false},
        {"<HTML>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LooksLikeHtmlPage(test::Bytes(c.content)), c.html) << c.content;
    }
}

}  // namespace
}  // namespace morvane
