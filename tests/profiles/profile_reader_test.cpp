#include <gtest/gtest.h>
#include <locale.h>

#include <ctime>

#include "profiles/profile_reader.h"
#include "tests/profiles/test_support.h"

namespace morvane {
namespace {

using test::LocalSeconds;
using testing::ScopedEnv;
using testing::TempFolder;

std::string Document(const std::string& profiles) {
    return "<?xml version=\"1.0\"?>\n<KLV20MorvaneProfile><Header>x</Header><Profiles>" + profiles +
           "</Profiles></KLV20MorvaneProfile>\n";
}

class ProfileReader : public ::testing::Test {
protected:
    ProfileList Load(const std::string& bytes, std::time_t now = 1700000000) {
        return LoadProfiles(dir_.Write("config.xml", bytes), now);
    }
    // The single profile of a document holding one profile element.
    Profile LoadOne(const std::string& keys, std::time_t now = 1700000000) {
        ProfileList list = Load(Document("<Profile>" + keys + "</Profile>"), now);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? Profile{} : *list[0];
    }
    TempFolder dir_;
};

TEST_F(ProfileReader, FilesWithoutProfilesGiveTheEmptyList) {
    const std::pair<const char*, std::string> cases[] = {
        {"not well-formed", Document("<Profile><Name>A</Name></Profile>").substr(0, 80)},
        {"UTF-16 byte-order mark", "\xFF\xFE" + Document("<Profile><Name>A</Name></Profile>")},
        {"other root", "<Other><Header/><Profiles><Profile/></Profiles></Other>"},
        {"root with one child",
         "<KLV20MorvaneProfile><Profiles><P/></Profiles></KLV20MorvaneProfile>"},
        {"empty profile list", Document("")},
        {"empty file", ""},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_TRUE(Load(bytes).empty()) << what;
    }
    EXPECT_TRUE(LoadProfiles(dir_.File("absent.xml")).empty());
}

TEST_F(ProfileReader, AnUnreadableFileSaysWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {Document("<Profile><Name>A</Name></Profile>").substr(0, 80), "Error reading"},
        {"<KLV20MorvaneProfile>\n<H>\n</L>\n", "line 3, column 1: Error reading end tag."},
        {"\xFE\xFF<", "starts with a UTF-16 byte-order mark"},
        {"<Other/>", "no KLV20MorvaneProfile element"},
        {"<KLV20MorvaneProfile><H/></KLV20MorvaneProfile>", "no list of configurations"},
        {Document(""), "the list of configurations is empty"},
        {"<?xml version=\"1.0\"?>\n\n" + std::string(257 * 3, ' ')
                                             .replace(0, 0,
                                                      [] {
                                                          std::string deep;
                                                          for (int i = 0; i < 257; ++i) {
                                                              deep += "<a>";
                                                          }
                                                          return deep;
                                                      }()),
         "line 3: elements nested deeper than 256 levels"},
    };
    for (const auto& [bytes, reason] : cases) {
        std::string got;
        std::string path = dir_.Write("config.xml", bytes);
        EXPECT_TRUE(LoadProfiles(path, got).empty()) << reason;
        EXPECT_EQ(got.rfind(path + ": ", 0), 0u) << got;
        EXPECT_NE(got.find(reason), std::string::npos) << got;
    }
    std::string got;
    EXPECT_TRUE(LoadProfiles(dir_.Path(), got).empty());
    EXPECT_NE(got.find("not a regular file (a folder)"), std::string::npos) << got;
    EXPECT_TRUE(LoadProfiles(dir_.File("absent.xml"), got).empty());
    EXPECT_NE(got.find("absent.xml: not found"), std::string::npos) << got;
    // 256 levels are still read.
    std::string deep = "<KLV20MorvaneProfile><H/><L><P><Name>deep</Name>";
    for (int i = 0; i < 252; ++i) {
        deep += "<a>";
    }
    for (int i = 0; i < 252; ++i) {
        deep += "</a>";
    }
    deep += "</P></L></KLV20MorvaneProfile>";
    EXPECT_EQ(Load(deep).size(), 1u);
}

// A file that says it is UTF-8 (declaration or byte-order mark) is read as
// UTF-8 and its texts become Windows-1252; others are read byte for byte.
TEST_F(ProfileReader, Utf8FilesBecomeWindows1252) {
    const std::string profile =
        "<Profile><Name>Caf\xC3\xA9 \xE2\x82\xAC</Name><Remark>&#233;</Remark>"
        "<Limits><Min0>1</Min0><Max0>2</Max0><ChannelName0>\xE2\x98\x83</ChannelName0>"
        "</Limits></Profile>";
    const std::string body =
        "<KLV20MorvaneProfile><Header/><Profiles>" + profile + "</Profiles></KLV20MorvaneProfile>";
    for (const std::string& bytes :
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
          "<?xml version='1.0' encoding='utf-8'?>" + body, "\xEF\xBB\xBF" + body}) {
        ProfileList list = Load(bytes);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->name.bytes, "Caf\xE9 \x80");
        EXPECT_EQ(list[0]->remark.bytes, "\xE9");
        // A snowman has no Windows-1252 byte: a fault naming the field.
        EXPECT_EQ(list[0]->limits[0].channel_name, "?");
        EXPECT_EQ(list[0]->unconvertible_fields, std::vector<std::string>{"Limits/ChannelName0"});
    }
    // Declared Windows-1252 or nothing: byte for byte, as before.
    for (const std::string& declaration :
         {std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>"),
          std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), std::string()}) {
        ProfileList list = Load(declaration + body);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->name.bytes, "Caf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_TRUE(list[0]->unconvertible_fields.empty());
    }
}

