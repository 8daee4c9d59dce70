#include "profiles/profile_summary.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/profiles/test_support.h"

namespace morvane {
namespace {

using test::ScopedEnv;

struct Row {
    bool striped;
    std::string label;
    std::string value;  // value, blank, unit
};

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
    const std::regex group(
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' "
        "onClick='toggleGroup\\(\"(\\d+)\"\\)'  onMouseOver='changeGroupBtn\\(\"\\1\", true\\)' "
        "onMouseOut='changeGroupBtn\\(\"\\1\", false\\)'><td colspan='2'><img "
        "src='res://morvane.exe/JPEG/139' id='groupBtn\\1' class='groupBtn' "
        "align='left'/>([^<]*)</td></tr></table><div id='groupDiv\\1'><table width='100%' "
        "cellspacing='1'><tr class='rowHeader'><td colspan='2'>(.*?)</table></div>");
    const std::regex row(
        "<tr><td width='50%'( class='column')?>(.*?)</td><td width='50%'( class='column')?>(.*?)"
        "</td></tr>");
    size_t consumed = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), group), end; it != end; ++it) {
        EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "text between groups";
        consumed = it->position() + it->length();
        Group g{std::stoi((*it)[1]), (*it)[2], {}};
        const std::string rows = (*it)[3];
        size_t rowEnd = 0;
        for (std::sregex_iterator r(rows.begin(), rows.end(), row); r != end; ++r) {
            EXPECT_EQ(static_cast<size_t>(r->position()), rowEnd) << "text between rows";
            rowEnd = r->position() + r->length();
            EXPECT_EQ((*r)[1].matched, (*r)[3].matched) << "both cells striped alike";
            g.rows.push_back({(*r)[1].matched, (*r)[2], (*r)[4]});
        }
        EXPECT_EQ(rowEnd, rows.size()) << "unparsed rows in " << g.title;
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

std::string Stripes(const Group& group) {
    std::string s;
    for (const auto& r : group.rows) {
        s += r.striped ? 'x' : '.';
    }
    return s;
}

const Group& Find(const std::vector<Group>& groups, const std::string& title) {
    for (const auto& g : groups) {
        if (g.title == title) {
            return g;
        }
    }
    ADD_FAILURE() << "no group " << title;
    static const Group none{};
    return none;
}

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
    p.LoggerType = type;
    p.ProgrammedBy = "Anna";
    p.StartMode = 2;
    p.Interval = 2 * 16384 + 15;
    p.TempUnit = 1;
    p.DecimalSeparator = '.';
    p.Limits = {{2.0f, 8.0f, "Air"}};
    return p;
}

class ProfileSummary : public testing::Test {
protected:
    ScopedEnv tz_{"TZ", test::kCentralEurope};
    ScopedEnv locale_{"LC_ALL", "C"};
};

TEST_F(ProfileSummary, GroupsOfEachModelNumberedAcrossCalls) {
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
    p23.FileTransfer.FileProcessing = 1;
    p23.FileTransfer.Destination = "\\\\server\\reports";
    auto klv23 = Parse(BuildProfileSummary(p23));
    EXPECT_EQ(Titles(klv23),
              (std::vector<std::string>{"Measurement", "Alarm", "Limits", "PDF Settings",
                                        "Userdefined scaling", "File transfer"}));
    EXPECT_EQ(klv23.front().number, first + 13);
    EXPECT_EQ(klv23.back().number, first + 18);
    EXPECT_EQ(Labels(klv23.back()), std::vector<std::string>{"Target location"});
    EXPECT_EQ(klv23.back().rows[0].value, "\\\\server\\reports ");
    EXPECT_EQ(NextSummaryGroupNumber(), first + 19);
}

