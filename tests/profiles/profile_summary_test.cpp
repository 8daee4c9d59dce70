#include "profiles/profile_summary.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/profiles/test_support.h"

namespace morvane {
namespace {

using testing::ScopedEnv;

// One table row as matched in the markup. Label and value stay escaped exactly as the summary
// wrote them, so expected texts have to be given in escaped form too.
struct Row {
    bool striped;
    std::string label;
    // Without a unit the blank still ends the text: a name reads "Anna ", while an interval reads
    // "15 Minute(s)". A row with nothing to show reads as a single blank.
    std::string value;  // value, blank, unit
};

// Rows are kept in display order, which is not always the order in which the summary built them.
struct Group {
    int number;
    std::string title;
    std::vector<Row> rows;
};

const char kHeaderStart[] = "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup'";

// Splits a fragment into its groups and rows, checking the fixed markup of
// every header and body on the way.
std::vector<Group> Parse(const std::string& html) {
    std::vector<Group> groups;
    // The first capture is the group number, and the back-references demand the same number in the
    // handlers, the button id and the div id. A group whose ids disagree does not match and shows
    // up as a gap in the position checks. The body is matched lazily so that it stops at the first
    // closing table and div; a greedy match would swallow the groups that follow.
    const std::regex group(
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' "
        "onClick='toggleGroup\\(\"(\\d+)\"\\)'  onMouseOver='changeGroupBtn\\(\"\\1\", true\\)' "
        "onMouseOut='changeGroupBtn\\(\"\\1\", false\\)'><td colspan='2'><img "
        "src='res://morvane.exe/JPEG/139' id='groupBtn\\1' class='groupBtn' "
        "align='left'/>([^<]*)</td></tr></table><div id='groupDiv\\1'><table width='100%' "
        "cellspacing='1'><tr class='rowHeader'><td colspan='2'>(.*?)</table></div>");
    // Labels and values may contain tags, because the Texts value holds line-break elements
    // between its slots; lazy matching ends them at the cell border instead. The optional class
    // captures record by their mere presence whether a cell is striped.
    const std::regex row(
        "<tr><td width='50%'( class='column')?>(.*?)</td><td width='50%'( class='column')?>(.*?)"
        "</td></tr>");
    // A regex iterator searches ahead and silently skips text that does not match. Comparing each
    // match position with the end of the previous match turns such a skip into a failure, and the
    // check after the loop catches a remainder at the end.
    size_t consumed = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), group), end; it != end; ++it) {
        EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "text between groups";
        consumed = it->position() + it->length();
        Group g{std::stoi((*it)[1]), (*it)[2], {}};
        // The copy has to outlive the inner loop, since the iterator and its sub-matches point
        // into it. When it is empty the loop ends at once and both sizes are 0, so a group without
        // rows parses without a failure.
        const std::string rows = (*it)[3];
        size_t row_end = 0;
        // A default-constructed iterator marks the end of any search, so the outer end serves for
        // the rows as well.
        for (std::sregex_iterator r(rows.begin(), rows.end(), row); r != end; ++r) {
            EXPECT_EQ(static_cast<size_t>(r->position()), row_end) << "text between rows";
            row_end = r->position() + r->length();
            EXPECT_EQ((*r)[1].matched, (*r)[3].matched) << "both cells striped alike";
            g.rows.push_back({(*r)[1].matched, (*r)[2], (*r)[4]});
        }
        EXPECT_EQ(row_end, rows.size()) << "unparsed rows in " << g.title;
        groups.push_back(std::move(g));
    }
    EXPECT_EQ(consumed, html.size()) << "unparsed text after the groups";
    return groups;
}

std::vector<std::string> Titles(const std::vector<Group>& groups) {
    std::vector<std::string> titles;
    for (const auto& g : groups) {
        titles.push_back(g.title);
    }
    return titles;
}

std::vector<std::string> Labels(const Group& group) {
    std::vector<std::string> labels;
    for (const auto& r : group.rows) {
        labels.push_back(r.label);
    }
    return labels;
}

// Gives one character per row in display order, x for striped and a dot for plain, so a whole
// group can be compared with a short string.
std::string Stripes(const Group& group) {
    std::string s;
    for (const auto& r : group.rows) {
        s += r.striped ? 'x' : '.';
    }
    return s;
}

