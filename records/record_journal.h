#pragma once
// The rows the record could not take yet, kept on disk beside it until it
// does: an append-only file next to the SQLite file ("records.sqlite.waiting"),
// each row synced as soon as it is added, so that neither a crash nor the end
// of the program loses a row whose attempt has ended.
//
// The file: the 8 bytes "MVJRNL1\n", then one entry per row state, each
//   u32 payload length, u32 CRC-32 (IEEE) of the payload, the payload
// (little endian). The payload is the row as named columns: u32 count, then
// per column u16 name length, the name, u32 value length, the value (the
// text the stores keep), and the row's draft signature as the column
// "draft_signature": a row read without one is kept as having none, and so
// is never sealed. Columns are found by name, so a row of a program
// with more or fewer columns is read as far as they are shared. A later
// entry of the same attempt id is a newer state of that row. An entry cut
// short by a crash, or whose checksum does not match, ends the journal: it
// and whatever follows are dropped, never half read.
//
// The file stays while the program runs, empty of entries once the record
// has taken them, with room kept for rows (allocated ahead) so that a disk
// that fills up still takes them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/programming_record.h"
#include "records/station_key.h"

namespace morvane {

// The journal's file for the record at `records_path`.
std::string RecordJournalPath(const std::string& records_path);

class RecordJournal {
public:
    // `key_path`: the station's key (station_key.h), which signs each row
    // as it is appended (its draft signature); empty for a journal only read.
    RecordJournal(std::string path, std::string key_path)
        : path_(std::move(path)), key_path_(std::move(key_path)) {}
    ~RecordJournal();
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;

    // The rows the file holds (the newest state of each, in the order they
    // were first added), from a file left by this or an earlier run. A torn
    // or damaged tail is cut off the file. An absent file holds none. False
    // with the reason when the file cannot be read.
    bool Load(std::vector<ProgrammingRecord>& rows, std::string& error);

    // Makes the file, with its room, while the disk has some; true when it
    // exists (also when it was made before).
    bool Ready(std::string& error);

    // Appends each row with its draft signature (the one it carries, else
    // the station's) and syncs the file; made (0600, never through a link)
    // when missing. A row is appended also when the key cannot sign it (it
    // is then never sealed). False with the reason; the file then holds the
    // rows appended before.
    bool Append(const std::vector<ProgrammingRecord>& rows, std::string& error);

    // The record has taken every row: the file keeps no entry (and its room
    // for new ones).
    bool Clear(std::string& error);

    // True when the file was removed or replaced since it was opened (the
    // record's folder was removed): its entries are gone with it.
    bool Moved() const;

    // Entries in the file now (after Load, Append and Clear).
    size_t Entries() const { return entries_; }
    const std::string& Path() const { return path_; }

    // Room kept ahead for entries, about a thousand rows.
    static constexpr off_t kReserveBytes = 256 * 1024;

private:
    bool OpenFile(std::string& error);
    void Reserve();

    std::string path_;
    std::string key_path_;
    std::unique_ptr<StationKey> key_;  // loaded at the first append
    int fd_ = -1;
    size_t entries_ = 0;
    off_t size_ = 0;
};

// The bytes of one entry for `row` (its length, checksum and payload), and
// the CRC-32 they use; for tests that tear an entry.
std::string RecordJournalEntry(const ProgrammingRecord& row);
uint32_t Crc32(const void* data, size_t size);
inline constexpr char kRecordJournalMagic[] = "MVJRNL1\n";
inline constexpr size_t kRecordJournalMagicSize = 8;

}  // namespace morvane