TEST_F(ProfileSummary, ExactMarkupOfAGroup) {
    const int n = NextSummaryGroupNumber();
    const std::string html = BuildProfileSummary(BaseProfile(10));
    const std::string N = std::to_string(n);
    const std::string expected =
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' onClick='toggleGroup(\"" +
        N + "\")'  onMouseOver='changeGroupBtn(\"" + N +
        "\", true)' onMouseOut='changeGroupBtn(\"" + N +
        "\", false)'><td colspan='2'><img src='res://morvane.exe/JPEG/139' id='groupBtn" + N +
        "' class='groupBtn' align='left'/>Measurement</td></tr></table><div id='groupDiv" + N +
        "'><table width='100%' cellspacing='1'><tr class='rowHeader'><td colspan='2'>"
        "<tr><td width='50%' class='column'>Programmed by</td><td width='50%' "
        "class='column'>Anna </td></tr><tr><td width='50%'>Mode</td><td width='50%'>Start "
        "immediately until end of memory </td></tr><tr><td width='50%' "
        "class='column'>Interval</td><td width='50%' class='column'>15 Minute(s)</td></tr>";
    EXPECT_EQ(html.substr(0, expected.size()), expected);
}

TEST_F(ProfileSummary, StripesFollowBuildOrderAndSkipDroppedRows) {
    Profile p = BaseProfile(10);
    p.InternalSensor = true;
    auto klv20 = Parse(BuildProfileSummary(p));
    // Built in reverse: the last shown row is built first, unstriped.
    EXPECT_EQ(Stripes(klv20[0]), "x.x.x.x.x.");
    EXPECT_EQ(Stripes(klv20[1]), ".x.");  // continues from the group before, again reversed
    EXPECT_EQ(Stripes(klv20[2]), "x.x");  // limits in display order
    EXPECT_EQ(Stripes(klv20[3]), ".x");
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
    p.Interval = 16414;  // 30 seconds
    p.StartDelay = -5;
    p.MaxMeasTimeEnabled = true;
    p.MaxMeasTime = 3 * 16384 + 48;
    p.AlarmDelay = 0x8000 | 5;
    p.StopType = 2;
    p.EnableDisplay = true;
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Interval"), "30 Second(s)");
    EXPECT_EQ(Value(g, "Measurement", "Start"), "- ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), "- ");
    EXPECT_EQ(Value(g, "Measurement", "Start delay"), "-5 Minute(s)");
    EXPECT_EQ(Value(g, "Measurement", "Maximum measurement time"), "48 Hour(s)");
    EXPECT_EQ(Value(g, "Measurement", "Stop-type"), "After PDF-generation ");
    EXPECT_EQ(Value(g, "Measurement", "Display"), "On ");
    EXPECT_EQ(Value(g, "Measurement", "Temp. unit"),
              "\xB0"
              "Celsius ");
    EXPECT_EQ(Value(g, "Alarm", "Alarm delay"), "5 Second(s)");

    p.StartMode = 1;
    p.Start = 1719835200;  // 2024-07-01 14:00 CEST
    p.Stop = 1719835200;
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Mode"), "Measure upon starttime ");
    EXPECT_EQ(Value(g, "Measurement", "Start"), "07/01/24 14:00:00 ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), " ");

    p.StartMode = 3;
    p.Stop = 1719849600;  // 18:00 CEST
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Mode"), "Start/Stopp ");
    EXPECT_EQ(Value(g, "Measurement", "Stop"), "07/01/24 18:00:00 ");

    p.StartMode = 1;
    p.Start = -1;
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Start"), "Invalid DateTime ");
}

TEST_F(ProfileSummary, UnknownValues) {
    Profile p = BaseProfile(10);
    p.StartMode = 7;
    p.Interval = 30;  // unit code 0
    p.MaxMeasTimeEnabled = false;
    p.StopType = 3;
    p.DateFormat = 9;
    p.TimeFormat = 2;
    p.TimeZone = 100;
    p.Language = 0;
    p.ExternalSensor = true;
    p.SensorType = 170;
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
    const std::pair<int, const char*> zones[] = {
        {345, "(GMT+05:45)"},  {-270, "(GMT-04:30)"}, {0, "(GMT)"}, {780, "(GMT+13:00)"},
        {-720, "(GMT-12:00)"}, {60, "(GMT+01:00)"},   {61, "?"},
    };
    for (const auto& [minutes, name] : zones) {
        Profile p = BaseProfile(10);
        p.TimeZone = minutes;
        EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "PDF Settings", "Time zone"),
                  std::string(name) + " ");
    }
    Profile p = BaseProfile(10);
    p.DateFormat = 7;
    p.TimeFormat = 1;
    p.Language = 19;
    p.DecimalSeparator = 0x100 + ',';  // low 8 bits
    p.ExternalSensor = true;
    p.SensorType = 163;
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "PDF Settings", "Date format"), "DD.MM.YYYY ");
    EXPECT_EQ(Value(g, "PDF Settings", "Time format"), "12h (am/pm) ");
    EXPECT_EQ(Value(g, "PDF Settings", "Language"), "Dutch ");
    EXPECT_EQ(Value(g, "PDF Settings", "Decimal separator"), ", ");
    EXPECT_EQ(Value(g, "External probe", "External probe"), "SKB 21 ");
    EXPECT_EQ(Labels(Find(g, "External probe")), std::vector<std::string>{"External probe"});

    p.DecimalSeparator = 0;  // absent from the file: nothing shown
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "PDF Settings", "Decimal separator"), " ");
}

