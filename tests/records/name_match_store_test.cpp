// The history's configuration filter in both stores: part of the profile's
// name, ignoring case as one table folds it (so the station's file and the
// records server agree on "Ä" and "°C"), with LIKE's wildcards typed taken
// as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postgres_server.h"
#include "records/name_match.h"
#include "records/postgres_record_store.h"
#include "records/sqlite_record_store.h"
#include "sample_row.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

// Profile names by serial: the serial is the row's place here.
const char* const kNames[] = {
    "Fridge 2-8 \xC2\xB0"
    "C",  // 0: "°C"
    "FREEZER -20 \xC2\xB0"
    "C",                         // 1
    "K\xC3\xBChlraum \xC3\x84",  // 2: "Kühlraum Ä"
    "K\xC3\x9CHLRAUM \xC3\xA4",  // 3: "KÜHLRAUM ä"
    "100% humidity",             // 4
    "100 percent",               // 5
    "a_b",                       // 6
    "axb",                       // 7
    "x!y",                       // 8
    "\xC5\x92uvre \xC5\xB8",     // 9: "Œuvre Ÿ"
};

void ExerciseNameFilter(IRecordStore& store) {
    std::string error;
    for (int64_t serial = 0; serial < static_cast<int64_t>(std::size(kNames)); ++serial) {
        ProgrammingRecord row = test::SampleRow("2026-12-15T10:00:00.000Z", serial);
        row.profile_name = kNames[serial];
        row.attempt_id = std::string(31, 'a') + std::to_string(serial % 10);
        ASSERT_TRUE(store.Write(row, error)) << error;
    }
    const struct {
        const char* part;
        std::vector<int64_t> serials;  // newest first: the last written first
    } cases[] = {
        {"fridge", {0}},
        {"\xC2\xB0"
         "c",
         {1, 0}},                 // "°c"
        {"\xC3\xA4", {3, 2}},     // "ä" finds "Ä" and "ä"
        {"k\xC3\xBChl", {3, 2}},  // "kühl" finds "KÜHL"
        {"100%", {4}},            // the % is a percent sign, not any text
        {"%", {4}},
        {"a_b", {6}},                    // the _ is an underscore, not any character
        {"!", {8}},                      // the escape character is text too
        {"\xC5\x93UVRE \xC3\xBF", {9}},  // "œUVRE ÿ"
        {"fridge 2-8 \xC2\xB0"
         "c ",
         {}},
    };
    for (const auto& c : cases) {
        RecordQuery query;
        query.profile_contains = c.part;
        std::vector<int64_t> serials;
        for (const ProgrammingRecord& row : test::AllRows(store, error, query)) {
            serials.push_back(row.serial);
        }
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(serials, c.serials) << c.part;
    }
    // --records --profile keeps to the exact name.
    RecordQuery exact;
    exact.profile_name =
        "fridge 2-8 \xC2\xB0"
        "C";
    EXPECT_TRUE(test::AllRows(store, error, exact).empty());
    exact.profile_name = kNames[0];
    EXPECT_EQ(test::AllRows(store, error, exact).size(), 1u);
}

TEST(NameFilter, Sqlite) {
    testing::TempFolder folder;
    std::string error;
    auto store = SqliteRecordStore::Open(folder.File("records/records.sqlite"), true, error);
    ASSERT_NE(store, nullptr) << error;
    ExerciseNameFilter(*store);
}

TEST(NameFilter, Postgres) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    std::string error;
    auto store = PostgresRecordStore::Open(server.Address("postgres"), true, error);
    ASSERT_NE(store, nullptr) << error;
    ExerciseNameFilter(*store);
}

// The memory store of the window's tests folds as the stores do.
TEST(NameFilter, TranslationIsPostgresTranslate) {
    EXPECT_TRUE(
        NameContains("Fridge 2-8 \xC2\xB0"
                     "C",
                     "2-8 \xC2\xB0"
                     "c"));
    EXPECT_FALSE(NameContains("Fridge", "fridges"));
    // translate(): the first place of a character wins; one past `to` goes.
    EXPECT_EQ(CharacterTranslation("a\xC3\x84"
                                   "a!",
                                   "b\xC3\xA4"
                                   "c")
                  .Apply("!a\xC3\x84x"),
              "b\xC3\xA4x");
}

}  // namespace
}  // namespace morvane
