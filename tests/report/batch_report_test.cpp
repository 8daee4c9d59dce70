// The batch report's pages as a reader gets them (pdftotext): each profile's
// block with its fingerprint and approval, and the signatures after the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/batch_report.h"
#include "tests/support/pdf_text.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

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

}  // namespace
}  // namespace morvane
