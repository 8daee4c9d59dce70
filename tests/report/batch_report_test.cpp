// The batch report's pages as a reader gets them (pdftotext): each profile's
// block with its fingerprint and approval, and the signatures after the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/batch_report.h"
#include "report/batch_report_source.h"
#include "tests/support/memory_record_store.h"
#include "tests/support/pdf_text.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::MemoryRecordStore;
using testing::PdfText;
using testing::TempFolder;

BatchReportRow Row(const std::string& serial, const std::string& profile,
                   const std::string& fingerprint) {
    BatchReportRow row;
    row.serial = serial;
    row.model = "KLV20";
    row.profile = profile;
    row.fingerprint = fingerprint;
    row.result = "programmed";
    row.verified = "yes";
    row.operator_name = "Eve Adams";
    row.time = "2027-01-04 09:12";
    return row;
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// The text with each run of white space made one blank.
std::string Flat(const std::string& text) {
    std::string flat;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\f';
        if (!blank) {
            flat += c;
        } else if (!flat.empty() && flat.back() != ' ') {
            flat += ' ';
        }
    }
    return flat;
}

// Two versions of a profile are two blocks, each with its fingerprint; the
// approval line only where the block has one. The signatures follow the
// total, each as its own sentence in the order given, their texts never
// taken for markup.
TEST(BatchReportPages, ProfileBlocksAndSignatures) {
    BatchReportHeader header;
    header.station = "line-1";
    header.operator_name = "Eve Adams";
    header.period = "2027-01-04 09:12 (+01:00) to 2027-01-04 09:40 (+01:00)";
    header.made = "2027-01-04 10:00 (+01:00)";
    BatchReportProfile approved{
        "Fridge 2-8 \xC2\xB0"
        "C",
        "17c1927cb726",
        "Approved by Max Roe (mroe) on 2027-01-03 16:20 +01:00",
        "Warehouse",
        {},
        {}};
    BatchReportProfile changed{
        "Fridge 2-8 \xC2\xB0"
        "C",
        "9a0b3c4d5e6f",
        "",
        "Ann",
        {},
        {}};
    header.profiles = {approved, changed};
    header.signatures = {
        {"Max Roe", "mroe", "2027-01-04 10:05 +01:00", "Reviewed"},
        {"Zo\xC3\xAB <b>O'Neil</b> & Co", "zoe", "2027-01-04 10:07 +01:00", "Approved"},
    };
    std::vector<BatchReportRow> rows = {Row("4001",
                                            "Fridge 2-8 \xC2\xB0"
                                            "C",
                                            "17c1927cb726"),
                                        Row("4001",
                                            "Fridge 2-8 \xC2\xB0"
                                            "C",
                                            "9a0b3c4d5e6f")};
    TempFolder out;
    std::string error;
    ASSERT_TRUE(WriteBatchReportPdf(out.File("r.pdf"), header, rows, error)) << error;
    const std::string text = PdfText(out.File("r.pdf"));

    EXPECT_EQ(LinesWith(text, "(fingerprint ").size(), 2u) << text;
    EXPECT_EQ(LinesWith(text, "(fingerprint 17c1927cb726)").size(), 1u) << text;
    EXPECT_EQ(LinesWith(text, "(fingerprint 9a0b3c4d5e6f)").size(), 1u) << text;
    std::vector<std::string> approval = LinesWith(text, "Approval");
    ASSERT_EQ(approval.size(), 1u) << text;
    EXPECT_NE(approval[0].find("Approved by Max Roe (mroe) on 2027-01-03 16:20 +01:00"),
              std::string::npos)
        << approval[0];
    // Each block's own "Programmed by", in the blocks' order.
    std::vector<std::string> by = LinesWith(text, "Programmed by");
    ASSERT_EQ(by.size(), 2u) << text;
    EXPECT_NE(by[0].find("Warehouse"), std::string::npos) << by[0];
    EXPECT_NE(by[1].find("Ann"), std::string::npos) << by[1];
    // A logger with two versions of its profile: two rows.
    EXPECT_EQ(LinesWith(text, "4001").size(), 2u) << text;

    // A sentence may wrap: read as one line.
    const std::string flat = Flat(text);
    const size_t total = flat.find("Total: 2 rows");
    const size_t first = flat.find(
        "Electronically signed by Max Roe (mroe) on 2027-01-04 10:05 +01:00. Meaning: Reviewed.");
    const size_t second = flat.find(
        "Electronically signed by Zo\xC3\xAB <b>O'Neil</b> & Co (zoe) on 2027-01-04 10:07 "
        "+01:00. Meaning: Approved.");
    ASSERT_NE(total, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(total, first);
    EXPECT_LT(first, second);
    EXPECT_NE(flat.find("Total: 2 rows of 1 logger \xC2\xB7 2 programmed"), std::string::npos)
        << text;

    // Without signatures: no such block.
    header.signatures.clear();
    ASSERT_TRUE(WriteBatchReportPdf(out.File("r.pdf"), header, rows, error)) << error;
    EXPECT_EQ(PdfText(out.File("r.pdf")).find("Electronically signed"), std::string::npos);
}

// A row per logger and profile version, with its latest attempt, oldest
// first: an attempt tried again stands once, a logger given two profiles (or
// two versions of one) stands twice; the same serial of another model is
// another logger. Through the temporary file, as --report makes it.
TEST(BatchReportRows, OneRowPerLoggerAndProfileVersionWithItsLatestAttempt) {
    const std::string v1(64, 'a');
    const std::string v2(64, 'b');
    const struct {
        int64_t serial;
        const char* model;
        const char* profile;
        const std::string& fingerprint;
        int32_t result;
    } attempts[] = {
        // oldest first
        {4001, "KLV20", "Fridge", v1, -2},  {4001, "KLV20", "Fridge", v1, 0},
        {4002, "KLV20", "Fridge", v1, 0},   {4001, "KLV20", "Freezer", v1, 0},
        {4001, "KLV21", "Fridge", v1, 0},   {4002, "KLV20", "Fridge", v2, -2},
        {4001, "KLV20", "Freezer", v1, -2}, {4003, "KLV20", "Fridge", v1, 0},
    };
    MemoryRecordStore store;
    std::string error;
    int second = 0;
    for (const auto& a : attempts) {
        ProgrammingRecord row;
        char time[32];
        std::snprintf(time, sizeof time, "2027-01-04T09:00:%02d.000Z", second++);
        row.started_utc = row.ended_utc = time;
        row.serial = a.serial;
        row.model = a.model;
        row.profile_name = a.profile;
        row.profile_sha256 = a.fingerprint;
        row.programmed_by = std::string(a.profile) == "Fridge" ? "Ann" : "Bob";
        row.result_code = a.result;
        row.result_text = a.result == 0 ? "programmed" : "The password is wrong";
        store.Write(row, error);
    }
    BatchReportHeader header;
    SpooledReportRows rows;
    ASSERT_TRUE(rows.Open(error)) << error;
    ASSERT_TRUE(StreamBatchReport(&store, RecordQuery(), "", "missing.xml", header, rows, error))
        << error;
    std::vector<std::string> got;
    ASSERT_TRUE(rows.ForEach([&](const BatchReportRow& row) {
        got.push_back(row.model + " " + row.serial + " " + row.profile + " " + row.fingerprint +
                      " " + row.result);
        return true;
    }));
    const std::string a12(12, 'a');
    const std::string b12(12, 'b');
    EXPECT_EQ(got, (std::vector<std::string>{
                       "KLV20 4001 Fridge " + a12 + " programmed",
                       "KLV20 4002 Fridge " + a12 + " programmed",
                       "KLV21 4001 Fridge " + a12 + " programmed",
                       "KLV20 4002 Fridge " + b12 + " The password is wrong",
                       "KLV20 4001 Freezer " + a12 + " The password is wrong",
                       "KLV20 4003 Fridge " + a12 + " programmed",
                   }));
    EXPECT_EQ(rows.Rows(), 6u);
    EXPECT_EQ(rows.Loggers(), 4u);
    EXPECT_EQ(rows.Programmed(), 4u);
    EXPECT_EQ(BatchReportTotal(rows),
              "6 rows of 4 loggers \xC2\xB7 4 programmed \xC2\xB7 2 failed");
    // A block per profile version, oldest first, with the names its rows wrote.
    ASSERT_EQ(header.profiles.size(), 3u);
    EXPECT_EQ(header.profiles[0].name + " " + header.profiles[0].fingerprint, "Fridge " + a12);
    EXPECT_EQ(header.profiles[1].name + " " + header.profiles[1].fingerprint, "Freezer " + a12);
    EXPECT_EQ(header.profiles[2].name + " " + header.profiles[2].fingerprint, "Fridge " + b12);
    EXPECT_EQ(header.profiles[0].programmed_by, "Ann");
    EXPECT_EQ(header.profiles[1].programmed_by, "Bob");
}

}  // namespace
}  // namespace morvane
