// The programming record as the watch loop fills it: simulated loggers
// programmed through the real link and command set, one row per attempt in a
// real SQLite file.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <chrono>

#include "base/digest_hex.h"
#include "programming/programming_codes.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/sqlite_record_store.h"
#include "sample_row.h"
#include "tests/support/programming_rig.h"
#include "tests/support/recording_watch_owner.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::MakeProfile;
using testing::ProgrammingRig;
using testing::RecordingWatchOwner;

// Drives a ProgrammingRecorder and checks the rows it leaves behind. In some tests simulated
// loggers are plugged into a rig and a WatchLoop reports their attempts to the recorder; in others
// finished attempts are handed to it directly. The recorder opens its store through a callback,
// which lets a test block, lock or remove the file, while the rows are read back through a
// separate store on the same path. Together the tests pin down when attempts share a row, when
// rows wait in memory, and how often the user is told.
LoggerModelConfig Logger(uint32_t serial, const std::string& password = {}) {
    LoggerModelConfig c;
    c.model = 11;
    c.serial = serial;
    // Version 136 and build 4 come out as "1.36.4" in the rows.
    c.firmware_version = 136;
    c.firmware_build = 4;
    // The simulated logger is given the digest, not the password. Without a password the field
    // stays empty instead of holding the digest of an empty text.
    c.password = password.empty() ? std::string() : Md5Hex(password);
    return c;
}

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() : owner_(rig_.Dialogs()), profile_(MakeProfile(11)) {
        path_ = folder_.File("morvane/records.sqlite");
        profile_.name = Cp1252Text(
            "Chamber \xB0"
            "C");  // Windows-1252 in config.xml
        profile_.programmed_by = Cp1252Text("Ann");
        profile_.logger_password = "";
        profile_.element_sha256 = std::string(64, 'c');
        owner_.Attach(context_);
        context_.selected_profile = &profile_;
    }
    std::vector<ProgrammingRecord> Rows() {
        std::string error;
        auto store = SqliteRecordStore::Open(path_, false, error);
        std::vector<ProgrammingRecord> rows;
        EXPECT_TRUE(store) << error;
        if (store) {
            rows = test::AllRows(*store, error);
        }
        return rows;
    }
    // One cycle, a retry's 100 ms after the one before, and the attempts it
    // launched, reported when they end.
    bool Cycle(WatchLoop& loop) {
        now_ += std::chrono::milliseconds(100);
        bool ran = loop.RunCycle();
        loop.AwaitWorkers();
        return ran;
    }
    WatchLoopOptions LoopOptions(IAttemptObserver* attempts) {
        WatchLoopOptions options;
        options.attempts = attempts;
        options.now = [this] { return now_; };
        return options;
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
    // The messages the recorder passes to its callback, in order.
    std::vector<std::string> told_;
    std::chrono::steady_clock::time_point now_;
};