// Returns a reference into groups, so the result must not be used after the vector is destroyed or
// assigned anew. A missing title records a failure but lets the test go on; the static empty group
// keeps the returned reference valid in that case.
const Group& Find(const std::vector<Group>& groups, const std::string& title) {
    for (const auto& g : groups) {
        if (g.title == title) {
            return g;
        }
    }
    ADD_FAILURE() << "no group " << title;
    static const Group kNone{};
    return kNone;
}

// Returns a copy, so it can be called directly on the temporary vector that Parse returns. A
// missing row gives a marker instead of an empty string, which keeps a dropped row apart from a
// row that is shown without content.
std::string Value(const std::vector<Group>& groups, const std::string& title,
                  const std::string& label) {
    for (const auto& r : Find(groups, title).rows) {
        if (r.label == label) {
            return r.value;
        }
    }
    return "<absent>";
}

Profile BaseProfile(int type) {
    Profile p;
    p.logger_type = type;
    p.programmed_by = Cp1252Text("Anna");
    p.start_mode = 2;
    p.interval = 2 * 16384 + 15;
    p.temp_unit = 1;
    p.decimal_separator = '.';
    p.limits = {{2.0f, 8.0f, "Air"}};
    return p;
}

// The members are constructed before the test body and destroyed after it, so zone and locale hold
// for the whole body. The zone turns 12:00 UTC into 14:00 for the July start time, and the C
// locale gives month-first dates with two-digit years.
class ProfileSummary : public ::testing::Test {
protected:
    ScopedEnv tz_{"TZ", test::kCentralEurope};
    ScopedEnv locale_{"LC_ALL", "C"};
};

TEST_F(ProfileSummary, GroupsOfEachModelNumberedAcrossCalls) {
    // Reading the next number does not use it up: the first group built afterwards carries this
    // very value. Counting from it keeps the test independent of summaries built earlier in the
    // same process.
    const int first = NextSummaryGroupNumber();
    auto klv20 = Parse(BuildProfileSummary(BaseProfile(10)));
    EXPECT_EQ(Titles(klv20),
              (std::vector<std::string>{"Measurement", "Alarm", "Limits", "External probe",
                                        "PDF Settings", "Userdefined scaling"}));
    for (size_t i = 0; i < klv20.size(); ++i) {
        EXPECT_EQ(klv20[i].number, first + static_cast<int>(i));
    }

    auto klv21 = Parse(BuildProfileSummary(BaseProfile(11)));
    EXPECT_EQ(Titles(klv21),
              (std::vector<std::string>{"Measurement", "Alarm", "Limits", "External probe",
                                        "Coretemperature-Simulation", "PDF Settings",
                                        "Userdefined scaling"}));
    EXPECT_EQ(klv21.front().number, first + 6);  // continues after the first summary

    Profile p23 = BaseProfile(12);
    p23.file_transfer.file_processing = 1;
    p23.file_transfer.destination = "\\\\server\\reports";
    auto klv23 = Parse(BuildProfileSummary(p23));
    EXPECT_EQ(Titles(klv23),
              (std::vector<std::string>{"Measurement", "Alarm", "Limits", "PDF Settings",
                                        "Userdefined scaling", "File transfer"}));
    // The six groups of klv20 took first to first + 5 and the seven of klv21 took first + 6 to
    // first + 12, so this summary runs from first + 13 to first + 18.
    EXPECT_EQ(klv23.front().number, first + 13);
    EXPECT_EQ(klv23.back().number, first + 18);
    EXPECT_EQ(Labels(klv23.back()), std::vector<std::string>{"Target location"});
    EXPECT_EQ(klv23.back().rows[0].value, "\\\\server\\reports ");
    EXPECT_EQ(NextSummaryGroupNumber(), first + 19);
}

