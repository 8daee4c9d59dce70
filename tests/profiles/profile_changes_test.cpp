// What a save changed, profile by profile, and the fingerprint the trail
// keeps of each profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/profile_changes.h"

namespace morvane {
namespace {

std::string File(const std::string& profiles, const std::string& newline = "\n") {
    return "<KLV20MorvaneProfile>" + newline + "<Header/>" + newline + "<Profiles>" + newline +
           profiles + "</Profiles>" + newline + "</KLV20MorvaneProfile>" + newline;
}

std::string Profile(const std::string& name, const std::string& interval,
                    const std::string& more = "", const std::string& newline = "\n") {
    return "<Profile>" + newline + "  <Name>" + name + "</Name>" + newline + "  <Interval>" +
           interval + "</Interval>" + newline + more + "</Profile>" + newline;
}

TEST(ProfileFingerprint, LineEndingsMadeOne) {
    const std::string lf = Profile("A", "1", "", "\n");
    EXPECT_EQ(ProfileFingerprint(lf), ProfileFingerprint(Profile("A", "1", "", "\r\n")));
    EXPECT_EQ(ProfileFingerprint(lf), ProfileFingerprint(Profile("A", "1", "", "\r")));
    EXPECT_NE(ProfileFingerprint(lf), ProfileFingerprint(Profile("A", "2", "", "\n")));
    // A blank more is a change: the bytes are what is fingerprinted.
    EXPECT_NE(ProfileFingerprint(lf), ProfileFingerprint(Profile("A ", "1", "", "\n")));
    EXPECT_EQ(ProfileFingerprint(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct DiffCase {
    const char* what;
    std::string before;
    std::string after;
    std::vector<ProfileRename> renames;
    // Each delta as "kind name[<-previous]: key old>new, ..."
    std::vector<std::string> expected;
};

std::string Describe(const ProfileDelta& d) {
    std::string text = std::string(ProfileChangeKindText(d.kind)) + " " + d.name;
    if (!d.previous_name.empty()) {
        text += "<-" + d.previous_name;
    }
    text += ":";
    for (const KeyChange& k : d.keys) {
        text += " " + k.key + " " + k.old_value + ">" + k.new_value;
    }
    return text;
}

TEST(DiffProfileFiles, EachKindWithItsKeys) {
    const std::string zones =
        "  <AlarmZones><AlarmZone><Min>1</Min></AlarmZone><AlarmZone><Min>2</Min></AlarmZone>"
        "</AlarmZones>\n";
    const std::string zones_changed =
        "  <AlarmZones><AlarmZone><Min>1</Min></AlarmZone><AlarmZone><Min>5</Min></AlarmZone>"
        "</AlarmZones>\n";
    const DiffCase cases[] = {
        {"nothing changed", File(Profile("A", "1")), File(Profile("A", "1")), {}, {}},
        {"only the line endings changed",
         File(Profile("A", "1")),
         File(Profile("A", "1", "", "\r\n"), "\r\n"),
         {},
         {}},
        {"a value changed",
         File(Profile("A", "1") + Profile("B", "1")),
         File(Profile("A", "1") + Profile("B", "7")),
         {},
         {"changed B: Interval 1>7"}},
        {"a new and a deleted profile",
         File(Profile("A", "1")),
         File(Profile("B", "2")),
         {},
         {"new B: Name >B Interval >2", "deleted A: Name A> Interval 1>"}},
        {"a rename",
         File(Profile("A", "1")),
         File(Profile("C", "1")),
         {{"A", "C"}},
         {"renamed C<-A: Name A>C"}},
        {"a copy is new, though named as a rename",
         File(Profile("A", "1")),
         File(Profile("A", "1") + Profile("C", "1")),
         {{"A", "C"}},
         {"new C: Name >C Interval >1"}},
        {"repeated keys carry their number",
         File(Profile("A", "1", zones)),
         File(Profile("A", "1", zones_changed)),
         {},
         {"changed A: AlarmZones/AlarmZone[2]/Min 2>5"}},
        {"a password only as changed",
         File(Profile("A", "1",
                      "  <LoggerPassword>5ebe2294ecd0e0f08eab7690d2a6ee69</LoggerPassword>\n")),
         File(Profile("A", "1",
                      "  <LoggerPassword>0cc175b9c0f1b6a831c399e269772661</LoggerPassword>\n")),
         {},
         {"changed A: LoggerPassword changed>changed"}},
        {"a password set",
         File(Profile("A", "1")),
         File(Profile("A", "1",
                      "  <LoggerPassword>5ebe2294ecd0e0f08eab7690d2a6ee69</LoggerPassword>\n")),
         {},
         {"changed A: LoggerPassword >changed"}},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ProfileDelta> deltas;
        std::string reason;
        ASSERT_TRUE(DiffProfileFiles(c.before, c.after, c.renames, deltas, reason)) << reason;
        std::vector<std::string> got;
        for (const ProfileDelta& d : deltas) {
            got.push_back(Describe(d));
            EXPECT_EQ(d.fingerprint_after.empty(), d.kind == ProfileChangeKind::kDeleted);
            EXPECT_EQ(d.fingerprint_before.empty(), d.kind == ProfileChangeKind::kNew);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A Windows-1252 file's texts come out as UTF-8, and its element is kept as
// UTF-8, so that a later diff reads it either way.
TEST(DiffProfileFiles, Windows1252TextsAsUtf8) {
    std::vector<ProfileDelta> deltas;
    std::string reason;
    ASSERT_TRUE(DiffProfileFiles(File(Profile("A", "1",
                                              "<Remark>5 \xB0"
                                              "C</Remark>\n")),
                                 File(Profile("A", "1",
                                              "<Remark>8 \xB0"
                                              "C</Remark>\n")),
                                 {}, deltas, reason))
        << reason;
    ASSERT_EQ(deltas.size(), 1u);
    ASSERT_EQ(deltas[0].keys.size(), 1u);
    EXPECT_EQ(deltas[0].keys[0].old_value,
              "5 \xC2\xB0"
              "C");
    EXPECT_EQ(deltas[0].keys[0].new_value,
              "8 \xC2\xB0"
              "C");
    EXPECT_NE(deltas[0].element_after.find("8 \xC2\xB0"
                                           "C"),
              std::string::npos);
    // The kept UTF-8 element against the file's own bytes: no difference.
    EXPECT_TRUE(DiffProfileKeys(deltas[0].element_after, true,
                                Profile("A", "1",
                                        "<Remark>8 \xB0"
                                        "C</Remark>\n"),
                                false)
                    .empty());
}

TEST(DiffProfileFiles, UnreadableFileIsAnError) {
    std::vector<ProfileDelta> deltas;
    std::string reason;
    EXPECT_FALSE(DiffProfileFiles(File(Profile("A", "1")), "<broken", {}, deltas, reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace morvane
