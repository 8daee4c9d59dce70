// The programming record as the watch loop fills it: simulated loggers
// programmed through the real link and command set, one row per attempt in a
// real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/digest_hex.h"
#include "programming/programming_codes.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/sqlite_record_store.h"
#include "tests/support/programming_rig.h"
#include "tests/support/recording_watch_owner.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::MakeProfile;
using testing::ProgrammingRig;
using testing::RecordingWatchOwner;

LoggerModelConfig Logger(uint32_t serial, const std::string& password = {}) {
    LoggerModelConfig c;
    c.model = 11;
    c.serial = serial;
    c.firmware_version = 136;
    c.firmware_build = 4;
    c.password = password.empty() ? std::string() : Md5Hex(password);
    return c;
}

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() : owner_(rig_.Dialogs()), profile_(MakeProfile(11)) {
        path_ = folder_.File("morvane/records.sqlite");
        profile_.name =
            "Chamber \xB0"
            "C";  // Windows-1252 in config.xml
        profile_.programmed_by = "Ann";
        profile_.logger_password = "";
        profile_.element_sha256 = std::string(64, 'c');
        context_.owner = &owner_;
        context_.selected_profile = &profile_;
    }
    std::vector<ProgrammingRecord> Rows() {
        std::string error;
        auto store = SqliteRecordStore::Open(path_, false, error);
        std::vector<ProgrammingRecord> rows;
        EXPECT_TRUE(store && store->Query({}, rows, error)) << error;
        return rows;
    }
    RecordStoreOpener Opener(const std::string& path) {
        return [path](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
            return SqliteRecordStore::Open(path, create, error);
        };
    }

    testing::TempFolder folder_;
    std::string path_;
    ProgrammingRig rig_;
    RecordingWatchOwner owner_;
    Profile profile_;
    WatchContext context_;
    std::vector<std::string> told_;
};

TEST_F(RecorderTest, OneRowPerAttemptWithItsResult) {
    ProgrammingRecorder recorder(
        Opener(path_), [&](const std::string& t) { told_.push_back(t); }, "station-7");
    recorder.Prepare();  // before any programming: nothing is created yet
    EXPECT_FALSE(std::filesystem::exists(path_));
    WatchLoopOptions options;
    options.attempts = &recorder;
    WatchLoop loop(context_, rig_.Bus(), options);

    rig_.Plug(Logger(501));
    rig_.Plug(Logger(502, "secret"));
    rig_.Dialogs().prompt_answer.reset();  // the operator cancels the password prompt
    ASSERT_TRUE(loop.RunCycle());

    // A profile fault: found before anything is written.
    Profile faulty = profile_;
    faulty.name = "Too long";
    faulty.programmed_by = std::string(40, 'x');
    context_.selected_profile = &faulty;
    rig_.Plug(Logger(503));
    ASSERT_TRUE(loop.RunCycle());  // 501 stays programmed; 502 and 503 are tried

    std::vector<ProgrammingRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(told_.empty());
    // Oldest first from here on.
    std::reverse(rows.begin(), rows.end());
    struct Expect {
        int64_t serial;
        int usb_position;
        int32_t code;
        const char* profile;
    };
    std::vector<Expect> expected = {{501, 1, 0, "Chamber °C"},
                                    {502, 2, kCodeWrongPassword, "Chamber °C"},
                                    {502, 2, kCodeProgrammedByTooLong, "Too long"},
                                    {503, 3, kCodeProgrammedByTooLong, "Too long"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        const ProgrammingRecord& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.serial, expected[i].serial);
        EXPECT_EQ(r.usb_position, expected[i].usb_position);
        EXPECT_EQ(r.result_code, expected[i].code);
        EXPECT_EQ(r.profile_name, expected[i].profile);
        EXPECT_EQ(r.model, "KLV21");
        EXPECT_EQ(r.station, "station-7");
        EXPECT_EQ(r.profile_sha256, std::string(64, 'c'));
        EXPECT_FALSE(r.result_text.empty());
        EXPECT_LE(r.started_utc, r.ended_utc);
        EXPECT_EQ(r.started_utc.size(), 24u);
        // Nothing secret: neither the password nor its digest.
        for (const std::string& field : {r.programmed_by, r.result_text, r.profile_name}) {
            EXPECT_EQ(field.find("secret"), std::string::npos);
            EXPECT_EQ(field.find(Md5Hex("secret")), std::string::npos);
        }
    }
    EXPECT_EQ(rows[0].result_text, "programmed");
    EXPECT_EQ(rows[0].programmed_by, "Ann");
    EXPECT_EQ(rows[0].firmware, "1.36.4");  // read before the password check
    EXPECT_EQ(rows[1].firmware, "1.36.4");
    EXPECT_EQ(recorder.Written(), 4);
}

TEST_F(RecorderTest, UnwritableRecordTellsOnceProgrammingGoesOnAndTheRowsWait) {
    std::ofstream(folder_.File("blocked")) << "a file where the folder should be";
    path_ = folder_.File("blocked/records.sqlite");
    ProgrammingRecorder recorder(Opener(path_), [&](const std::string& t) { told_.push_back(t); });
    WatchLoopOptions options;
    options.attempts = &recorder;
    WatchLoop loop(context_, rig_.Bus(), options);
    rig_.Plug(Logger(601));
    rig_.Plug(Logger(602));
    ASSERT_TRUE(loop.RunCycle());
    rig_.Plug(Logger(603));
    ASSERT_TRUE(loop.RunCycle());
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(recorder.Written(), 0);
    EXPECT_EQ(recorder.Waiting(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(rig_.State(i).start_parameters.has_value()) << i;
    }

    // The folder can be made: the next attempt writes the waiting rows first.
    std::filesystem::remove(folder_.File("blocked"));
    rig_.Plug(Logger(604));
    ASSERT_TRUE(loop.RunCycle());
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(recorder.Waiting(), 0u);
    EXPECT_EQ(recorder.Lost(), 0);
    std::vector<uint32_t> serials;
    for (const ProgrammingRecord& row : Rows()) {
        serials.push_back(row.serial);
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<uint32_t>{601, 602, 603, 604}));
}

TEST_F(RecorderTest, RowsStillWaitingAreWrittenWhenTheRecorderEnds) {
    bool writable = false;
    RecordStoreOpener open = [&](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
        if (!writable) {
            error = "the disk is full";
            return nullptr;
        }
        return SqliteRecordStore::Open(path_, create, error);
    };
    {
        ProgrammingRecorder recorder(open, [&](const std::string& t) { told_.push_back(t); });
        WatchLoopOptions options;
        options.attempts = &recorder;
        WatchLoop loop(context_, rig_.Bus(), options);
        rig_.Plug(Logger(611));
        ASSERT_TRUE(loop.RunCycle());
        EXPECT_EQ(recorder.Waiting(), 1u);
        writable = true;
    }
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].serial, 611u);
    EXPECT_EQ(told_, (std::vector<std::string>{"the disk is full"}));
}

}  // namespace
}  // namespace morvane
