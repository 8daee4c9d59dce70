#include "report/batch_report_source.h"

#include "base/html_text.h"
#include "base/text_encoding.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "records/record_listing.h"

namespace morvane {

bool GatherBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReport& report, std::string& error) {
    std::vector<ProgrammingRecord> records;
    if (store != nullptr && !ForEachRecord(
                                *store, query, 0,
                                [&](const ProgrammingRecord& row) {
                                    if (station.empty() || row.station == station) {
                                        records.push_back(row);
                                    }
                                    return true;
                                },
                                error)) {
        return false;
    }
    report.header = BatchReportHeaderOf(records);
    std::string reason;
    ProfileList profiles = LoadProfiles(config_file, reason);
    for (BatchReportProfile& profile : report.header.profiles) {
        if (const Profile* found = FindProfileByName(profiles, Utf8ToCp1252(profile.name))) {
            profile.summary = HtmlTableRows(Cp1252ToUtf8(BuildProfileSummary(*found)));
        }
    }
    report.rows = BatchReportRows(records);
    return true;
}

}  // namespace morvane
