// HTTP session and whole-content reads against a server on 127.0.0.1.
#include "update/web_grab.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/scoped_process_locale.h"
#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"

namespace morvane {
namespace {

using test::HttpAnswer;
using test::TestHttpServer;

// Keeps the texts in the order they arrive. Saw wants the whole text to be equal, not a part of
// it.
class StatusLog final : public IStatusLine {
public:
    std::vector<std::string> texts;
    void SetStatus(const std::string& text) override { texts.push_back(text); }
    bool Saw(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// Stands in for the passing of time as well: with a clock set, each reported position moves it on
// by step_ms, so a test decides how long a chunk seems to take. Without a clock it only records.
class ProgressLog final : public IProgressBar {
public:
    std::vector<int> positions;
    test::ManualClock* clock = nullptr;  // moved on by each chunk
    uint32_t step_ms = 0;
    void SetRange(int) override {}
    void SetPos(int pos) override {
        positions.push_back(pos);
        if (clock != nullptr) {
            clock->Advance(step_ms);
        }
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

TEST(SessionStatus, NotificationsBecomeTheirTexts) {
    StatusLog log;
    auto session = CWebGrabSession::Open("", &log);
    ASSERT_NE(session, nullptr);
    const char host[] = "firmware.example";
    // The first word is shown as dwResult and the second as dwError, each as eight hexadecimal
    // digits: 0x1C becomes 0000001C. The cases pass this with length 8 for both words, and with 4,
    // where the text has no numbers.
    uint32_t words[2] = {1, 0x1C};
    struct Case {
        int code;
        const void* info;
        size_t length;
        const char* text;  // nullptr: nothing shown
    } cases[] = {
        {kStatusResolvingName, host, sizeof host, "Resolving name for firmware.example"},
        {kStatusNameResolved, host, sizeof host, "Resolved name for firmware.example"},
        {kStatusConnectingToServer, nullptr, 0, "Connecting to socket address "},
        {kStatusConnectedToServer, nullptr, 0, "Connected to server"},
        {kStatusSendingRequest, nullptr, 0, "Sending request..."},
        {kStatusRequestSent, nullptr, 0, "Request sent"},
        {kStatusReceivingResponse, nullptr, 0, nullptr},
        {kStatusResponseReceived, nullptr, 0, nullptr},
        {kStatusHandleClosing, nullptr, 0, nullptr},
        {kStatusClosingConnection, nullptr, 0, "Closing the connection to the server"},
        {kStatusConnectionClosed, nullptr, 0, "Connection closed"},
        {kStatusHandleCreated, nullptr, 0, ""},
        {kStatusRequestComplete, words, 8,
         "Request complete, dwResult = 00000001, dwError = 0000001C"},
        {kStatusRequestComplete, words, 4, "Request complete"},
        {kStatusRequestComplete, nullptr, 0, "Request complete"},
        {77, nullptr, 0, "Unknown status: 77"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the size check proves one notification gives exactly one
        // text.
        log.texts.clear();
        session->OnStatus(c.code, c.info, c.length);
        // nullptr and "" differ: the first wants no call of SetStatus, the second wants one call
        // with an empty text, as for kStatusHandleCreated.
        if (c.text == nullptr) {
            EXPECT_TRUE(log.texts.empty()) << c.code;
        } else {
            ASSERT_EQ(log.texts.size(), 1u) << c.code;
            EXPECT_EQ(log.texts[0], c.text) << c.code;
        }
    }
}

TEST(SessionStatus, LongTextsAreCutTo511Characters) {
    StatusLog log;
    auto session = CWebGrabSession::Open("", &log);
    std::string long_name(2000, 'n');
    // The length counts the terminating zero, as sizeof host does in the cases above.
    session->OnStatus(kStatusResolvingName, long_name.c_str(), long_name.size() + 1);
    ASSERT_EQ(log.texts.size(), 1u);
    // The limit holds for the whole text: "Resolving name for " takes 19 characters, which leaves
    // 492 of the 2000 letters.
    EXPECT_EQ(log.texts[0].size(), 511u);
    EXPECT_EQ(log.texts[0].rfind("Resolving name for nnn", 0), 0u);
}

TEST(DownloadToBuffer, ReadsWholeContentInChunksWithProgressAndStatus) {
    TestHttpServer server;
    std::string body = Body(100000);
    server.SetFile("pkg.bin", body);
    // Each chunk takes 600 ms: the first falls into the first second, later
    // ones carry a rate.
    test::ManualClock clock;
    CWebGrab grab(clock);
    StatusLog status;
    ProgressLog progress;
    progress.clock = &clock;
    progress.step_ms = 600;
    grab.progress = &progress;
    std::vector<uint8_t> buffer;
    {
        // The rate keeps its decimal point under a German locale.
        testing::ScopedProcessLocale german("de_DE.UTF-8");
        // The guard lives only in this block, so the expected rate further down is formatted after
        // its end, not under the German locale.
        ASSERT_TRUE(grab.DownloadToBuffer(server.BaseUrl() + "pkg.bin", buffer, "", &status));
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), body);
    EXPECT_EQ(grab.bytes_read, body.size());
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), 1000);

    // Chunks of at most 4095 bytes, each reported.
    std::vector<int> lengths;
    // Picks out the "Read N bytes" texts; sscanf returns 1 for these alone, and the connection
    // texts between them are passed over.
    for (const auto& text : status.texts) {
        int length = 0;
        if (std::sscanf(text.c_str(), "Read %d bytes", &length) == 1) {
            lengths.push_back(length);
        }
    }
    // Whole division gives 24. Stopping here also keeps lengths.back() and the two iterators below
    // from being used when no "Read" text came.
    ASSERT_GE(lengths.size(), 100000u / 4095);
    for (size_t i = 0; i < lengths.size(); ++i) {
        // The texts carry running totals, so a chunk's size is the difference to the total before
        // it, and to 0 for the first.
        int previous = i == 0 ? 0 : lengths[i - 1];
        EXPECT_GT(lengths[i], previous);
        EXPECT_LE(lengths[i] - previous, 4095);
    }
    EXPECT_EQ(lengths.back(), 100000);
    auto first = std::find_if(status.texts.begin(), status.texts.end(),
                              [](const std::string& t) { return t.rfind("Read ", 0) == 0; });
    EXPECT_EQ(first->find("Kb/s"), std::string::npos) << *first;
    // Searched from the end, because other texts such as "Request complete" may follow the last
    // "Read" text.
    auto last = std::find_if(status.texts.rbegin(), status.texts.rend(),
                             [](const std::string& t) { return t.rfind("Read ", 0) == 0; });
    char expected[64];
    // Each position report added 600 ms, and the rate counts whole seconds. With 25 reports that
    // is 25 * 600 / 1000 = 15 seconds, and 100000 / 1024 / 15 gives "6.5 Kb/s".
    uint32_t seconds = static_cast<uint32_t>(progress.positions.size()) * 600 / 1000;
    std::snprintf(expected, sizeof expected, "Read 100000 bytes (%0.1f Kb/s)",
                  100000 / 1024.0 / seconds);
    EXPECT_EQ(*last, expected);

    EXPECT_TRUE(status.Saw("Connecting to socket address "));
    EXPECT_TRUE(status.Saw("Connected to server"));
    EXPECT_TRUE(status.Saw("Request sent"));
    EXPECT_TRUE(status.Saw("Request complete, dwResult = 00000001, dwError = 00000000"));
}

TEST(DownloadToBuffer, FailsOnErrorStatusCutTransferAndRefusedConnection) {
    TestHttpServer server;
    HttpAnswer not_found;
    not_found.status = 404;
    not_found.body = "no such file";
    server.Set("missing.bin", not_found);
    HttpAnswer cut;
    cut.body = Body(50000);
    // Content-Length still announces 50000 bytes, so closing after 20000 leaves the 30000 that the
    // error text must name.
    cut.cut_after = 20000;
    server.Set("cut.bin", cut);
    HttpAnswer server_error;
    server_error.status = 500;
    server_error.body = "<html>broken</html>";
    server.Set("error.bin", server_error);
    // Has to live until the loop ends: it keeps the port bound, so that nothing else can listen
    // there.
    test::RefusingPort refusing;

    struct Case {
        std::string url;
        // A part of the last status text. "onnect" leaves out the first letter, so it fits both
        // "Connect" and "connect".
        std::string status_has;
    } cases[] = {
        {server.BaseUrl() + "missing.bin", "404"},
        {server.BaseUrl() + "error.bin", "500"},
        {server.BaseUrl() + "cut.bin", "30000 bytes remaining"},
        {"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x", "onnect"},
    };
    for (const auto& c : cases) {
        // A new grab for each case, so no session or state of a failed download reaches the next
        // one.
        CWebGrab grab;
        StatusLog status;
        std::vector<uint8_t> buffer;
        EXPECT_FALSE(grab.DownloadToBuffer(c.url, buffer, "", &status)) << c.url;
        ASSERT_FALSE(status.texts.empty());
        EXPECT_NE(status.texts.back().find(c.status_has), std::string::npos)
            << c.url << ": " << status.texts.back();
        EXPECT_LE(status.texts.back().size(), kErrorTextMaxChars);
    }
}

TEST(DownloadToBuffer, CancelEndsWithItsTextAndTheNextDownloadStartsClean) {
    TestHttpServer server;
    std::string body = Body(60000);
    HttpAnswer slow;
    slow.body = body;
    // 60000 bytes in pieces of 4000 make 15 pieces with a pause before each, so the transfer is
    // still running when the progress window cancels.
    slow.piece_bytes = 4000;
    slow.piece_delay_ms = 5;
    server.Set("pkg.bin", slow);

    class CancellingProgress final : public IProgressBar {
    public:
        CWebGrab* grab = nullptr;
        void SetRange(int) override {}
        void SetPos(int pos) override {
            // Fires early on a scale that ends at 1000, and only once: the second download reports
            // to the same object and must run to its end.
            if (pos >= 40 && armed) {
                armed = false;
                grab->cancel = true;
            }
        }
        bool armed = true;
    } progress;
    CWebGrab grab;
    progress.grab = &grab;
    grab.progress = &progress;
    StatusLog status;
    std::vector<uint8_t> buffer;
    EXPECT_FALSE(grab.DownloadToBuffer(server.BaseUrl() + "pkg.bin", buffer, "", &status));
    EXPECT_EQ(status.texts.back(), "Download cancelled by user");
    // The download takes the flag back itself. If it stayed set, the next download on this grab
    // would be cancelled too.
    EXPECT_FALSE(grab.cancel);
    EXPECT_LT(buffer.size(), body.size());

    // Same grab, same session: a whole download.
    ASSERT_TRUE(grab.DownloadToBuffer(server.BaseUrl() + "pkg.bin", buffer, "", &status));
    // The buffer went in with whatever the cancelled run left there; an equal size shows that the
    // new content replaced it and was not appended.
    EXPECT_EQ(buffer.size(), body.size());
}

TEST(DownloadToBuffer, SilentServerEndsAfterTheStallTime) {
    TestHttpServer server;
    HttpAnswer silent;
    silent.never_answer = true;
    server.Set("index.ini", silent);
    HttpAnswer stalling;
    stalling.body = std::string(20000, 's');
    // The two names stall at different points: index.ini before any answer, pkg.bin after 8000 of
    // 20000 bytes with the connection held open. A closed connection would end as a cut transfer
    // instead.
    stalling.cut_after = 8000;
    stalling.hold_after_cut = true;
    server.Set("pkg.bin", stalling);
    for (const char* name : {"index.ini", "pkg.bin"}) {
        // Every clock reading is a second further: the stall time passes at once.
        test::SteppingClock clock(1000);
        CWebGrab grab(clock);
        StatusLog status;
        std::vector<uint8_t> buffer;
        EXPECT_FALSE(grab.DownloadToBuffer(server.BaseUrl() + name, buffer, "", &status));
        EXPECT_EQ(status.texts.back(), "Operation timed out: nothing received for 5 seconds");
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
    std::string modified;
    int64_t length = 0;
    long code = 0;
    ASSERT_TRUE(
        grab.QueryUrlInfo(server.BaseUrl() + "pkg.bin", modified, length, code, "", nullptr));
    EXPECT_EQ(modified, "Tue, 03 Jun 2025 10:00:00 GMT");
    EXPECT_EQ(length, 150);
    EXPECT_EQ(code, 200);
    // The length came from a HEAD request, so no body was transferred for it.
    EXPECT_EQ(server.Requests().back(), "HEAD pkg.bin");

    ASSERT_TRUE(
        grab.QueryUrlInfo(server.BaseUrl() + "stream.bin", modified, length, code, "", nullptr));
    // The variables still hold the values of pkg.bin from the call before. A missing header must
    // overwrite them, with an empty date and a length of -1, so that no old value passes for the
    // new file's.
    EXPECT_EQ(modified, "");
    EXPECT_EQ(length, -1);

    EXPECT_FALSE(
        grab.QueryUrlInfo(server.BaseUrl() + "nothing.bin", modified, length, code, "", nullptr));
    // The status code is filled in even though the call fails, so a caller can tell why.
    EXPECT_EQ(code, 404);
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