TEST_F(RecorderTest, OneRowPerAttemptWithItsResult) {
    ProgrammingRecorder recorder(
        Opener(path_), [&](const std::string& t) { told_.push_back(t); }, "station-7");
    recorder.Prepare();  // before any programming: nothing is created yet
    EXPECT_FALSE(std::filesystem::exists(path_));
    WatchLoop loop(context_, rig_.Bus(), LoopOptions(&recorder));

    rig_.Plug(Logger(501));
    rig_.Plug(Logger(502, "secret"));
    rig_.Dialogs().prompt_answer.reset();  // the operator cancels the password prompt
    ASSERT_TRUE(Cycle(loop));

    // A profile fault: found before anything is written.
    Profile faulty = profile_;
    faulty.name = Cp1252Text("Too long");
    faulty.programmed_by = Cp1252Text(std::string(40, 'x'));
    context_.selected_profile = &faulty;
    rig_.Plug(Logger(503));
    // 501 stays programmed; 502, whose password prompt was cancelled, is not
    // asked again while it stays plugged; 503 is tried.
    ASSERT_TRUE(Cycle(loop));

    std::vector<ProgrammingRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(told_.empty());
    // The loggers of one cycle are programmed side by side, so their rows may
    // come in either order: by USB position from here on.
    std::sort(rows.begin(), rows.end(), [](const ProgrammingRecord& a, const ProgrammingRecord& b) {
        return a.usb_position < b.usb_position;
    });
    struct Expect {
        int64_t serial;
        int usb_position;
        int32_t code;
        const char* profile;
    };
    std::vector<Expect> expected = {{501, 1, 0, "Chamber °C"},
                                    {502, 2, kCodeWrongPassword, "Chamber °C"},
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
    EXPECT_EQ(recorder.Written(), 3);
}

TEST_F(RecorderTest, UnwritableRecordTellsOnceProgrammingGoesOnAndTheRowsWait) {
    // A plain file stands where the folder belongs, so every Open fails, whoever runs the test.
    std::ofstream(folder_.File("blocked")) << "a file where the folder should be";
    path_ = folder_.File("blocked/records.sqlite");
    ProgrammingRecorder recorder(Opener(path_), [&](const std::string& t) { told_.push_back(t); });
    WatchLoop loop(context_, rig_.Bus(), LoopOptions(&recorder));
    rig_.Plug(Logger(601));
    rig_.Plug(Logger(602));
    ASSERT_TRUE(Cycle(loop));
    rig_.Plug(Logger(603));
    ASSERT_TRUE(Cycle(loop));
    // Three attempts in two cycles could not be recorded, yet there is one message.
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(recorder.Written(), 0);
    EXPECT_EQ(recorder.Waiting(), 3u);
    // Start parameters in the simulated logger show that its programming went through although its
    // row could not be written.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(rig_.State(i).start_parameters.has_value()) << i;
    }

    // The folder can be made: the next attempt writes the waiting rows first.
    std::filesystem::remove(folder_.File("blocked"));
    // Nothing watches the disk in this test: the next attempt is what makes the recorder try
    // again.
    rig_.Plug(Logger(604));
    ASSERT_TRUE(Cycle(loop));
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(recorder.Waiting(), 0u);
    // The waiting rows were written late but none was dropped, and the recovery brings no second
    // message.
    EXPECT_EQ(recorder.Lost(), 0);
    std::vector<uint32_t> serials;
    for (const ProgrammingRecord& row : Rows()) {
        serials.push_back(row.serial);
    }
    // Loggers of one cycle finish in any order, so the serials are sorted before comparing.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<uint32_t>{601, 602, 603, 604}));
}

TEST_F(RecorderTest, RowsStillWaitingAreWrittenWhenTheRecorderEnds) {
    bool writable = false;
    // writable is captured by reference, so the same opener starts to succeed once the test flips
    // it.
    RecordStoreOpener open = [&](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
        if (!writable) {
            error = "the disk is full";
            return nullptr;
        }
        return SqliteRecordStore::Open(path_, create, error);
    };
    {
        // The recorder is declared before the loop and so is destroyed after it. The loop can
        // therefore never report to a recorder that is gone.
        ProgrammingRecorder recorder(open, [&](const std::string& t) { told_.push_back(t); });
        WatchLoop loop(context_, rig_.Bus(), LoopOptions(&recorder));
        rig_.Plug(Logger(611));
        ASSERT_TRUE(Cycle(loop));
        EXPECT_EQ(recorder.Waiting(), 1u);
        // No attempt follows, which leaves the end of the recorder as the only moment at which the
        // row can be written.
        writable = true;
    }
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].serial, 611u);
    // The opener's error text reaches the user unchanged, and only once.
    EXPECT_EQ(told_, (std::vector<std::string>{"the disk is full"}));
}

// An attempt as the watch loop reports it, for the record's own rules.
ProgrammingAttempt Attempt(int slot, uint32_t serial, int32_t result, const Profile* profile,
                           uint64_t plug = 1, int second = 0) {
    ProgrammingAttempt a;
    a.slot = slot;
    a.device_type = 11;
    a.serial = serial;
    a.profile = profile;
    a.result = result;
    // Tells one plugging of a logger from the next, even with the same serial in the same slot.
    a.plug_sequence = plug;
    // 1800000000 is 2027-01-15T08:00:00 UTC. Each attempt lasts half a second, so second = 2 gives
    // 08:00:02.000 to 08:00:02.500.
    a.started = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000 + second));
    a.ended = a.started + std::chrono::milliseconds(500);
    return a;
}

