#include "base/error.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace morvane {
namespace {

Result<int> ReadCount(bool fail) {
    if (fail) {
        return Error::System(ENOENT).Failed("open the counter file");
    }
    return 42;
}

// A middle layer adds what it was doing; the step stays the innermost one's.
Result<void> Program(bool fail) {
    Result<int> count = ReadCount(fail);
    if (!count) {
        Error error = count.Error();
        error.At("channel limits", uint16_t{0x0203}).At("outer step");
        return error.Failed("program the logger");
    }
    return {};
}

TEST(ErrorTest, EachLayerAddsItsContextInFront) {
    Result<void> done = Program(true);
    ASSERT_FALSE(done);
    const Error& error = done.Error();
    EXPECT_EQ(error.Domain(), ErrorDomain::kSystem);
    EXPECT_EQ(error.Code(), ENOENT);
    EXPECT_EQ(error.Step(), "channel limits");
    EXPECT_EQ(error.Command(), uint16_t{0x0203});
    EXPECT_EQ(error.Describe(), std::string("failed to program the logger: failed to open the "
                                            "counter file: ") +
                                    std::strerror(ENOENT));
    EXPECT_TRUE(Program(false));
    Result<int> count = ReadCount(false);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 42);
}

TEST(ErrorTest, WithoutSystemTextTheDomainAndCodeAreTheReason) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {Error::LoggerStatus(0x80), "logger status 0x80"},
        {Error(ErrorDomain::kLink, static_cast<int32_t>(0x80080007u)), "link error 0x80080007"},
        {Error(ErrorDomain::kProgramming, -205), "programming error -205"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.Describe(), c.text);
    }
}

}  // namespace
}  // namespace morvane