TEST_F(ProfileReader, ACharacterReferenceToZeroStaysInTheText) {
    EXPECT_EQ(LoadOne("<Remark>a&#0;b</Remark>").remark.bytes, std::string("a\0b", 3));
}

TEST_F(ProfileReader, ProfilesInDocumentOrderWhateverTheirNames) {
    // The header is skipped even when it looks like a profile list; comments
    // and text between elements do not count.
    const std::string bytes =
        "<!-- c --><KLV20MorvaneProfile>text<!-- c --><List><Profile><Name>H</Name></Profile>"
        "</List><!-- c --><Any><A><Name>one</Name></A>between<B><Name>two</Name></B><!-- c -->"
        "<C><Name>one</Name><Remark>dup</Remark></C></Any><Third><X/></Third>"
        "</KLV20MorvaneProfile>";
    ProfileList list = Load(bytes);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name.bytes, "one");
    EXPECT_EQ(list[1]->name.bytes, "two");
    EXPECT_EQ(list[2]->name.bytes, "one");
    EXPECT_EQ(FindProfileByName(list, "one"), list[0].get());
    EXPECT_EQ(FindProfileByName(list, "two"), list[1].get());
    EXPECT_EQ(FindProfileByName(list, "ONE"), nullptr);
    EXPECT_EQ(FindProfileByName(list, "H"), nullptr);
}

TEST_F(ProfileReader, TextsAreKeptByteForByte) {
    Profile p = LoadOne(
        "<Name>K\xFChlraum 2-8 \xB0"
        "C</Name><Remark>a &amp; b &lt;c&gt;</Remark><ID>  spaced   id  </ID>"
        "<ReportTitle></ReportTitle><Layout>L<!-- x --></Layout><Name>second</Name>");
    EXPECT_EQ(p.name.bytes,
              "K\xFChlraum 2-8 \xB0"
              "C");  // the first key of a name counts
    EXPECT_EQ(p.remark.bytes, "a & b <c>");
    EXPECT_EQ(p.id.bytes, "spaced id");  // white space condensed
    EXPECT_EQ(p.report_title.bytes, "");
    EXPECT_EQ(p.layout, "L");
}