TEST_F(RecorderTest, RepeatedFailuresOfOneLoggerInOneLineAreOneRow) {
    Profile other = profile_;
    other.name = Cp1252Text("Other");
    other.element_sha256 = std::string(64, 'd');
    constexpr int32_t kFail = kCodeWrongPassword;
    constexpr int32_t kOtherFail = kCodeProgrammedByTooLong;
    struct Step {
        int slot;
        uint32_t serial;
        int32_t result;
        bool other_profile;
        uint64_t plug;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> attempts;  // of each row, oldest first
        // Which rows are sealed while the recorder runs: those that are final.
        std::vector<bool> sealed_before_end;
    };
    for (const Case& c : std::vector<Case>{
             {"the same failure",
              {{0, 1, kFail, false, 1}, {0, 1, kFail, false, 1}, {0, 1, kFail, false, 1}},
              {3},
              {false}},
             {"a success between",
              {{0, 1, kFail, false, 1},
               {0, 1, kFail, false, 1},
               {0, 1, 0, false, 1},
               {0, 1, kFail, false, 1}},
              {2, 1, 1},
              {true, true, false}},
             {"two successes", {{0, 1, 0, false, 1}, {0, 1, 0, false, 1}}, {1, 1}, {true, true}},
             {"another result",
              {{0, 1, kFail, false, 1}, {0, 1, kOtherFail, false, 1}},
              {1, 1},
              {true, false}},
             {"another profile",
              {{0, 1, kFail, false, 1}, {0, 1, kFail, true, 1}},
              {1, 1},
              {true, false}},
             {"a re-plug",
              {{0, 1, kFail, false, 1}, {0, 1, kFail, false, 2}},
              {1, 1},
              {true, false}},
             {"another logger",
              {{0, 1, kFail, false, 1}, {0, 2, kFail, false, 1}},
              {1, 1},
              {true, false}},
             {"two lines at once",
              {{0, 1, kFail, false, 1},
               {1, 2, kFail, false, 1},
               {0, 1, kFail, false, 1},
               {1, 2, kFail, false, 1}},
              {2, 2},
              {false, false}},
         }) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_.File("morvane"));
        {
            ProgrammingRecorder recorder(Opener(path_), nullptr);
            int second = 0;
            for (const Step& s : c.steps) {
                recorder.OnAttemptEnded(Attempt(s.slot, s.serial, s.result,
                                                s.other_profile ? &other : &profile_, s.plug,
                                                second++));
            }
            EXPECT_EQ(recorder.Waiting(), 0u);
            std::vector<ProgrammingRecord> running = Rows();
            std::reverse(running.begin(), running.end());
            std::vector<bool> sealed;
            for (const ProgrammingRecord& row : running) {
                sealed.push_back(row.seal.seq != 0);
            }
            EXPECT_EQ(sealed, c.sealed_before_end);
        }
        std::vector<ProgrammingRecord> rows = Rows();
        std::reverse(rows.begin(), rows.end());
        // Every run has ended with the recorder: each row is sealed once.
        std::vector<int64_t> seqs;
        for (const ProgrammingRecord& row : rows) {
            seqs.push_back(row.seal.seq);
        }
        std::sort(seqs.begin(), seqs.end());
        for (size_t i = 0; i < seqs.size(); ++i) {
            EXPECT_EQ(seqs[i], static_cast<int64_t>(i + 1));
        }
        std::vector<int> attempts;
        for (const ProgrammingRecord& row : rows) {
            attempts.push_back(row.attempts);
        }
        EXPECT_EQ(attempts, c.attempts);
        // A row of several attempts ends with the last one and starts with the first.
        if (c.attempts.front() > 1) {
            EXPECT_EQ(rows[0].started_utc, "2027-01-15T08:00:00.000Z");
            EXPECT_EQ(rows[0].ended_utc.substr(0, 17), "2027-01-15T08:00:");
            EXPECT_GT(rows[0].ended_utc, "2027-01-15T08:00:01");
        }
    }
}