// Compares literal text up to the end of the third row without going through Parse, so a markup
// change shows here even when the patterns are adapted to it. The number has to be read before the
// build, because the build moves the counter on.
TEST_F(ProfileSummary, ExactMarkupOfAGroup) {
    const int n = NextSummaryGroupNumber();
    const std::string html = BuildProfileSummary(BaseProfile(10));
    const std::string group = std::to_string(n);
    const std::string expected =
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' onClick='toggleGroup(\"" +
        group + "\")'  onMouseOver='changeGroupBtn(\"" + group +
        "\", true)' onMouseOut='changeGroupBtn(\"" + group +
        "\", false)'><td colspan='2'><img src='res://morvane.exe/JPEG/139' id='groupBtn" + group +
        "' class='groupBtn' align='left'/>Measurement</td></tr></table><div id='groupDiv" + group +
        "'><table width='100%' cellspacing='1'><tr class='rowHeader'><td colspan='2'>"
        "<tr><td width='50%' class='column'>Programmed by</td><td width='50%' "
        "class='column'>Anna </td></tr><tr><td width='50%'>Mode</td><td width='50%'>Start "
        "immediately until end of memory </td></tr><tr><td width='50%' "
        "class='column'>Interval</td><td width='50%' class='column'>15 Minute(s)</td></tr>";
    EXPECT_EQ(html.substr(0, expected.size()), expected);
}

// The stripe flips with each row actually built, across group borders too, so the expected strings
// encode the build order. Each summary starts anew on a plain row: klv20 has 31 rows and ends on a
// plain one, yet the first row built for klv23 is plain again.
TEST_F(ProfileSummary, StripesFollowBuildOrderAndSkipDroppedRows) {
    Profile p = BaseProfile(10);
    p.internal_sensor = true;
    auto klv20 = Parse(BuildProfileSummary(p));
    // Built in reverse: the last shown row is built first, unstriped.
    EXPECT_EQ(Stripes(klv20[0]), "x.x.x.x.x.");
    EXPECT_EQ(Stripes(klv20[1]), ".x.");  // continues from the group before, again reversed
    EXPECT_EQ(Stripes(klv20[2]), "x.x");  // limits in display order
    EXPECT_EQ(Stripes(klv20[3]), ".x");
    // Layout is built first, then Language, then Report title up to File name, and Texts comes
    // after them all. This is why Report title and Texts stand next to each other with the same
    // stripe, both plain.
    EXPECT_EQ(Stripes(klv20[4]),
              "x.x.x.x."
              ".x.");  // texts built last
    EXPECT_EQ(Labels(klv20[4]),
              (std::vector<std::string>{"File name", "Date format", "Time format", "Time zone",
                                        "Decimal separator", "ID", "Show Profile ID",
                                        "Report title", "Texts", "Language", "Layout"}));
    EXPECT_EQ(Stripes(klv20[5]), ".x");  // built maximum first

    // KLV23: rows meant for the other models are gone and the stripes still
    // alternate row by row.
    auto klv23 = Parse(BuildProfileSummary(BaseProfile(12)));
    EXPECT_EQ(Labels(klv23[0]),
              (std::vector<std::string>{"Programmed by", "Mode", "Interval", "Start", "Stop",
                                        "Start delay", "Temp. unit", "Maximum measurement time"}));
    EXPECT_EQ(Stripes(klv23[0]), "x.x.x.x.");
    EXPECT_EQ(Labels(klv23[1]), (std::vector<std::string>{"Alarm-LED", "Alarm delay"}));
    EXPECT_EQ(Stripes(klv23[1]), "x.");
    EXPECT_EQ(Labels(klv23[3]),
              (std::vector<std::string>{"File name", "Date format", "Time format", "Time zone",
                                        "Decimal separator", "Report title", "Texts", "Language",
                                        "Layout"}));
    // Without ID and Show Profile ID nine rows remain. Report title and Texts are again alike, but
    // both striped this time, since Texts follows a plain File name in build order.
    EXPECT_EQ(Stripes(klv23[3]),
              ".x.x.x"
              "x.x");

    // KLV21 keeps the activation energy (built between language and texts).
    auto klv21 = Parse(BuildProfileSummary(BaseProfile(11)));
    const Group& pdf = Find(klv21, "PDF Settings");
    EXPECT_EQ(pdf.rows[9].label, "MKT activation energy");
    EXPECT_EQ(pdf.rows[9].value, "0.0 kJ/mol");

    // A model the filter does not know loses every filtered row.
    auto other = Parse(BuildProfileSummary(BaseProfile(13)));
    EXPECT_EQ(Value(other, "PDF Settings", "ID"), "<absent>");
    EXPECT_EQ(Stripes(other[0]), "x.x.x.x.");
}

TEST_F(ProfileSummary, MeasurementValues) {
    Profile p = BaseProfile(10);
    p.interval = 16414;  // 30 seconds
    p.start_delay = -5;
    p.max_meas_time_enabled = true;
    p.max_meas_time = 3 * 16384 + 48;
    // 0x8000 equals 2 * 16384, which an interval would show as minutes, yet the expected unit here
    // is seconds. The alarm delay has an encoding of its own and must not go through the interval
    // decoding.
    p.alarm_delay = 0x8000 | 5;
    p.stop_type = 2;
    p.enable_display = true;
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Interval"), "30 Second(s)");
    EXPECT_EQ(Value(g, "Measurement", "Start"), "- ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), "- ");
    EXPECT_EQ(Value(g, "Measurement", "Start delay"), "-5 Minute(s)");
    EXPECT_EQ(Value(g, "Measurement", "Maximum measurement time"), "48 Hour(s)");
    EXPECT_EQ(Value(g, "Measurement", "Stop-type"), "After PDF-generation ");
    EXPECT_EQ(Value(g, "Measurement", "Display"), "On ");
    // The literal is split because C and e are hexadecimal digits and would be read as part of the
    // \xB0 escape. The same applies to the F of Fahrenheit.
    EXPECT_EQ(Value(g, "Measurement", "Temp. unit"),
              "\xB0"
              "Celsius ");
    EXPECT_EQ(Value(g, "Alarm", "Alarm delay"), "5 Second(s)");

    p.start_mode = 1;
    p.start = 1719835200;  // 2024-07-01 14:00 CEST
    p.stop = 1719835200;
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Mode"), "Measure upon starttime ");
    EXPECT_EQ(Value(g, "Measurement", "Start"), "07/01/24 14:00:00 ");
    // Mode 1 uses the start time only: the stop time is set but shows as a single blank, not as
    // the dash of mode 2. Mode 3 shows it, and 1719849600 lies 14400 seconds, or 4 hours, after
    // the start.
    EXPECT_EQ(Value(g, "Measurement", "Stop"), " ");

    p.start_mode = 3;
    p.stop = 1719849600;  // 18:00 CEST
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Mode"), "Start/Stopp ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), "07/01/24 18:00:00 ");

    p.start_mode = 1;
    p.start = -1;
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Start"), "Invalid DateTime ");
}

