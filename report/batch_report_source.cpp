#include "report/batch_report_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "base/html_text.h"
#include "base/windows1252.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "records/record_columns.h"
#include "records/record_listing.h"

namespace morvane {

namespace {

// Written to the file in blocks of this size.
constexpr size_t kSpoolBlock = 64 * 1024;
// The texts of a spooled row, in the order they are written.
constexpr std::string BatchReportRow::*kSpooledTexts[] = {
    &BatchReportRow::serial,   &BatchReportRow::model,         &BatchReportRow::firmware,
    &BatchReportRow::profile,  &BatchReportRow::fingerprint,   &BatchReportRow::result,
    &BatchReportRow::verified, &BatchReportRow::operator_name, &BatchReportRow::time};

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

uint32_t GetU32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

bool ReadAt(int fd, char* data, size_t size, uint64_t at) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The loggers and profiles listed already: an open-addressed table of 16
// bytes an entry. A logger's first profile is kept with it; only a logger
// programmed with more than one profile takes more entries, so that a million
// loggers take 32 MiB at most.
class ListedRows {
public:
    struct Added {
        bool row = false;     // the logger with this profile was not listed yet
        bool logger = false;  // the logger was not listed yet
    };
    Added Insert(const std::string& model, int64_t serial, const std::string& profile,
                 const std::string& fingerprint) {
        const uint32_t model_id = IdOf(models_, model);
        const uint32_t profile_id = IdOf(profiles_, profile + '\0' + fingerprint);
        Added added;
        Key* first = loggers_.Find({serial, model_id, profile_id}, false);
        if (first->model == 0) {
            *first = {serial, model_id, profile_id};
            loggers_.Added();
            added.logger = added.row = true;
        } else if (first->profile != profile_id) {
            Key* other = others_.Find({serial, model_id, profile_id}, true);
            if (other->model == 0) {
                *other = {serial, model_id, profile_id};
                others_.Added();
                added.row = true;
            }
        }
        return added;
    }

private:
    struct Key {
        int64_t serial = 0;
        uint32_t model = 0;  // 0: an empty slot
        uint32_t profile = 0;
    };
    class Table {
    public:
        // The entry's slot, or the empty slot where it goes (then call Added).
        Key* Find(const Key& key, bool with_profile) {
            if ((count_ + 1) * 2 > slots_.size()) {
                Grow(with_profile);
            }
            return Slot(slots_, key, with_profile);
        }
        void Added() { ++count_; }

    private:
        static size_t Hash(const Key& key, bool with_profile) {
            uint64_t h = static_cast<uint64_t>(key.serial) * 0x9E3779B97F4A7C15ull ^ key.model ^
                         (with_profile ? static_cast<uint64_t>(key.profile) << 32 : 0);
            return static_cast<size_t>(h ^ (h >> 29));
        }
        static Key* Slot(std::vector<Key>& slots, const Key& key, bool with_profile) {
            size_t mask = slots.size() - 1;
            for (size_t i = Hash(key, with_profile) & mask;; i = (i + 1) & mask) {
                Key& slot = slots[i];
                if (slot.model == 0 || (slot.serial == key.serial && slot.model == key.model &&
                                        (!with_profile || slot.profile == key.profile))) {
                    return &slot;
                }
            }
        }
        void Grow(bool with_profile) {
            std::vector<Key> bigger(slots_.empty() ? 1024 : slots_.size() * 2);
            for (const Key& key : slots_) {
                if (key.model != 0) {
                    *Slot(bigger, key, with_profile) = key;
                }
            }
            slots_.swap(bigger);
        }

        std::vector<Key> slots_;
        size_t count_ = 0;
    };

    static uint32_t IdOf(std::map<std::string, uint32_t>& ids, const std::string& text) {
        return ids.emplace(text, static_cast<uint32_t>(ids.size() + 1)).first->second;
    }

