// The firmware check as each worker calls it: two loggers of one model check
// one after the other (the second finds what the first fetched), while a
// check of another model, and a logger without a firmware check, wait for
// nobody.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/station/firmware_hook.h"
#include "base/protocol_constants.h"
#include "programming/station_rules.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/update/test_http_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(FirmwareHook, OneCheckPerModelAtATimeAndNoWaitWithoutACheck) {
    testing::TempFolder dir;
    testing::ScopedEnv config_home("XDG_CONFIG_HOME", dir.File("config"));
    testing::ScopedEnv data_home("XDG_DATA_HOME", dir.File("data"));
    test::TestHttpServer server;
    // The index never comes: a check holds its model until stopped.
    test::HttpAnswer silent;
    silent.never_answer = true;
    server.Set("FwUpdater.ini", silent);
    dir.Write("morvane.ini", "[Update]\nFirmwareBaseUrl=" + server.BaseUrl() + "\n");

    StationRules rules;
    std::stop_source stop;
    FirmwareHookSetup setup;
    setup.settings_file = dir.File("morvane.ini");
    setup.stop = stop.get_token();
    setup.rules = &rules;
    FirmwareCheck check = MakeFirmwareCheck(setup);
    testing::ScriptedDialogs dialogs;

    auto run = [&](int32_t model, int line) {
        return std::async(std::launch::async,
                          [&, model, line] { check(1364, model, line, dialogs); });
    };
    auto requests = [&] { return server.CountRequests("FwUpdater.ini"); };
    auto wait_for_requests = [&](size_t count) {
        for (int i = 0; i < 2000 && requests() < count; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return requests();
    };

    std::future<void> first = run(kLoggerTypeKlv20, 0);
    ASSERT_EQ(wait_for_requests(1), 1u);
    std::future<void> other_model = run(kLoggerTypeKlv21, 1);
    EXPECT_EQ(wait_for_requests(2), 2u) << "a KLV21 does not wait for the KLV20's check";
    std::future<void> same_model = run(kLoggerTypeKlv20, 2);
    // A logger without a firmware check returns at once, whatever runs.
    run(kLoggerTypeKlv23, 3).get();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(requests(), 2u) << "the second KLV20 waits for the first one's check";
    EXPECT_EQ(same_model.wait_for(0ms), std::future_status::timeout);

    stop.request_stop();  // ends the downloads
    first.get();
    other_model.get();
    same_model.get();
}

}  // namespace
}  // namespace morvane
