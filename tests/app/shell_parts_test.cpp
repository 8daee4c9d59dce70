// Options, text conversion, HTML to text, the status texts and dialogs
// called from other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/common/options.h"
#include "app/station/dispatched_dialogs.h"
#include "app/station/queue_dispatcher.h"
#include "app/station/status_texts.h"
#include "base/html_text.h"
#include "tests/support/scripted_dialogs.h"

namespace morvane {
namespace {

// Runs one command line through ParseOptions and checks whether it was accepted. The options come
// back even after a refusal, because the expectation does not end the test; callers that want the
// reason pass a string for it.
Options Parse(std::vector<const char*> args, bool expect_ok = true, std::string* error = nullptr) {
    // The parser gets a full argument vector, in which the program's name comes first. args is the
    // function's own copy, so the caller's list is not changed.
    args.insert(args.begin(), "morvane");
    Options options;
    std::string message;
    EXPECT_EQ(ParseOptions(static_cast<int>(args.size()), args.data(), options, message), expect_ok)
        << message;
    if (error != nullptr) {
        *error = message;
    }
    return options;
}

TEST(Options, FrontEndOptionsInBothForms) {
    // Mixes a value in the next argument (--profile) with one behind an equals sign
    // (--programmed-by); the blank in "Cold room" must stay inside its value.
    Options o = Parse({"--terminal", "--profile", "Cold room", "--programmed-by=Eve", "--yes"});
    EXPECT_TRUE(o.terminal);
    EXPECT_EQ(o.profile, "Cold room");
    EXPECT_EQ(o.programmed_by, "Eve");
    EXPECT_EQ(o.answer, PresetAnswer::kYes);
    // With no command option given, the command is a normal run.
    EXPECT_EQ(o.command, OptionsCommand::kRun);

    o = Parse({"--summary", "A B"});
    EXPECT_EQ(o.command, OptionsCommand::kSummary);
    EXPECT_EQ(o.summary_name, "A B");
    EXPECT_EQ(Parse({"-h"}).command, OptionsCommand::kHelp);
    // The value stays text, since --simulate takes the name of a plan file as well as a number.
    EXPECT_EQ(Parse({"--simulate", "3"}).simulate, "3");
    EXPECT_EQ(Parse({"--trace", "t.jsonl"}).trace, "t.jsonl");
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    } cases[] = {{{"--bogus"}, "unknown option"},
                 {{"--profile"}, "needs a value"},
                 {{"--terminal=1"}, "takes no value"},
                 {{"--yes", "--no"}, "exclude each other"},
                 // Commands run alone, with their own options only.
                 {{"--help", "--records"}, "--help and --records exclude each other"},
                 {{"--records", "--devices"}, "--records and --devices exclude each other"},
                 {{"--check-config", "--list"}, "--check-config and --list exclude each other"},
                 {{"--once", "--check-config"}, "--once does not go with --check-config"},
                 {{"--summary", "A", "--terminal"}, "--terminal does not go with --summary"},
                 {{"--records", "--json"}, "--json does not go with --records"},
                 {{"--devices", "--serial", "5"}, "--serial does not go with --devices"},
                 {{"--since", "2026-01-01"}, "--since goes with --records"},
                 {{"--json"}, "--json goes with --once"},
                 {{"--verify-records", "--key", "k.pem"}, "--key needs --station NAME"},
                 {{"--station-key", "--station", "a"}, "--station does not go with --station-key"},
                 {{"--station", "a"}, "--station goes with --verify-records"},
                 // Two values for one option: neither is taken on a guess.
                 {{"--summary", "A", "--summary", "B"}, "--summary is given twice"},
                 {{"--trace", "a", "--trace=b"}, "--trace is given twice"}};
    for (const auto& c : cases) {
        std::string error;
        Parse(c.args, false, &error);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Options, EachCommandTakesItsOwnOptions) {
    Options o = Parse({"--records", "--since", "2026-01-01", "--serial", "5", "--format", "csv"});
    EXPECT_EQ(o.command, OptionsCommand::kRecords);
    o = Parse({"--devices", "--simulate", "2", "--profile", "Cold"});
    EXPECT_EQ(o.command, OptionsCommand::kDevices);
    EXPECT_EQ(o.profile, "Cold");
    // A flag given twice says the same thing twice.
    EXPECT_EQ(Parse({"--list", "--list"}).command, OptionsCommand::kList);
    EXPECT_TRUE(Parse({"--once", "--once", "--json"}).json);
    EXPECT_TRUE(Parse({"--check-config"}).check_config);
    // The help says which options go together.
    std::ostringstream out;
    PrintUsage(out);
    std::string help = out.str();
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(help.find("(--records: --profile, --since, --serial, --result, --format, --limit, "
                        "--utc; --report: --profile, --since, --serial, --result, --until, "
                        "--output; --devices: --profile, --simulate;"),
              std::string::npos)
        << out.str();
}

TEST(HtmlText, SummaryFragmentBecomesRows) {
    // The fragment is untidy on purpose of the case: a header row is opened and never closed
    // before the next row starts, one cell has a trailing blank and another ends in a non-breaking
    // space.
    std::string html =
        "<table width='100%' cellspacing='1'><tr class='rowHeaderGroup' "
        "onClick='toggleGroup(\"0\")'>"
        "<td colspan='2'><img src='res://morvane.exe/JPEG/139' "
        "id='groupBtn0'/>Measurement</td></tr>"
        "</table><div id='groupDiv0'><table width='100%' cellspacing='1'><tr class='rowHeader'>"
        "<td colspan='2'><tr><td width='50%'>Programmed by</td><td width='50%'>A &amp; B "
        "</td></tr><tr><td width='50%' class='column'>Texts</td><td>one<br>two&nbsp;</td></tr>"
        "</table></div>";
    auto rows = HtmlTableRows(html);
    // The header row left open has no text and gives no row. The assertion guards the indexing
    // below.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].header);
    EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"Measurement"}));
    // The entity is decoded and the blank at the end of the cell is dropped.
    EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"Programmed by", "A & B"}));
    // A line break inside a cell becomes " / ", so that each cell stays on one line; the trailing
    // non-breaking space is dropped.
    EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"Texts", "one / two"}));
}