    std::map<std::string, uint32_t> models_;
    std::map<std::string, uint32_t> profiles_;
    Table loggers_;  // by model and serial, with the first profile seen
    Table others_;   // by model, serial and profile: the loggers' further profiles
};

}  // namespace

SpooledReportRows::~SpooledReportRows() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SpooledReportRows::Open(std::string& error) {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/morvane-report-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    if (fd_ < 0) {
        error = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SpooledReportRows::Flush() {
    size_t done = 0;
    while (done < buffer_.size() && write_errno_ == 0) {
        ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                             static_cast<off_t>(size_ + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            write_errno_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    size_ += done;
    buffer_.clear();
    return write_errno_ == 0;
}

bool SpooledReportRows::Add(const BatchReportRow& row, bool new_logger) {
    // The fields, then the entry's length, so that the file reads backwards.
    const size_t start = buffer_.size();
    for (auto text : kSpooledTexts) {
        const std::string& field = row.*text;
        PutU32(buffer_, static_cast<uint32_t>(field.size()));
        buffer_ += field;
    }
    PutU32(buffer_, static_cast<uint32_t>(row.position));
    PutU32(buffer_, static_cast<uint32_t>(buffer_.size() - start));
    ++rows_;
    loggers_ += new_logger ? 1 : 0;
    programmed_ += row.result == "programmed" ? 1 : 0;
    return buffer_.size() < kSpoolBlock || Flush();
}

bool SpooledReportRows::Finish(std::string& error) {
    if (!Flush()) {
        error =
            std::string("cannot write the report's temporary file: ") + std::strerror(write_errno_);
        return false;
    }
    return true;
}

namespace {

// Reads the spool backwards a block at a time: an entry's bytes, then the
// entry before it, mostly from the same block.
class BackwardReader {
public:
    explicit BackwardReader(int fd) : fd_(fd) {}
    bool Read(uint64_t at, size_t size, std::string& out) {
        if (at < start_ || at + size > start_ + block_.size()) {
            uint64_t end = at + size;
            start_ = end > kSpoolBlock && size <= kSpoolBlock ? end - kSpoolBlock : 0;
            start_ = std::min(start_, at);
            block_.resize(static_cast<size_t>(end - start_));
            if (!ReadAt(fd_, block_.data(), block_.size(), start_)) {
                block_.clear();
                return false;
            }
        }
        out.assign(block_, static_cast<size_t>(at - start_), size);
        return true;
    }

private:
    int fd_;
    std::string block_;
    uint64_t start_ = 0;
};

}  // namespace

bool SpooledReportRows::ForEach(const std::function<bool(const BatchReportRow&)>& take) const {
    BackwardReader reader(fd_);
    std::string length_bytes;
    std::string entry;
    for (uint64_t end = size_; end > 0;) {
        if (stop_ != nullptr && stop_->load()) {
            error_ = "the report was interrupted";
            return false;
        }
        if (end < 4 || !reader.Read(end - 4, 4, length_bytes)) {
            error_ = "cannot read the report's temporary file";
            return false;
        }
        uint32_t length = GetU32(length_bytes.data());
        if (length > end - 4) {
            error_ = "the report's temporary file is damaged";
            return false;
        }
        if (!reader.Read(end - 4 - length, length, entry)) {
            error_ = "cannot read the report's temporary file";
            return false;
        }
        end -= 4 + length;
        BatchReportRow row;
        size_t at = 0;
        size_t field = 0;
        for (auto text : kSpooledTexts) {
            if (entry.size() - at < 4) {
                break;
            }
            uint32_t size = GetU32(entry.data() + at);
            at += 4;
            if (entry.size() - at < size) {
                break;
            }
            (row.*text).assign(entry, at, size);
            at += size;
            ++field;
        }
        if (field != std::size(kSpooledTexts) || entry.size() - at != 4) {
            error_ = "the report's temporary file is damaged";
            return false;
        }
        row.position = static_cast<int>(GetU32(entry.data() + at));
        if (!take(row)) {
            return true;
        }
    }
    return true;
}

void AddProfileSummaries(const std::string& config_file, BatchReportHeader& header) {
    std::string reason;
    ProfileList profiles = LoadProfiles(config_file, reason);
    for (BatchReportProfile& profile : header.profiles) {
        const Profile* found = FindProfileByName(profiles, Utf8ToWindows1252(profile.name));
        if (found == nullptr) {
            continue;
        }
        // A profile changed since the rows were programmed: its settings now
        // are not what the loggers hold.
        if (!profile.fingerprint.empty() &&
            found->element_sha256.compare(0, profile.fingerprint.size(), profile.fingerprint) !=
                0) {
            profile.summary_note =
                "config.xml holds this profile changed since (its fingerprint now " +
                (found->element_sha256.empty()
                     ? std::string("not known")
                     : found->element_sha256.substr(0, kShownFingerprintDigits)) +
                "): no summary";
            continue;
        }
        // The "Programmed by" the rows wrote, not the one config.xml holds now.
        Profile recorded = *found;
        recorded.programmed_by = Cp1252Text(Utf8ToWindows1252(profile.programmed_by));
        profile.summary = HtmlTableRows(Windows1252ToUtf8(BuildProfileSummary(recorded)));
    }
}

bool StreamBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReportHeader& header,
                       SpooledReportRows& rows, std::string& error, const std::atomic<bool>* stop) {
    BatchReportHeaderBuilder builder;
    ListedRows listed;
    bool written = true;
    bool stopped = false;
    if (store != nullptr && !ForEachRecord(
                                *store, query, 0,
                                [&](const ProgrammingRecord& row) {
                                    if (stop != nullptr && stop->load()) {
                                        stopped = true;
                                        return false;
                                    }
                                    if (!station.empty() && row.station != station) {
                                        return true;
                                    }
                                    builder.Add(row);
                                    // Newest first: the first row of a logger with a
                                    // profile is its latest.
                                    ListedRows::Added added =
                                        listed.Insert(row.model, row.serial, row.profile_name,
                                                      row.profile_sha256);
                                    if (added.row) {
                                        written = rows.Add(BatchReportRowOf(row), added.logger);
                                    }
                                    return written;
                                },
                                error)) {
        return false;
    }
    if (stopped) {
        error = "the report was interrupted";
        return false;
    }
    if (!rows.Finish(error)) {
        return false;
    }
    header = builder.Finish();
    AddProfileSummaries(config_file, header);
    return true;
}

bool GatherBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReport& report, std::string& error) {
    SpooledReportRows spool;
    if (!spool.Open(error) ||
        !StreamBatchReport(store, query, station, config_file, report.header, spool, error)) {
        return false;
    }
    report.rows.clear();
    report.rows.reserve(spool.Rows());
    if (!spool.ForEach([&report](const BatchReportRow& row) {
            report.rows.push_back(row);
            return true;
        })) {
        error = spool.Error();
        return false;
    }
    return true;
}

}  // namespace morvane