TEST_F(ProfileSummary, LimitsAndFahrenheit) {
    Profile p = BaseProfile(10);
    p.TempUnit = 2;
    p.ScaleMin = -4.0f;
    p.ScaleMax = 104.0f;
    p.Limits = {{35.6f, 46.44f, "Cargo"}, {1, 2, "x"}, {3, 4, "y"}};  // one channel only
    auto g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Value(g, "Measurement", "Temp. unit"),
              "\xB0"
              "Fahrenheit ");
    EXPECT_EQ(Labels(Find(g, "Limits")),
              (std::vector<std::string>{"Min 1", "Max 1", "Channel name 1"}));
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
    p.ExternalSensor = true;
    p.InternalSensor = true;
    p.SensorType = 163;
    p.Limits.resize(2);
    g = Parse(BuildProfileSummary(p));
    EXPECT_EQ(Find(g, "Limits").rows.size(), 6u);
    EXPECT_EQ(Value(g, "Limits", "Min 2"),
              "1.0 \xB0"
              "F");
    EXPECT_EQ(Stripes(Find(g, "Limits")).size(), 6u);
}

TEST_F(ProfileSummary, ScalingAndHumidityRows) {
    Profile p = BaseProfile(11);
    p.ExternalSensor = true;
    p.SensorType = 165;
    p.ScaleMinHum = 10.0f;
    auto g = Parse(BuildProfileSummary(p));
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
        p.ExternalSensor = external;
        p.SensorType = static_cast<uint8_t>(sensor);
        g = Parse(BuildProfileSummary(p));
        EXPECT_EQ(Find(g, "Userdefined scaling").rows.size(), 2u) << sensor;
    }
}

TEST_F(ProfileSummary, SimulationAndTransferGroups) {
    Profile p = BaseProfile(11);
    p.Cts.ProductString = "Vial";
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"), "- ");
    p.Cts.Active = true;
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"),
              "Vial ");
    p.Cts.ProductString.clear();
    EXPECT_EQ(Value(Parse(BuildProfileSummary(p)), "Coretemperature-Simulation", "Product"), "- ");

    Profile mail = BaseProfile(12);
    mail.FileTransfer.FileProcessing = 0;
    mail.FileTransfer.Recipient = "qa@example.com";
    mail.FileTransfer.Subject = "Report";
    auto g = Parse(BuildProfileSummary(mail));
    const Group& transfer = Find(g, "File transfer");
    EXPECT_EQ(Labels(transfer), (std::vector<std::string>{"Recipient", "Subject"}));
    EXPECT_EQ(transfer.rows[0].value, "qa@example.com ");
    EXPECT_EQ(transfer.rows[1].striped, !transfer.rows[0].striped);

    // Texts of a KLV21 profile: all six slots, also the empty ones.
    Profile texts = BaseProfile(11);
    texts.UserText = {"a", "b", "", "", "", "f"};
    EXPECT_EQ(Value(Parse(BuildProfileSummary(texts)), "PDF Settings", "Texts"),
              "a<br>b<br><br><br><br>f ");
    texts.LoggerType = 10;
    EXPECT_EQ(Value(Parse(BuildProfileSummary(texts)), "PDF Settings", "Texts"), "a ");
}

TEST_F(ProfileSummary, ProfileTextsAreEscaped) {
    const std::string evil = "<script>alert('x')</script>&\"\xB0";
    const std::string safe = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;\xB0";
    Profile p = BaseProfile(11);
    p.Name = p.Remark = p.ProgrammedBy = p.ID = p.ReportTitle = p.FileNameTemplate = p.Layout =
        evil;
    p.UserText = {evil, evil, evil, evil, evil, evil};
    p.Limits[0].ChannelName = evil;
    p.Cts.Active = true;
    p.Cts.ProductString = evil;
    p.DecimalSeparator = '<';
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
    t.FileTransfer.FileProcessing = 0;
    t.FileTransfer.Recipient = t.FileTransfer.Subject = evil;
    g = Parse(BuildProfileSummary(t));
    EXPECT_EQ(Value(g, "File transfer", "Recipient"), safe + " ");
    EXPECT_EQ(Value(g, "File transfer", "Subject"), safe + " ");
    t.FileTransfer.FileProcessing = 1;
    t.FileTransfer.Destination = evil;
    g = Parse(BuildProfileSummary(t));
    EXPECT_EQ(Value(g, "File transfer", "Target location"), safe + " ");
}

}  // namespace
}  // namespace morvane
