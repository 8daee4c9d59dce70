// The window under a German process locale (GTK sets the process locale from
// LANG at start-up): the controller reads config.xml and shows the summary in
// the real page, and its numbers keep the decimal point that the terminal
// front end and --summary show.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "app/station/morvane_dlg.h"
#include "app/window/web_page_host.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gtk_test_support.h"
#include "tests/support/page_script.h"
#include "tests/support/scoped_process_locale.h"

namespace morvane {
namespace {

using testing::ConfigXml;
using testing::InlineDispatcher;
using testing::IterateUntil;
using testing::ScriptedDialogs;
using testing::TempFolder;

constexpr const char* kGerman = "de_DE.UTF-8";

bool LocaleInstalled(const char* name) {
    locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale == nullptr) {
        return false;
    }
    freelocale(locale);
    return true;
}

int IdleWatch(WatchContext& context) {
    context.stop.WaitFor(3600u * 1000u);
    return 0;
}

TEST(PageLocaleTest, SummaryNumbersKeepTheirPointUnderAGermanLocale) {
    MORVANE_REQUIRE_DISPLAY();
    if (!LocaleInstalled(kGerman)) {
        GTEST_SKIP() << kGerman << " not installed (scripts/setup generates it)";
    }
    testing::ScopedProcessLocale german(kGerman);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.0);
    ASSERT_STREQ(buffer, "2,0") << "the German locale is not in effect";

    TempFolder dir;
    dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));  // limits 2.0 and 8.0
    ControllerSettings settings;
    settings.config_file = dir.File("config.xml");
    ScriptedDialogs dialogs;
    dialogs.prompt_answer = "Eve";
    InlineDispatcher dispatcher;
    WebPageHost page;
    CMorvaneDlg controller(page, dialogs, dispatcher, settings, IdleWatch);
    page.SetEvents(&controller);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), page.Widget());
    gtk_widget_show_all(window);
    controller.OnInitDialog();
    page.Load();

    // Every cell of the summary, "|" between them.
    const std::string cells =
        "Array.from(document.querySelectorAll('#currentConfig td'))"
        ".map(td => td.textContent).join('|')";
    std::string shown;
    ASSERT_TRUE(IterateUntil([&] {
        shown = testing::RunPageScript(page, cells).value_or("");
        return shown.find("Min 1") != std::string::npos;
    })) << shown;
    // The decimal point, whatever the unit shown.
    EXPECT_NE(shown.find("|Min 1|2.0 \xC2\xB0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|Max 1|8.0 \xC2\xB0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(",0 "), std::string::npos) << shown;
    EXPECT_TRUE(dialogs.messages.empty());

    controller.OnDestroy();
    page.Close();
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace morvane
