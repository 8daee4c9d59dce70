// The trail of profile changes in both stores: rows kept as written, the
// listing's filters, the last state of each profile, a save's rows written
// together or not at all, and a profile changed outside Morvane recorded once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "records/postgres_record_store.h"
#include "records/profile_trail.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

ProfileChangeRow Row(const std::string& id, const std::string& time, const std::string& profile,
                     const std::string& action, const std::string& after,
                     const std::string& previous = "") {
    ProfileChangeRow row;
    row.change_id = id;
    row.time_utc = time;
    row.station = "bench-1";
    row.operator_name = "Anna \xC3\x84";
    row.profile_name = profile;
    row.previous_name = previous;
    row.action = action;
    row.keys = {{"Remark", "a \"quoted\"\nline", "\xE2\x82\xAC 5"}, {"Interval", "", "7"}};
    row.reason = "audit, item 7";
    row.fingerprint_after = after;
    row.element_after = after.empty() ? "" : "<Profile><Name>" + profile + "</Name></Profile>";
    return row;
}

std::string File(const std::string& profiles) {
    return "<KLV20MorvaneProfile><Header/><Profiles>" + profiles +
           "</Profiles></KLV20MorvaneProfile>";
}

void ExerciseTrail(IProfileTrail& trail) {
    std::string error;
    ASSERT_TRUE(
        trail.WriteChanges({Row("01", "2026-12-01T10:00:00.000Z", "A", "new", "fa"),
                            Row("02", "2026-12-02T10:00:00.000Z", "B", "renamed", "fb", "A"),
                            Row("03", "2026-12-03T10:00:00.000Z", "C", "deleted", "")},
                           error))
        << error;
    // A batch with a row the store refuses (a time that is none) leaves nothing.
    EXPECT_FALSE(trail.WriteChanges({Row("04", "2026-12-04T10:00:00.000Z", "D", "new", "fd"),
                                     Row("05", "yesterday", "E", "new", "fe")},
                                    error));

    std::vector<ProfileChangeRow> rows;
    ASSERT_TRUE(trail.ReadChanges({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].change_id, "03");  // newest first
    EXPECT_EQ(rows[1].previous_name, "A");
    EXPECT_EQ(rows[2].operator_name, "Anna \xC3\x84");
    ASSERT_EQ(rows[2].keys.size(), 2u);
    EXPECT_EQ(rows[2].keys[0].old_value, "a \"quoted\"\nline");
    EXPECT_EQ(rows[2].keys[0].new_value, "\xE2\x82\xAC 5");
    EXPECT_EQ(rows[2].element_after, "<Profile><Name>A</Name></Profile>");

    struct Case {
        ProfileChangeQuery query;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{"2026-12-02T00:00:00.000Z", "", "", ""}, {"03", "02"}},
        {{"", "2026-12-02T10:00:00.000Z", "", ""}, {"01"}},
        {{"", "", "A", ""}, {"02", "01"}},  // the rename names A as its previous name
        {{"2026-12-01T12:00:00.000Z", "", "A", ""}, {"02"}},
        {{"", "", "Z", ""}, {}},
        // Part of the name or the previous name, ignoring case.
        {{"", "", "", "a"}, {"02", "01"}},
        {{"", "", "", "%"}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(trail.ReadChanges(c.query, rows, error)) << error;
        std::vector<std::string> ids;
        for (const ProfileChangeRow& row : rows) {
            ids.push_back(row.change_id);
        }
        EXPECT_EQ(ids, c.ids) << c.query.since_utc << " " << c.query.until_utc << " "
                              << c.query.profile << " " << c.query.profile_contains;
    }

    std::map<std::string, KnownProfile> known;
    ASSERT_TRUE(trail.KnownProfiles("bench-1", known, error)) << error;
    EXPECT_EQ(known["A"].fingerprint, "");  // renamed away
    EXPECT_EQ(known["B"].fingerprint, "fb");
    EXPECT_EQ(known["C"].fingerprint, "");  // deleted
    ASSERT_TRUE(trail.KnownProfiles("elsewhere", known, error)) << error;
    EXPECT_TRUE(known.empty());

    // B as the trail knows it differs (its fingerprint is no real one), D is
    // new: both recorded once, and the next check finds nothing.
    const std::string file = File(
        "<Profile><Name>B</Name><Remark>x</Remark></Profile><Profile><Name>D</Name></Profile>");
    EXPECT_EQ(RecordOutsideChanges(trail, file, "bench-1", error), 2) << error;
    EXPECT_EQ(RecordOutsideChanges(trail, file, "bench-1", error), 0) << error;
    ASSERT_TRUE(trail.ReadChanges({"", "", "B", ""}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "changed outside Morvane");
    EXPECT_EQ(rows[0].fingerprint_before, "fb");
    ASSERT_EQ(rows[0].keys.size(), 1u);  // told from the element the trail kept
    EXPECT_EQ(rows[0].keys[0].key, "Remark");
    EXPECT_EQ(rows[0].keys[0].new_value, "x");
    // A profile the trail knows that is gone is recorded once too.
    const std::string fewer = File("<Profile><Name>D</Name></Profile>");
    EXPECT_EQ(RecordOutsideChanges(trail, fewer, "bench-1", error), 1) << error;
    EXPECT_EQ(RecordOutsideChanges(trail, fewer, "bench-1", error), 0) << error;
}

TEST(ProfileTrailStore, Sqlite) {
    testing::TempFolder folder;
    std::string error;
    auto store = SqliteRecordStore::Open(folder.File("records/records.sqlite"), true, error);
    ASSERT_NE(store, nullptr) << error;
    ExerciseTrail(*store);
    // Each row was sealed as it was written, the station's chain without a
    // gap (the batch refused took no place) and each link given by the row
    // as it reads back.
    std::vector<ProfileChangeRow> rows;
    ASSERT_TRUE(store->ReadChanges({}, rows, error)) << error;
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.seal.seq < b.seal.seq; });
    SealLink link{};
    SealSignature signature{};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].seal.seq, static_cast<int64_t>(i + 1));
        SealLink own{};
        SealSignature own_signature{};
        ASSERT_TRUE(FromHex(rows[i].seal.link, own) &&
                    FromHex(rows[i].seal.signature, own_signature));
        EXPECT_EQ(ChainLink(CanonicalProfileChange(rows[i]), link, signature), own)
            << rows[i].change_id;
        link = own;
        signature = own_signature;
    }
    EXPECT_EQ(rows.size(), 6u);
}

// A file of the same schema version made without the trail's table (another
// version's) gets the table on first use.
TEST(ProfileTrailStore, SqliteFileWithoutTheTableGetsIt) {
    testing::TempFolder folder;
    const std::string path = folder.File("records/records.sqlite");
    std::string error;
    ASSERT_NE(SqliteRecordStore::Open(path, true, error), nullptr) << error;
    {
        auto store = SqliteRecordStore::Open(path, false, error);
        ASSERT_NE(store, nullptr);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE profile_changes", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto store = SqliteRecordStore::Open(path, false, error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<ProfileChangeRow> rows;
    EXPECT_TRUE(store->ReadChanges({}, rows, error)) << error;
    EXPECT_TRUE(rows.empty());
}

TEST(ProfileTrailStore, Postgres) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    std::string error;
    auto store = PostgresRecordStore::Open(server.Address("postgres"), true, error);
    ASSERT_NE(store, nullptr) << error;
    ExerciseTrail(*store);
}

}  // namespace
}  // namespace morvane