TEST_F(ProfileReader, NumbersReadLikeAtoiAndAtofInTheCLocale) {
    const char* keys =
        "<StartDelay> -42xyz</StartDelay><TimeZone>+60</TimeZone><Language>abc</Language>"
        "<ActivationEnergy>2,5</ActivationEnergy><DecimalSeparator>44</DecimalSeparator>"
        "<Limits><Min0>-3.25e1</Min0><Max0>1.5x</Max0><ScaleMin>.5</ScaleMin>"
        "<ScaleMax>7</ScaleMax></Limits><Interval>4294967297</Interval>";
    Profile p = LoadOne(keys);
    EXPECT_EQ(p.start_delay, -42);
    EXPECT_EQ(p.time_zone, 60);
    EXPECT_EQ(p.language, 0);
    EXPECT_FLOAT_EQ(p.activation_energy, 2.0f);
    EXPECT_EQ(p.decimal_separator, ',');
    ASSERT_EQ(p.limits.size(), 1u);
    EXPECT_FLOAT_EQ(p.limits[0].min, -32.5f);
    EXPECT_FLOAT_EQ(p.limits[0].max, 1.5f);
    EXPECT_FLOAT_EQ(p.scale_min, 0.5f);
    EXPECT_EQ(p.interval, 1u);  // low 32 bits

    // A process locale with a decimal comma changes nothing.
    if (!test::LocaleAvailable("de_DE.UTF-8")) {
        GTEST_SKIP() << "de_DE.UTF-8 not installed";
    }
    std::string old = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "de_DE.UTF-8");
    Profile german = LoadOne(keys);
    setlocale(LC_ALL, old.c_str());
    EXPECT_FLOAT_EQ(german.activation_energy, 2.0f);
    EXPECT_FLOAT_EQ(german.limits[0].min, -32.5f);
    EXPECT_FLOAT_EQ(german.scale_min, 0.5f);
}

TEST_F(ProfileReader, LimitsEndAtTheFirstGap) {
    Profile p = LoadOne(
        "<Limits><Min0>1</Min0><Max0>2</Max0><ChannelName0>a</ChannelName0>"
        "<Max1>4</Max1><Min1>3</Min1>"
        "<Min3>7</Min3><Max3>8</Max3><ScaleMin>-4</ScaleMin><ScaleMax>104</ScaleMax>"
        "<ScaleMinHum>10</ScaleMinHum></Limits>");
    ASSERT_EQ(p.limits.size(), 2u);
    EXPECT_FLOAT_EQ(p.limits[1].min, 3.0f);
    EXPECT_FLOAT_EQ(p.limits[1].max, 4.0f);
    EXPECT_EQ(p.limits[0].channel_name, "a");
    EXPECT_EQ(p.limits[1].channel_name, "");
    EXPECT_FLOAT_EQ(p.scale_min, -4.0f);
    EXPECT_FLOAT_EQ(p.scale_max, 104.0f);
    EXPECT_FLOAT_EQ(p.scale_min_hum, 10.0f);
    EXPECT_FLOAT_EQ(p.scale_max_hum, 0.0f);
}

TEST_F(ProfileReader, MissingRequiredElementsGiveEmptyValuesAndKeepTheProfile) {
    // Min without Max, empty ScaleMin, no Limits at all, an empty profile element.
    ProfileList list =
        Load(Document("<P><Name>a</Name><Limits><Min0>5</Min0><ScaleMin></ScaleMin></Limits></P>"
                      "<P><Name>b</Name></P><P/>"));
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(list[0]->limits.size(), 1u);
    EXPECT_FLOAT_EQ(list[0]->limits[0].max, 0.0f);
    EXPECT_FLOAT_EQ(list[0]->scale_min, 0.0f);
    EXPECT_TRUE(list[1]->limits.empty());
    EXPECT_EQ(list[2]->name.bytes, "");
    EXPECT_EQ(list[2]->file_transfer.file_processing, -1);
}

TEST_F(ProfileReader, PackedAndNarrowedFields) {
    Profile p = LoadOne(
        "<AlarmDelay>300</AlarmDelay><AlarmActive>1</AlarmActive>"
        "<MaxMeasTime>90</MaxMeasTime><MaxMeasTimeType>2</MaxMeasTimeType>"
        "<SensorType>416</SensorType><AlarmZoneChannel>-1</AlarmZoneChannel>");
    EXPECT_EQ(p.alarm_delay, 33068u);  // 0x812C
    EXPECT_EQ(p.max_meas_time, 32858u);
    EXPECT_EQ(p.sensor_type, 160);
    EXPECT_EQ(p.alarm_zone_channel, 255);

    Profile off = LoadOne("<AlarmDelay>300</AlarmDelay><AlarmActive>0</AlarmActive>");
    EXPECT_EQ(off.alarm_delay, 300u);
    Profile any = LoadOne("<AlarmActive>7</AlarmActive>");
    EXPECT_EQ(any.alarm_delay, 0x8000u);
    // The unit code keeps its low 16 bits before the shift, the count its low 16 bits.
    Profile wide =
        LoadOne("<MaxMeasTimeType>65539</MaxMeasTimeType><MaxMeasTime>65541</MaxMeasTime>");
    EXPECT_EQ(wide.max_meas_time, (3u << 14) | 5u);
}