// A run of failures the program did not live to end (a crash, a kill) is
// sealed at the next start, before anything else is written; a row put into
// the file by someone else, or changed there, is not: the station signed
// what it wrote before the seal.
TEST_F(RecorderTest, ARowLeftUnsealedIsSealedAtTheNextStartUnlessTheStationDidNotWriteIt) {
    std::string error;
    {
        auto store = SqliteRecordStore::Open(path_, true, error);
        ASSERT_TRUE(store) << error;
        ProgrammingRecord left = test::SampleRow("2027-01-15T08:00:00.000Z", 5, kCodeWrongPassword);
        left.attempts = 4;
        ASSERT_TRUE(store->Write(left, error)) << error;
        ProgrammingRecord changed = test::SampleRow("2027-01-15T08:01:00.000Z", 6, 0);
        ASSERT_TRUE(store->Write(changed, error)) << error;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE programming_record SET result_code = -2 WHERE serial = 6;"
                           "INSERT INTO programming_record (attempt_id, started_utc, ended_utc,"
                           " station, programmed_by, model, serial, firmware, usb_position,"
                           " profile_name, profile_sha256, result_code, result_text)"
                           " SELECT 'f00d', started_utc, ended_utc, station, programmed_by, model,"
                           " 7, firmware, usb_position, profile_name, profile_sha256, 0,"
                           " 'programmed' FROM programming_record WHERE serial = 5",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string told;
    ProgrammingRecorder recorder(Opener(path_), [&told](const std::string& why) { told = why; });
    recorder.Prepare();
    std::map<int64_t, ProgrammingRecord> by_serial;
    for (const ProgrammingRecord& row : Rows()) {
        by_serial[row.serial] = row;
    }
    ASSERT_EQ(by_serial.size(), 3u);
    EXPECT_EQ(by_serial[5].seal.seq, 1);
    EXPECT_EQ(by_serial[5].attempts, 4);
    EXPECT_EQ(by_serial[5].seal.signature.size(), 128u);
    EXPECT_EQ(by_serial[6].seal.seq, 0);
    EXPECT_EQ(by_serial[7].seal.seq, 0);
    EXPECT_NE(told.find("was not written as it stands by this station"), std::string::npos) << told;
}

// Through the watch loop: a logger the profile can never be written to is
// tried every cycle, and the record keeps one row counting the tries; plugged
// in again, it starts a row of its own.
TEST_F(RecorderTest, ALoggerThatKeepsFailingLeavesOneRowPerPlugging) {
    Profile faulty = profile_;
    faulty.programmed_by = Cp1252Text(std::string(40, 'x'));
    context_.selected_profile = &faulty;
    ProgrammingRecorder recorder(Opener(path_), nullptr);
    WatchLoop loop(context_, rig_.Bus(), LoopOptions(&recorder));
    rig_.Plug(Logger(701));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Cycle(loop));
    }
    std::vector<ProgrammingRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0].attempts, 2);
    EXPECT_EQ(rows[0].result_code, kCodeProgrammedByTooLong);
    EXPECT_GT(rows[0].ended_utc, rows[0].started_utc);
    rig_.Unplug(0);
    ASSERT_TRUE(Cycle(loop));
    rig_.Plug(Logger(701));
    ASSERT_TRUE(Cycle(loop));
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[0].attempts, 1);
}