// The fallback differs by field and callers see it as text: a question mark for mode, units, stop
// type, formats and zone, a phrase for the language, and a lone blank for the probe and for the
// times of an unknown mode.
TEST_F(ProfileSummary, UnknownValues) {
    Profile p = BaseProfile(10);
    p.start_mode = 7;
    p.interval = 30;  // unit code 0
    p.max_meas_time_enabled = false;
    p.stop_type = 3;
    p.date_format = 9;
    p.time_format = 2;
    p.time_zone = 100;
    p.language = 0;
    p.external_sensor = true;
    p.sensor_type = 170;
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Mode"), "? ");
    EXPECT_EQ(Value(g, "Measurement", "Start"), " ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), " ");
    EXPECT_EQ(Value(g, "Measurement", "Interval"), "30 ?");
    EXPECT_EQ(Value(g, "Measurement", "Maximum measurement time"), "deactivated ");
    EXPECT_EQ(Value(g, "Measurement", "Stop-type"), "? ");
    EXPECT_EQ(Value(g, "PDF Settings", "Date format"), "? ");
    EXPECT_EQ(Value(g, "PDF Settings", "Time format"), "? ");
    EXPECT_EQ(Value(g, "PDF Settings", "Time zone"), "? ");
    EXPECT_EQ(Value(g, "PDF Settings", "Language"), "unknown language ");
    EXPECT_EQ(Value(g, "External probe", "External probe"), " ");
    // The unknown probe gives no channel, so no limit rows either.
    EXPECT_TRUE(Find(g, "Limits").rows.empty());
}

TEST_F(ProfileSummary, NamedValues) {
    // Zones are offsets in minutes, for example 345 = 5 * 60 + 45. An offset without a name, such
    // as 61, gives a question mark and not a computed GMT+01:01.
    const std::pair<int, const char*> zones[] = {
        {345, "(GMT+05:45)"},  {-270, "(GMT-04:30)"}, {0, "(GMT)"}, {780, "(GMT+13:00)"},
        {-720, "(GMT-12:00)"}, {60, "(GMT+01:00)"},   {61, "?"},
    };
    for (const auto& [minutes, name] : zones) {
        Profile p = BaseProfile(10);
        p.time_zone = minutes;
        EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "PDF Settings", "Time zone"),
                  std::string(name) + " ");
    }
    Profile p = BaseProfile(10);
    p.date_format = 7;
    p.time_format = 1;
    p.language = 19;
    p.decimal_separator = 0x100 + ',';  // low 8 bits
    p.external_sensor = true;
    p.sensor_type = 163;
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "PDF Settings", "Date format"), "DD.MM.YYYY ");
    EXPECT_EQ(Value(g, "PDF Settings", "Time format"), "12h (am/pm) ");
    EXPECT_EQ(Value(g, "PDF Settings", "Language"), "Dutch ");
    EXPECT_EQ(Value(g, "PDF Settings", "Decimal separator"), ", ");
    EXPECT_EQ(Value(g, "External probe", "External probe"), "SKB 21 ");
    EXPECT_EQ(Labels(Find(g, "External probe")), std::vector<std::string>{"External probe"});

    p.decimal_separator = 0;  // absent from the file: nothing shown
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "PDF Settings", "Decimal separator"), " ");
}