const char kAllSections[] =
    "<UserText>t0</UserText><UserText1>t1</UserText1><UserText5>t5</UserText5>"
    "<AlarmZones><AlarmZone><Zone>1</Zone><MaxExceedings>2</MaxExceedings><Delay>3</Delay>"
    "<Leds>4</Leds><Max>32767</Max><Min>32768</Min><Event>7</Event></AlarmZone><Other/>"
    "<AlarmZone><Zone>9</Zone></AlarmZone></AlarmZones>"
    "<Cts><Active>1</Active><ChannelCount>258</ChannelCount><Interval>65537</Interval>"
    "<ProductId>7</ProductId><Version>513</Version><FileName></FileName>"
    "<ProductString>Vial</ProductString><SimulationEntries>2</SimulationEntries>"
    "<SimulationEntry><Display>ABCDEF</Display><SimulationCoeffient>0.125</SimulationCoeffient>"
    "<MaxTemp>70000</MaxTemp><MinTemp>-20</MinTemp><SimulationOffset>-5</SimulationOffset>"
    "</SimulationEntry><SimulationEntry><Display>AB</Display></SimulationEntry></Cts>"
    "<FileTransfer><FileProcessing>0</FileProcessing><Recipient>r</Recipient>"
    "<Subject>s</Subject><Destination>d</Destination></FileTransfer>";

TEST_F(ProfileReader, SectionsDependOnTheLoggerType) {
    for (int type : {10, 12, 13}) {
        Profile p = LoadOne("<LoggerType>" + std::to_string(type) + "</LoggerType>" + kAllSections);
        SCOPED_TRACE(type);
        EXPECT_EQ(p.user_text[0].bytes, "t0");
        EXPECT_EQ(p.user_text[1].bytes, "");
        EXPECT_TRUE(p.alarm_zones.empty());
        EXPECT_FALSE(p.cts.active);
        EXPECT_TRUE(p.cts.entries.empty());
        EXPECT_EQ(p.file_transfer.file_processing, type == 12 ? 0 : -1);
        EXPECT_EQ(p.file_transfer.recipient, type == 12 ? "r" : "");
    }

    // The key that names the type may come after the sections.
    Profile p = LoadOne(std::string(kAllSections) + "<LoggerType>11</LoggerType>");
    EXPECT_EQ(p.user_text[1].bytes, "t1");
    EXPECT_EQ(p.user_text[5].bytes, "t5");
    EXPECT_EQ(p.file_transfer.file_processing, -1);
    ASSERT_EQ(p.alarm_zones.size(), 2u);
    const AlarmZone& z = p.alarm_zones[0];
    EXPECT_EQ(z.zone, 1);
    EXPECT_EQ(z.max_exceedings, 2);
    EXPECT_EQ(z.delay, 3);
    EXPECT_EQ(z.leds, 4);
    EXPECT_EQ(z.max, 32767);
    EXPECT_EQ(z.min, 32768);
    EXPECT_EQ(z.event, 7);
    EXPECT_EQ(p.alarm_zones[1].zone, 9);
    EXPECT_EQ(p.alarm_zones[1].event, 0);

    const Cts& cts = p.cts;
    EXPECT_TRUE(cts.active);
    EXPECT_EQ(cts.channel_count, 2);
    EXPECT_EQ(cts.interval, 1);
    EXPECT_EQ(cts.product_id, 7);
    EXPECT_EQ(cts.version, 1);
    EXPECT_EQ(cts.file_name, "");
    EXPECT_EQ(cts.product_string, "Vial");
    EXPECT_EQ(cts.simulation_entries, 2);
    ASSERT_EQ(cts.entries.size(), 2u);
    const SimulationEntry& e = cts.entries[0];
    EXPECT_EQ(e.display, (std::array<uint8_t, 4>{'A', 'B', 'C', 'D'}));
    EXPECT_FLOAT_EQ(e.simulation_coeffient, 0.125f);
    EXPECT_EQ(e.max_temp, 4464);  // 70000 keeps its low 16 bits
    EXPECT_EQ(e.min_temp, -20);
    EXPECT_EQ(e.simulation_offset, -5);
    EXPECT_EQ(cts.entries[1].display, (std::array<uint8_t, 4>{'A', 'B', 0, 0}));
}

