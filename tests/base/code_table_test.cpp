#include "base/code_table.h"

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/link_codes.h"
#include "base/own_codes.h"

namespace morvane {
namespace {

// Every code of every family: the named ones, and members of the families
// that are numbered rather than named.
std::vector<int32_t> EveryFamily() {
    std::vector<int32_t> codes;
    for (const CodeTexts& row : TabledCodes()) {
        codes.push_back(row.code);
    }
    for (uint8_t status : {0x01, 0x05, 0x80, 0xA0, 0xFF}) {
        codes.push_back(static_cast<int32_t>(LoggerStatusCode(status)));
    }
    for (int errno_value : {EACCES, EPERM, ENODEV, EIO}) {
        codes.push_back(errno_value);
    }
    for (int s = 0; s < static_cast<int>(VerifySetting::kCount); ++s) {
        codes.push_back(VerifyFailureCode(static_cast<VerifySetting>(s), uint8_t{3}));
    }
    // Unnamed members of the link's families, and a code of no family.
    for (uint32_t code : {0x80080077u, 0x50000005u, 0x12345678u}) {
        codes.push_back(static_cast<int32_t>(code));
    }
    return codes;
}

TEST(CodeTableTest, EveryCodeHasItsTextsAndReadsBackAsItself) {
    for (int32_t code : EveryFamily()) {
        SCOPED_TRACE(ShownCodeText(code));
        CodeTexts texts = CodeTextsOf(code);
        EXPECT_FALSE(texts.name.empty());
        EXPECT_FALSE(texts.developer.empty());
        EXPECT_FALSE(texts.operator_text.empty());
        EXPECT_FALSE(texts.meaning.empty());
        EXPECT_FALSE(texts.what.empty());
        EXPECT_FALSE(texts.advice.empty());
        EXPECT_EQ(ShownCode(ErrorOfShownCode(code)), code);
    }
}

// Rows share a plain sentence only where the operator cannot tell the
// conditions apart; any other shared text is a row copied by accident.
TEST(CodeTableTest, NoTwoCodesShareAnEntryByAccident) {
    const std::set<std::set<int32_t>> shared_on_purpose = {
        {static_cast<int32_t>(kErrNotSupported), static_cast<int32_t>(kErrOpenDefaultNotSupported)},
        {static_cast<int32_t>(kErrNoLink), static_cast<int32_t>(kErrNotConnected),
         static_cast<int32_t>(kErrNoDevice)},
        {static_cast<int32_t>(kErrBadAnswerLength), static_cast<int32_t>(kErrWrongAnswerLength)},
    };
    std::map<std::string, std::set<int32_t>> by_name;
    std::map<std::string, std::set<int32_t>> by_developer;
    std::map<std::string, std::set<int32_t>> by_meaning;
    for (const CodeTexts& texts : TabledCodes()) {
        by_name[texts.name].insert(texts.code);
        by_developer[texts.developer].insert(texts.code);
        by_meaning[texts.meaning].insert(texts.code);
    }
    for (const auto& [name, codes] : by_name) {
        EXPECT_EQ(codes.size(), 1u) << name;
    }
    for (const auto& [developer, codes] : by_developer) {
        EXPECT_EQ(codes.size(), 1u) << developer;
    }
    for (const auto& [meaning, codes] : by_meaning) {
        if (codes.size() > 1) {
            EXPECT_TRUE(shared_on_purpose.count(codes) == 1) << meaning;
        }
    }
}

// One code, three readers: the developer's line, the record's words, the
// detail line; and -1 against the link's 0xFFFFFFFF.
TEST(CodeTableTest, EachReaderGetsItsOwnSentence) {
    CodeTexts read_failed = CodeTextsOf(static_cast<int32_t>(kErrReadFailed));
    EXPECT_EQ(DescribeResultCode(kErrReadFailed),
              "0x80080007 kErrReadFailed: reading input reports failed or timed out");
    EXPECT_EQ(read_failed.meaning, "the logger did not answer in time");
    EXPECT_EQ(read_failed.what, "The logger did not answer, or its answer was not complete.");
    EXPECT_EQ(read_failed.operator_text, "80080007");
    EXPECT_EQ(ShownCodeText(static_cast<int32_t>(kErrReadFailed)), "0x80080007");

    EXPECT_EQ(CodeTextsOf(kCodeCannotReprogram).name, "kCodeCannotReprogram");
    EXPECT_EQ(ShownCodeText(kCodeCannotReprogram), "-1");
    EXPECT_EQ(LinkCodeTextsOf(kErrNoDevice).name, "kErrNoDevice");

    CodeTexts refused = CodeTextsOf(static_cast<int32_t>(LoggerStatusCode(0x80)));
    EXPECT_EQ(refused.domain, ErrorDomain::kLoggerStatus);
    EXPECT_EQ(refused.what, "The logger refused the command (its status 0x80).");
    EXPECT_EQ(CodeTextsOf(EACCES).what, "This user may not open the logger.");
}

}  // namespace
}  // namespace morvane