TEST_F(ProfileSummary, LimitsAndFahrenheit) {
    Profile p = BaseProfile(10);
    p.temp_unit = 2;
    p.scale_min = -4.0f;
    p.scale_max = 104.0f;
    p.limits = {{35.6f, 46.44f, "Cargo"}, {1, 2, "x"}, {3, 4, "y"}};  // one channel only
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Temp. unit"),
              "\xB0"
              "Fahrenheit ");
    EXPECT_EQ(Labels(Find(g, "Limits")),
              (std::vector<std::string>{"Min 1", "Max 1", "Channel name 1"}));
    // Limits are shown in the unit of the profile without conversion and with one decimal: 35.6
    // stays 35.6 and 46.44 reads 46.4.
    EXPECT_EQ(Value(g, "Limits", "Min 1"),
              "35.6 \xB0"
              "F");
    EXPECT_EQ(Value(g, "Limits", "Max 1"),
              "46.4 \xB0"
              "F");
    EXPECT_EQ(Value(g, "Limits", "Channel name 1"), "Cargo ");
    EXPECT_EQ(Value(g, "Userdefined scaling", "Temperature Minimum"),
              "-4.0 \xB0"
              "F");
    EXPECT_EQ(Value(g, "Userdefined scaling", "Temperature Maximum"),
              "104.0 \xB0"
              "F");

    // Three channels but two entries: two channels shown.
    p.external_sensor = true;
    p.internal_sensor = true;
    p.sensor_type = 163;
    // Both the channel count and the length of limits bound the rows: the smaller of 3 and 2
    // channels, times three rows each, gives 6. Following the channel count alone would read past
    // the end of the vector.
    p.limits.resize(2);
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Find(g, "Limits").rows.size(), 6u);
    EXPECT_EQ(Value(g, "Limits", "Min 2"),
              "1.0 \xB0"
              "F");
    EXPECT_EQ(Stripes(Find(g, "Limits")).size(), 6u);
}

TEST_F(ProfileSummary, ScalingAndHumidityRows) {
    Profile p = BaseProfile(11);
    p.external_sensor = true;
    p.sensor_type = 165;
    // One humidity bound is enough to show both as numbers, so the untouched maximum reads 0.0.
    // The temperature bounds are both left at their defaults and read "automatically".
    p.scale_min_hum = 10.0f;
    auto g = Parse(BuildProfileSummary(p));
    // This refers into g, so its checks have to come before the loop below assigns g anew.
    const Group& scaling = Find(g, "Userdefined scaling");
    EXPECT_EQ(Labels(scaling),
              (std::vector<std::string>{"Temperature Minimum", "Temperature Maximum",
                                        "Humidity Minimum", "Humidity Maximum"}));
    EXPECT_EQ(scaling.rows[0].value, "automatically ");
    EXPECT_EQ(scaling.rows[1].value, "automatically ");
    EXPECT_EQ(scaling.rows[2].value, "10.0 %rH");
    EXPECT_EQ(scaling.rows[3].value, "0.0 %rH");
    // Built: temperature maximum, minimum, humidity maximum, minimum.
    EXPECT_EQ(scaling.rows[1].striped, !scaling.rows[0].striped);
    EXPECT_EQ(scaling.rows[2].striped, scaling.rows[0].striped);
    EXPECT_EQ(scaling.rows[3].striped, scaling.rows[1].striped);

    // Without the probe, or with a temperature-only probe, no humidity rows.
    for (auto [external, sensor] : {std::pair{false, 165}, std::pair{true, 163}}) {
        p.external_sensor = external;
        p.sensor_type = static_cast<uint8_t>(sensor);
        g = Parse(BuildProfileSummary(p));
        EXPECT_EQ(Find(g, "Userdefined scaling").rows.size(), 2u) << sensor;
    }
}