TEST_F(ProfileReader, FileProcessingNeedsAnExactText) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0}, {"1", 1}, {" 1 ", 1}, {"01", -1}, {"true", -1}, {"2", -1}, {"", -1},
    };
    for (const auto& [text, expected] : cases) {
        Profile p =
            LoadOne(std::string("<LoggerType>12</LoggerType><FileTransfer><FileProcessing>") +
                    text + "</FileProcessing></FileTransfer>");
        EXPECT_EQ(p.file_transfer.file_processing, expected) << "'" << text << "'";
    }
}

std::string Times(int mode, std::time_t start, std::time_t stop) {
    return "<StartMode>" + std::to_string(mode) + "</StartMode><Start>" + std::to_string(start) +
           "</Start><Stop>" + std::to_string(stop) + "</Stop>";
}

TEST_F(ProfileReader, StartAndStopMoveForwardByWholeDays) {
    ScopedEnv tz("TZ", test::kCentralEurope);
    const std::time_t now = LocalSeconds(2024, 6, 15, 12, 0, 0);
    const std::time_t day = 86400;

    // Ten and a half days in the past: eleven days later, half a day ahead.
    Profile p = LoadOne(Times(1, now - 10 * day - day / 2, 0), now);
    EXPECT_EQ(p.start, now + day / 2);
    // Exactly now is not earlier: kept.
    EXPECT_EQ(LoadOne(Times(1, now, 0), now).start, now);
    // Start/stop: a Stop two days before a future Start is moved up to it.
    p = LoadOne(Times(3, now + 3600, now + 3600 - 2 * day), now);
    EXPECT_EQ(p.start, now + 3600);
    EXPECT_EQ(p.stop, now + 3600);
    // A Stop already after Start stays.
    p = LoadOne(Times(3, now + 3600, now + 7200), now);
    EXPECT_EQ(p.stop, now + 7200);
    // A window of one day written in the past: Stop would land on the moved
    // Start (a window of no length); the day is kept.
    p = LoadOne(Times(3, now - 10 * day + 3600, now - 9 * day + 3600), now);
    EXPECT_EQ(p.start, now + 3600);
    EXPECT_EQ(p.stop, now + 3600 + day);
    // Other modes keep both as written.
    for (int mode : {0, 2, 255}) {
        p = LoadOne(Times(mode, now - 5 * day, now - 9 * day), now);
        EXPECT_EQ(p.start, now - 5 * day) << mode;
        EXPECT_EQ(p.stop, now - 9 * day) << mode;
    }
    // Mode 1 leaves Stop alone.
    p = LoadOne(Times(1, now - day, now - 9 * day), now);
    EXPECT_EQ(p.stop, now - 9 * day);
    // A negative count has no calendar time: nothing moves.
    p = LoadOne(Times(3, -1, -5), now);
    EXPECT_EQ(p.start, -1);
    EXPECT_EQ(p.stop, -5);
}

TEST_F(ProfileReader, StartMovesAcrossDaylightSavingChanges) {
    ScopedEnv tz("TZ", test::kCentralEurope);
    const std::time_t day = 86400;
    // Written in winter at 12:00 CET; in summer the same count of days later
    // it is 13:00 CEST, so 12:30 local is reached on the same day.
    const std::time_t start = LocalSeconds(2024, 1, 10, 12, 0, 0);
    const std::time_t now = LocalSeconds(2024, 7, 1, 12, 30, 0);
    Profile p = LoadOne(Times(1, start, 0), now);
    EXPECT_EQ(p.start, LocalSeconds(2024, 7, 1, 13, 0, 0));
    EXPECT_EQ((p.start - start) % day, 0);

    // Decades in the past: 23:59:59 CET is 00:59:59 CEST of the next day, so
    // the first whole day not earlier than now falls on July 2nd.
    const std::time_t old = LocalSeconds(1990, 3, 1, 23, 59, 59);
    p = LoadOne(Times(1, old, 0), now);
    EXPECT_EQ(p.start, LocalSeconds(2024, 7, 2, 0, 59, 59));
    EXPECT_EQ((p.start - old) % day, 0);
}

}  // namespace
}  // namespace morvane