TEST(StatusTexts, TheTemplatesComeFromThePage) {
    struct Case {
        const char* state;
        const char* text;
    } cases[] = {{"0", "Search loggers ..."},
                 {"1", "Error while programming (80080002)"},
                 {"2", "Logger #12345 has been programmed."},
                 {"3", "Configuration does not match logger type"},
                 {"9", "9"}};
    for (const auto& c : cases) {
        // Every state gets the same serial number and code, and the template decides which of them
        // appears: state 1 shows only the code, state 2 only the number. State 9 has no template
        // and comes out as itself.
        EXPECT_EQ(HtmlToPlainText(StatusLineHtml(c.state, "12345", "80080002")), c.text);
    }
    // In state 4 the third argument is the progress in percent, not an error code.
    EXPECT_EQ(HtmlToPlainText(StatusLineHtml("4", "12345", "37")),
              "Logger #12345 is being programmed (37 %)");
    // Code 1 on a programmed line: the logger read back as written.
    EXPECT_EQ(HtmlToPlainText(StatusLineHtml("2", "12345", "1")),
              "Logger #12345 has been programmed. Verified.");
    // Checked on the HTML itself, because the conversion to plain text drops the bold tags.
    EXPECT_NE(StatusLineHtml("2", "12345", "").find("<b>#12345</b>"), std::string::npos);
    EXPECT_NE(StatusTemplate(1).find("res://morvane.exe/JPEG/133"), std::string::npos);
    // The error text goes in literally, also when it looks like a placeholder.
    EXPECT_EQ(HtmlToPlainText(StatusLineHtml("1", "", "{serial} $&")),
              "Error while programming ({serial} $&)");
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Before shutdown a message is shown; after it a plain message still reaches
// the operator on the late stream, and a question gets its safe answer.
TEST(DispatchedDialogsTest, AfterShutdownAPlainMessageGoesToStandardError) {
    testing::ScriptedDialogs inner;
    // The wake-up callback does nothing: the test has one thread and runs no message loop, so each
    // call below has to return without one.
    QueueDispatcher dispatcher([] {});
    // Takes the place of standard error, so that the late output can be compared.
    std::ostringstream late;
    DispatchedDialogs dialogs(inner, dispatcher, late);
    EXPECT_EQ(dialogs.MessageBox("Shown", MessageButtons::kOk), kDialogOk);
    EXPECT_EQ(inner.messages, (std::vector<std::string>{"Shown"}));

    // From here on nothing may reach the inner dialogs; the calls below must still return at once
    // with an answer.
    dispatcher.BeginShutdown();
    EXPECT_EQ(dialogs.MessageBox("The server cannot be reached. 2 \xB0"
                                 "C",
                                 MessageButtons::kOk),
              kDialogOk);
    // The safe answer is No, so a logger is not programmed again without the operator's word.
    EXPECT_EQ(dialogs.MessageBox("Program again?", MessageButtons::kYesNo), kDialogNo);
    // Only the plain message is written, with the program's name in front and the degree sign
    // converted to UTF-8; the question leaves no trace on the stream.
    EXPECT_EQ(late.str(),
              "morvane: The server cannot be reached. 2 \xC2\xB0"
              "C\n");
    // Still the one message from before the shutdown.
    EXPECT_EQ(inner.messages.size(), 1u);
}

}  // namespace
}  // namespace morvane