TEST_F(RecorderTest, TheRowCarriesOperatorStepCommandAndVerification) {
    struct Case {
        VerifyOutcome verified;
        std::optional<uint16_t> command;
        const char* verified_text;
        const char* command_text;
    };
    for (const Case& c : std::vector<Case>{{VerifyOutcome::kYes, std::nullopt, "yes", ""},
                                           {VerifyOutcome::kNo, 0x0DC6, "no", "0DC6"},
                                           {VerifyOutcome::kOff, 0x1047, "off", "1047"}}) {
        ProgrammingAttempt a = Attempt(2, 7, c.verified == VerifyOutcome::kYes ? 0 : -2, &profile_);
        a.operator_name = Cp1252Text("Zo\xEB");
        a.command = c.command;
        a.step = c.command ? "channel limits" : "";
        a.verified = c.verified;
        a.verify_difference = c.verified == VerifyOutcome::kNo ? "channel 1 limits" : "";
        ProgrammingRecord r = MakeProgrammingRecord(a, "st");
        EXPECT_EQ(r.verified, c.verified_text);
        EXPECT_EQ(r.command, c.command_text);
        EXPECT_EQ(r.step, a.step);
        EXPECT_EQ(r.operator_name, "Zoë");
        EXPECT_EQ(r.programmed_by, "Ann");
        EXPECT_EQ(r.usb_position, 3);
        EXPECT_EQ(r.attempts, 1);
        EXPECT_EQ(r.result_text.find("channel 1 limits") != std::string::npos,
                  c.verified == VerifyOutcome::kNo)
            << r.result_text;
    }
}

// Another process holds the file: the row waits in memory instead of
// holding up programming, and is written once the file is free.
TEST_F(RecorderTest, ALockedRecordMakesTheRowWaitNotTheLogger) {
    ProgrammingRecorder recorder(Opener(path_), [&](const std::string& t) { told_.push_back(t); });
    // The first row creates the file, so the other connection has something to lock.
    recorder.OnAttemptEnded(Attempt(0, 1, 0, &profile_));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // Holds the write lock until the COMMIT, so the recorder's writes meet a busy database.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto begin = std::chrono::steady_clock::now();
    recorder.OnAttemptEnded(Attempt(1, 2, 0, &profile_));
    recorder.OnAttemptEnded(Attempt(2, 3, 0, &profile_));
    auto waited = std::chrono::steady_clock::now() - begin;
    // Not the seconds of a busy wait per row.
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(recorder.Waiting(), 2u);
    // The second blocked row adds no message of its own.
    EXPECT_EQ(told_.size(), 1u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // This attempt brings the two waiting rows along: with the first row and its own, the file
    // then holds four.
    recorder.OnAttemptEnded(Attempt(3, 4, 0, &profile_));
    EXPECT_EQ(recorder.Waiting(), 0u);
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(told_.size(), 1u);
}

TEST_F(RecorderTest, ARemovedFolderIsMadeAgainAndToldOnce) {
    ProgrammingRecorder recorder(Opener(path_), [&](const std::string& t) { told_.push_back(t); });
    int remade = 0;
    // Making the folder again is reported through a callback of its own, apart from the error
    // messages, and told_ stays empty below.
    recorder.OnRemade([&remade] { ++remade; });
    recorder.OnAttemptEnded(Attempt(0, 1, 0, &profile_));
    for (uint32_t serial : {2u, 3u}) {
        // The folder goes while the recorder is in use. On POSIX systems an open file outlives its
        // name, so a write through an old handle could succeed and the row still be lost with the
        // deleted file.
        std::filesystem::remove_all(folder_.File("morvane"));
        recorder.OnAttemptEnded(Attempt(0, serial, 0, &profile_));
        std::vector<ProgrammingRecord> rows = Rows();
        // Only the new row is there: rows written earlier went with the folder and are not written
        // again.
        ASSERT_EQ(rows.size(), 1u) << serial;
        EXPECT_EQ(rows[0].serial, serial);
        struct stat st {};
        ASSERT_EQ(::stat(folder_.File("morvane").c_str(), &st), 0);
        // The new folder has to be as private as the first.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The folder was removed twice but is reported once.
    EXPECT_EQ(remade, 1);
    EXPECT_TRUE(told_.empty());
    // Written counts rows as they are written, so it stays at 3 although two of them were deleted
    // with their files.
    EXPECT_EQ(recorder.Written(), 3);
}

}  // namespace
}  // namespace morvane
