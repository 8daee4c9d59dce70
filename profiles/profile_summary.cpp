#include "profiles/profile_summary.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "base/protocol_constants.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "profiles/html_escape.h"
#include "profiles/profile_fields.h"

namespace morvane {

namespace {

// Group numbers for the whole process: the page addresses groups by number,
// and every summary continues where the previous one stopped.
std::atomic<int> g_next_group{0};

// The groups in the order shown, with their titles; a group of another
// model is left out whole.
struct GroupRow {
    SummaryGroup group;
    int title_id;
    bool (*shown)(const Profile&);
};

bool Always(const Profile&) {
    return true;
}

// One for each SummaryGroup.
constexpr GroupRow kGroups[] = {
    {SummaryGroup::kMeasurement, kStrGroupMeasurement, Always},
    {SummaryGroup::kAlarm, kStrGroupAlarm, Always},
    {SummaryGroup::kLimits, kStrGroupLimits, Always},
    {SummaryGroup::kProbe, kStrGroupProbe,
     [](const Profile& p) {
         return (ModelMask(p.logger_type) & (kModelKlv20 | kModelKlv21)) != 0;
     }},
    {SummaryGroup::kSimulation, kStrGroupSimulation,
     [](const Profile& p) { return p.logger_type == kLoggerTypeKlv21; }},
    {SummaryGroup::kReport, kStrGroupPdf, Always},
    {SummaryGroup::kScaling, kStrGroupScaling, Always},
    {SummaryGroup::kFileTransfer, kStrGroupFileTransfer,
     [](const Profile& p) { return p.file_transfer.file_processing != kFileProcessingNone; }},
};

// A label whose table text holds "%d" for the channel number.
std::string NumberedLabel(int id, int n) {
    std::string label = LoadString(id);
    // The number is put in by plain replacement, not by using the table text as a format string,
    // so a label without "%d" comes back unchanged and any other percent sign stays literal. Only
    // the first "%d" is replaced.
    size_t at = label.find("%d");
    if (at != std::string::npos) {
        label.replace(at, 2, std::to_string(n));
    }
    return label;
}

// One row the summary shows: a summary row of the key table for one entry.
struct PlacedRow {
    const SummaryRow* row;
    int index;
    std::string html;
};

// Builds one summary from the key table's rows. The stripes alternate over
// the whole summary in each group's stripe order.
class SummaryBuilder {
public:
    // Keeps a reference, so the profile must outlive the builder.
    explicit SummaryBuilder(const Profile& profile) : p_(profile) {}

    std::string Build() {
        if (!p_.not_approved.empty()) {
            // First, so that it is seen before the settings: nothing is programmed.
            out_ += "<table width='100%'><tr><td class='notApproved'>" +
                    HtmlEscape(LoadString(kStrProfileNotApproved) + ": " + p_.not_approved) +
                    "</td></tr></table>";
        }
        // The table's rows sorted into their groups in one walk.
        std::vector<PlacedRow> grouped[std::size(kGroups)];
        const int model = ModelMask(p_.logger_type);
        for (const ProfileField& field : ProfileFields()) {
            for (const SummaryRow& row : field.summary) {
                const bool kept = (row.models == 0 || (row.models & model) != 0) &&
                                  (row.shown == nullptr || row.shown(p_));
                const int entries = row.entries != nullptr ? row.entries(p_) : 1;
                for (int n = 0; kept && n < entries; ++n) {
                    grouped[static_cast<size_t>(row.group)].push_back({&row, n, {}});
                }
            }
        }
        for (const GroupRow& group : kGroups) {
            if (group.shown(p_)) {
                Group(group.title_id, Rows(grouped[static_cast<size_t>(group.group)]));
            }
        }
        return std::move(out_);
    }

private:
    std::string Rows(std::vector<PlacedRow>& rows) {
        std::stable_sort(rows.begin(), rows.end(), [](const PlacedRow& a, const PlacedRow& b) {
            return a.index != b.index ? a.index < b.index : a.row->stripe < b.row->stripe;
        });
        for (PlacedRow& placed : rows) {
            placed.html = Row(placed);
        }
        std::stable_sort(rows.begin(), rows.end(), [](const PlacedRow& a, const PlacedRow& b) {
            return a.index != b.index ? a.index < b.index : a.row->order < b.row->order;
        });
        std::string html;
        for (const PlacedRow& placed : rows) {
            html += placed.html;
        }
        return html;
    }

    std::string Row(const PlacedRow& placed) {
        const SummaryRow& row = *placed.row;
        const std::string label = row.entries != nullptr
                                      ? NumberedLabel(row.label_id, placed.index + 1)
                                      : LoadString(row.label_id);
        const std::string value = row.value(p_, placed.index);
        const std::string unit = row.unit != nullptr ? row.unit(p_, placed.index) : "";
        const char* c = stripe_ ? " class='column'" : "";
        stripe_ = !stripe_;
        return std::string("<tr><td width='50%'") + c + ">" + label + "</td><td width='50%'" + c +
               ">" + value + " " + unit + "</td></tr>";
    }

    void Group(int title_id, const std::string& rows) {
        // One number ties together the header's script calls, the button image id and the id of
        // the div that is toggled, so it is taken once and reused. Fetching and advancing in one
        // atomic step keeps two groups from getting the same number.
        const std::string n = std::to_string(g_next_group.fetch_add(1));
        out_ += "<table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeaderGroup' onClick='toggleGroup(\"" + n + "\")' ";
        out_ += " onMouseOver='changeGroupBtn(\"" + n + "\", true)' onMouseOut='changeGroupBtn(\"" +
                n + "\", false)'>";
        out_ += "<td colspan='2'><img src='res://morvane.exe/JPEG/139' id='groupBtn" + n +
                "' class='groupBtn' align='left'/>";
        out_ += LoadString(title_id);
        out_ += "</td></tr></table>";
        out_ += "<div id='groupDiv" + n + "'><table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeader'><td colspan='2'>";
        out_ += rows;
        out_ += "</table></div>";
    }

    const Profile& p_;
    std::string out_;
    bool stripe_ = false;  // starts false for every summary
};

}  // namespace

// A fresh builder per call resets the text and the stripe.
std::string BuildProfileSummary(const Profile& profile) {
    return SummaryBuilder(profile).Build();
}

// Reads the counter without advancing it. If it is 0 before a summary of eight groups, it is 8
// afterwards.
int NextSummaryGroupNumber() {
    return g_next_group.load();
}

}  // namespace morvane
