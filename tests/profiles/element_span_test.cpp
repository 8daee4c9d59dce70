// A profile's fingerprint is the SHA-256 of its element's bytes as they
// stand in config.xml, line endings made one, whatever the tabs, comments and
// markup inside it.
#include <gtest/gtest.h>

#include "base/digest_hex.h"
#include "profiles/element_span.h"
#include "profiles/profile_reader.h"
#include "test_support.h"

namespace morvane {
namespace {

std::string Document(const std::string& profiles, const std::string& newline = "\n") {
    return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + newline +
           "<!-- a <Profile> in a comment -->" + newline + "<KLV20MorvaneProfile>" + newline +
           "\t<Header><X>1</X></Header>" + newline + "\t<Profiles>" + newline + profiles + newline +
           "\t</Profiles>" + newline + "</KLV20MorvaneProfile>" + newline;
}

TEST(ElementSpan, FingerprintIsTheElementsOwnBytes) {
    struct Case {
        const char* what;
        std::string first;   // the first profile element, as written
        std::string second;  // the second one
        std::string newline;
    };
    const std::string kPlain = "<Profile><Name>A</Name><LoggerType>10</LoggerType></Profile>";
    const std::string kTricky =
        "<Profile  note=\"a > b\" other='c/>'>\t<Name>B \xB0"
        "C</Name>"
        "<!-- </Profile> -->\r\n  <Remark><![CDATA[</Profile>]]></Remark><Empty/>"
        "<LoggerType>11</LoggerType>\t</Profile>";
    // Its line ending inside made "\n".
    std::string one_ending = kTricky;
    one_ending.replace(one_ending.find("\r\n"), 2, "\n");
    const std::string kTrickyFingerprint = Sha256Hex(one_ending);
    for (const Case& c : std::vector<Case>{
             {"LF", kPlain, kTricky, "\n"},
             {"CRLF", kPlain, kTricky, "\r\n"},
             {"CR", kPlain, kTricky, "\r"},
             {"same line", kPlain + kTricky, "", "\n"},
             {"tabs before", "\t\t\t" + kPlain, "\t" + kTricky, "\n"},
         }) {
        SCOPED_TRACE(c.what);
        testing::TempFolder dir;
        std::string body = c.second.empty() ? c.first : c.first + c.newline + c.second;
        std::string file = dir.Write("config.xml", Document(body, c.newline));
        ProfileList profiles = LoadProfiles(file);
        ASSERT_EQ(profiles.size(), 2u);
        // Leading tabs and line breaks are not part of the element.
        EXPECT_EQ(profiles[0]->element_sha256, Sha256Hex(kPlain));
        EXPECT_EQ(profiles[1]->element_sha256, kTrickyFingerprint);
        EXPECT_EQ(profiles[1]->name.bytes,
                  "B \xB0"
                  "C");
    }
}

TEST(ElementSpan, UTF8FileFingerprintsTheElementsBytes) {
    // Parsed as UTF-8, a character counts one column and the byte-order mark
    // none, so the element must still be found by its bytes.
    const std::string kFirst = "<Profile><Name>\xC3\xA4\xE2\x82\xAC</Name></Profile>";
    const std::string kSecond = "<Profile><Name>B</Name></Profile>";
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bom.empty() ? "no mark" : "byte-order mark");
        testing::TempFolder dir;
        std::string text = bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
                           "<KLV20MorvaneProfile><Header/><Profiles>" + kFirst +
                           "<!-- \xC3\xBC\xF0\x9F\x98\x80 -->" + kSecond +
                           "</Profiles></KLV20MorvaneProfile>\r\n";
        ProfileList profiles = LoadProfiles(dir.Write("config.xml", text));
        ASSERT_EQ(profiles.size(), 2u);
        EXPECT_EQ(profiles[0]->element_sha256, Sha256Hex(kFirst));
        EXPECT_EQ(profiles[1]->element_sha256, Sha256Hex(kSecond));
    }
}

TEST(ElementSpan, LineEndingsDoNotChangeTheFingerprint) {
    const std::string lf = "<Profile>\n\t<Name>A</Name>\n\t<Start>1</Start>\n</Profile>";
    EXPECT_EQ(ElementFingerprint(lf), Sha256Hex(lf));
    for (const char* ending : {"\r\n", "\r"}) {
        std::string other;
        for (char c : lf) {
            other += c == '\n' ? std::string(ending) : std::string(1, c);
        }
        EXPECT_EQ(ElementFingerprint(other), Sha256Hex(lf)) << other;
    }
    // A line ending is not a blank: the bytes otherwise count as they are.
    EXPECT_NE(ElementFingerprint("<Profile>\n</Profile>"),
              ElementFingerprint("<Profile></Profile>"));
}

TEST(ElementSpan, EditsChangeTheFingerprintOfThatProfileOnly) {
    testing::TempFolder dir;
    std::string a = "<Profile><Name>A</Name></Profile>";
    std::string b = "<Profile><Name>B</Name><Start>1</Start></Profile>";
    std::string b2 = "<Profile><Name>B</Name><Start>2</Start></Profile>";
    ProfileList before = LoadProfiles(dir.Write("one.xml", Document(a + "\n" + b)));
    ProfileList after = LoadProfiles(dir.Write("two.xml", Document(a + "\n" + b2)));
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(before[0]->element_sha256, after[0]->element_sha256);
    EXPECT_NE(before[1]->element_sha256, after[1]->element_sha256);
}

TEST(ElementSpan, PositionsOutsideOrNotAtTheElementGiveNothing) {
    std::string raw = "<a>\r\n<b x='>'/>\n<c></c>";
    EXPECT_EQ(OffsetOfRowColumn(raw, 2, 1), 5u);
    EXPECT_EQ(OffsetOfRowColumn(raw, 3, 1), 16u);
    EXPECT_FALSE(OffsetOfRowColumn(raw, 4, 1));
    EXPECT_FALSE(OffsetOfRowColumn(raw, 0, 1));
    auto span = ElementSpan(raw, 5, "b");
    ASSERT_TRUE(span);
    EXPECT_EQ(raw.substr(span->offset, span->length), "<b x='>'/>");
    EXPECT_FALSE(ElementSpan(raw, 5, "c"));           // another element there
    EXPECT_FALSE(ElementSpan("<a><b></b>", 0, "a"));  // never closed
}

}  // namespace
}  // namespace morvane
