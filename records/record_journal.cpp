#include "records/record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "records/record_columns.h"

namespace morvane {

namespace {

constexpr size_t kEntryHead = 8;  // length and checksum
constexpr char kDraftColumn[] = "draft_signature";
// Larger than any row: a length beyond it is damage, not a row.
constexpr uint32_t kMaxPayload = 16 * 1024 * 1024;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void PutU16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

uint32_t GetU32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

uint16_t GetU16(const char* at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) |
                                 (static_cast<unsigned char>(at[1]) << 8));
}

// A payload back into a row; false when it does not hold together (which
// its checksum makes a fault of this program, not of the disk).
bool ReadPayload(const char* data, size_t size, ProgrammingRecord& row) {
    size_t at = 0;
    auto left = [&](size_t want) { return size - at >= want; };
    if (!left(4)) {
        return false;
    }
    uint32_t count = GetU32(data);
    at = 4;
    std::map<std::string, std::string> values;
    for (uint32_t i = 0; i < count; ++i) {
        if (!left(2)) {
            return false;
        }
        size_t name_size = GetU16(data + at);
        at += 2;
        if (!left(name_size + 4)) {
            return false;
        }
        std::string name(data + at, name_size);
        at += name_size;
        size_t value_size = GetU32(data + at);
        at += 4;
        if (!left(value_size)) {
            return false;
        }
        values[name] = std::string(data + at, value_size);
        at += value_size;
    }
    row = RecordFromColumns([&values](size_t column) {
        auto it = values.find(kRecordColumns[column].stored);
        return it == values.end() ? std::string() : it->second;
    });
    auto draft = values.find(kDraftColumn);
    row.draft_signature = draft == values.end() ? std::string() : draft->second;
    return !row.attempt_id.empty();
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A new file's name is only durable once its folder is synced.
void SyncFolder(const std::string& path) {
    int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAll(int fd, const std::string& bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
    static const std::array<uint32_t, 256> kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
        return table;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string RecordJournalPath(const std::string& records_path) {
    return records_path + ".waiting";
}

std::string RecordJournalEntry(const ProgrammingRecord& row) {
    std::vector<std::string> values = RecordValues(row);
    std::vector<std::string> names;
    for (size_t i = 0; i < values.size(); ++i) {
        names.push_back(kRecordColumns[i].stored);
    }
    if (row.draft_signature) {
        names.push_back(kDraftColumn);
        values.push_back(*row.draft_signature);
    }
    std::string payload;
    PutU32(payload, static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        PutU16(payload, static_cast<uint16_t>(names[i].size()));
        payload += names[i];
        PutU32(payload, static_cast<uint32_t>(values[i].size()));
        payload += values[i];
    }
    std::string entry;
    PutU32(entry, static_cast<uint32_t>(payload.size()));
    PutU32(entry, Crc32(payload.data(), payload.size()));
    return entry + payload;
}

RecordJournal::~RecordJournal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RecordJournal::OpenFile(std::string& error) {
    if (fd_ >= 0) {
        if (!Moved()) {
            return true;
        }
        // The record's folder was removed with the journal in it: a new one.
        ::close(fd_);
        fd_ = -1;
        entries_ = 0;
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error = path_ + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path_ + ": is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        ::fchmod(fd_, 0600);  // it names operators, like the record
    }
    size_ = st.st_size;
    char magic[kRecordJournalMagicSize] = {};
    if (size_ > 0 && (size_ < static_cast<off_t>(kRecordJournalMagicSize) ||
                      ::pread(fd_, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
                      std::memcmp(magic, kRecordJournalMagic, sizeof magic) != 0)) {
        // Never written into: it may be anybody's file.
        error = path_ + ": is not a journal of waiting rows; it is left as it is";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (size_ == 0) {
        if (!WriteAll(fd_, std::string(kRecordJournalMagic, kRecordJournalMagicSize), 0) ||
            ::fdatasync(fd_) != 0) {
            error = path_ + ": cannot be written: " + std::strerror(errno);
            ::ftruncate(fd_, 0);
            return false;
        }
        size_ = static_cast<off_t>(kRecordJournalMagicSize);
        SyncFolder(path_);
        Reserve();
    }
    return true;
}

void RecordJournal::Reserve() {
    // Blocks beyond the end, the size unchanged: entries written there need
    // no space the disk may no longer have. A file system without it simply
    // has no room kept.
    ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, size_, kReserveBytes);
}

bool RecordJournal::Moved() const {
    if (fd_ < 0) {
        return false;
    }
    struct stat now {};
    struct stat open {};
    return ::stat(path_.c_str(), &now) != 0 || ::fstat(fd_, &open) != 0 ||
           now.st_dev != open.st_dev || now.st_ino != open.st_ino;
}

bool RecordJournal::Ready(std::string& error) {
    return OpenFile(error);
}

bool RecordJournal::Load(std::vector<ProgrammingRecord>& rows, std::string& error) {
    rows.clear();
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        return true;  // nothing was left waiting
    }
    if (!OpenFile(error)) {
        return false;
    }
    std::string bytes(static_cast<size_t>(size_), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = path_ + ": cannot be read: " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    if (bytes.compare(0, kRecordJournalMagicSize,
                      std::string(kRecordJournalMagic, kRecordJournalMagicSize)) != 0) {
        error = path_ + ": is not a journal of waiting rows; it is left as it is";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    std::map<std::string, size_t> index;  // attempt id -> position in rows
    size_t at = kRecordJournalMagicSize;
    entries_ = 0;
    while (bytes.size() - at >= kEntryHead) {
        uint32_t length = GetU32(bytes.data() + at);
        uint32_t crc = GetU32(bytes.data() + at + 4);
        if (length > kMaxPayload || bytes.size() - at - kEntryHead < length ||
            Crc32(bytes.data() + at + kEntryHead, length) != crc) {
            break;
        }
        ProgrammingRecord row;
        if (!ReadPayload(bytes.data() + at + kEntryHead, length, row)) {
            break;  // zeros where an entry was to be pass the checksum, but are none
        }
        auto [it, added] = index.emplace(row.attempt_id, rows.size());
        if (added) {
            rows.push_back(std::move(row));
        } else {
            rows[it->second] = std::move(row);
        }
        at += kEntryHead + length;
        ++entries_;
    }
    if (at < bytes.size()) {
        // A torn last entry (the crash came while it was written): cut off,
        // so that entries appended now follow the last whole one.
        if (::ftruncate(fd_, static_cast<off_t>(at)) == 0) {
            ::fdatasync(fd_);
        }
        size_ = static_cast<off_t>(at);
        Reserve();
    }
    return true;
}

bool RecordJournal::Append(const std::vector<ProgrammingRecord>& rows, std::string& error) {
    if (rows.empty()) {
        return true;
    }
    if (!OpenFile(error)) {
        return false;
    }
    std::string bytes;
    std::string key_error;
    if (!key_ && !key_path_.empty()) {
        key_ = StationKey::LoadOrCreate(key_path_, key_error);
    }
    for (const ProgrammingRecord& row : rows) {
        ProgrammingRecord signed_row = row;
        if (!signed_row.draft_signature) {
            std::string draft;
            if (!key_ || !DraftSignatureOf(row, *key_, draft)) {
                draft.clear();  // kept all the same: nothing is lost, it is only never sealed
            }
            signed_row.draft_signature = draft;
        }
        bytes += RecordJournalEntry(signed_row);
    }
    if (!WriteAll(fd_, bytes, size_) || ::fdatasync(fd_) != 0) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        // What was written of them is no whole entry: cut off again.
        ::ftruncate(fd_, size_);
        return false;
    }
    size_ += static_cast<off_t>(bytes.size());
    entries_ += rows.size();
    Reserve();  // the room kept moves on with the end
    return true;
}

bool RecordJournal::Clear(std::string& error) {
    if (fd_ < 0 && entries_ == 0) {
        return true;
    }
    if (!OpenFile(error)) {
        return false;
    }
    if (::ftruncate(fd_, static_cast<off_t>(kRecordJournalMagicSize)) != 0 ||
        ::fdatasync(fd_) != 0) {
        error = path_ + ": cannot be emptied: " + std::strerror(errno);
        return false;
    }
    size_ = static_cast<off_t>(kRecordJournalMagicSize);
    entries_ = 0;
    Reserve();
    return true;
}

}  // namespace morvane