TEST_F(ProfileSummary, SimulationAndTransferGroups) {
    Profile p = BaseProfile(11);
    p.cts.product_string = "Vial";
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"), "- ");
    p.cts.active = true;
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"),
              "Vial ");
    p.cts.product_string.clear();
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"), "- ");

    Profile mail = BaseProfile(12);
    mail.file_transfer.file_processing = 0;
    mail.file_transfer.recipient = "qa@example.com";
    mail.file_transfer.subject = "Report";
    auto g = Parse(BuildProfileSummary(mail));
    const Group& transfer = Find(g, "File transfer");
    EXPECT_EQ(Labels(transfer), (std::vector<std::string>{"Recipient", "Subject"}));
    EXPECT_EQ(transfer.rows[0].value, "qa@example.com ");
    EXPECT_EQ(transfer.rows[1].striped, !transfer.rows[0].striped);

    // Texts of a KLV21 profile: all six slots, also the empty ones.
    Profile texts = BaseProfile(11);
    texts.user_text = {Cp1252Text("a"), Cp1252Text("b"), {}, {}, {}, Cp1252Text("f")};
    EXPECT_EQ(Value(Parse(BuildProfileSummary(texts)), "PDF Settings", "Texts"),
              "a<br>b<br><br><br><br>f ");
    texts.logger_type = 10;
    EXPECT_EQ(Value(Parse(BuildProfileSummary(texts)), "PDF Settings", "Texts"), "a ");
}

TEST_F(ProfileSummary, ProfileTextsAreEscaped) {
    const std::string evil = "<script>alert('x')</script>&\"\xB0";
    const std::string safe = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;\xB0";
    Profile p = BaseProfile(11);
    p.layout = evil;
    p.name = p.remark = p.programmed_by = p.id = p.report_title = p.file_name_template =
        Cp1252Text(evil);
    p.user_text.fill(Cp1252Text(evil));
    p.limits[0].channel_name = evil;
    p.cts.active = true;
    p.cts.product_string = evil;
    p.decimal_separator = '<';
    const std::string html = BuildProfileSummary(p);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("'x'"), std::string::npos);
    auto g = Parse(html);
    EXPECT_EQ(Value(g, "Measurement", "Programmed by"), safe + " ");
    EXPECT_EQ(Value(g, "Limits", "Channel name 1"), safe + " ");
    EXPECT_EQ(Value(g, "Coretemperature-Simulation", "Product"), safe + " ");
    for (const char* label : {"File name", "ID", "Report title", "Layout"}) {
        EXPECT_EQ(Value(g, "PDF Settings", label), safe + " ") << label;
    }
    EXPECT_EQ(Value(g, "PDF Settings", "Decimal separator"), "&lt; ");
    EXPECT_EQ(Value(g, "PDF Settings", "Texts"), safe + "<br>" + safe + "<br>" + safe + "<br>" +
                                                     safe + "<br>" + safe + "<br>" + safe + " ");

    Profile t = BaseProfile(12);
    t.file_transfer.file_processing = 0;
    t.file_transfer.recipient = t.file_transfer.subject = evil;
    g = Parse(BuildProfileSummary(t));
    EXPECT_EQ(Value(g, "File transfer", "Recipient"), safe + " ");
    EXPECT_EQ(Value(g, "File transfer", "Subject"), safe + " ");
    t.file_transfer.file_processing = 1;
    t.file_transfer.destination = evil;
    g = Parse(BuildProfileSummary(t));
    EXPECT_EQ(Value(g, "File transfer", "Target location"), safe + " ");
}

}  // namespace
}  // namespace morvane
