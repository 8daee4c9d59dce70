#include "app/station/watch_thread.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <vector>

#include "app/station/firmware_hook.h"
#include "app/station/notice_queue.h"
#include "app/station/simulated_programming.h"
#include "base/stop_signal.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "base/windows1252.h"
#include "link/hidraw_platform.h"
#include "link/wire_trace.h"
#include "programming/preset_password.h"
#include "programming/watch_bus.h"
#include "records/programming_recorder.h"
#include "records/record_forwarder.h"
#include "records/record_journal.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

// How long --once waits for a record that does not take its rows, and how
// often it tries meanwhile.
constexpr std::chrono::milliseconds kOnceRecordWait{1000};
constexpr int kOnceRetryMs = 100;
// How often waiting rows are tried again between attempts.
constexpr std::chrono::seconds kIdleRecordRetry{5};

// Hands each attempt to the record, the caller's observer and the window,
// with the name of whoever is at the station.
class AttemptFanOut final : public IAttemptObserver {
public:
    AttemptFanOut(const WatchContext& context, std::initializer_list<IAttemptObserver*> observers)
        : context_(context) {
        for (IAttemptObserver* observer : observers) {
            if (observer != nullptr) {
                observers_.push_back(observer);
            }
        }
    }
    void OnAttemptEnded(const ProgrammingAttempt& attempt) override {
        ProgrammingAttempt named = attempt;
        WatchContext::Operator who = context_.CurrentOperator();
        named.operator_name = who.name;
        named.operator_login = who.login;
        for (IAttemptObserver* observer : observers_) {
            observer->OnAttemptEnded(named);
        }
    }

private:
    const WatchContext& context_;
    std::vector<IAttemptObserver*> observers_;
};

// A text for the operator with its reason: in a message box that nobody
// waits for, or on standard error without one. Callable from any thread.
std::function<void(const std::string&)> TellOperator(NoticeQueue* notices, int text_id) {
    return [notices, text_id](const std::string& reason) {
        const std::string& text = LoadString(text_id);
        if (notices != nullptr) {
            notices->Tell(text + " " + Utf8ToWindows1252(reason));
        } else {
            std::cerr << "morvane: " << Windows1252ToUtf8(text) << " " << reason << "\n";
        }
    };
}

// The end of an outage: the text with its count of rows, told like the
// beginning was.
std::function<void(int)> TellCount(NoticeQueue* notices, int text_id) {
    return [notices, text_id](int rows) {
        std::string text = LoadString(text_id);
        size_t at = text.find("%d");
        if (at != std::string::npos) {
            text.replace(at, 2, std::to_string(rows));
        }
        if (notices != nullptr) {
            notices->Tell(text);
        } else {
            std::cerr << "morvane: " << Windows1252ToUtf8(text) << "\n";
        }
    };
}

// The record of this station, or nullptr when recording is off. Each outage
// is told when it begins and when its rows are written; rows wait in the
// journal beside the file meanwhile. With a records server, each row also
// waits in the file until `forwarder` has sent it.
std::unique_ptr<ProgrammingRecorder> MakeRecorder(const WatchThreadOptions& options,
                                                  NoticeQueue* dialogs, const std::stop_token& stop,
                                                  std::unique_ptr<RecordForwarder>& forwarder) {
    if (options.records_path.empty()) {
        return nullptr;
    }
    const std::string path = options.records_path;
    const bool to_server = !options.records_server.empty();
    auto open = [path, to_server, stop](bool create,
                                        std::string& error) -> std::unique_ptr<IRecordStore> {
        std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, create, error);
        if (store) {
            store->SetWaitingForServer(to_server);
            // A file another process holds never holds up a stop.
            store->SetBusyGiveUp([stop] { return stop.stop_requested(); });
        }
        return store;
    };
    auto recorder = std::make_unique<ProgrammingRecorder>(
        open, TellOperator(dialogs, kStrRecordsFailed), StationName(options.station));
    recorder->UseJournal(RecordJournalPath(path), StationKeyPathFor(path));
    recorder->OnRemade([tell = TellOperator(dialogs, kStrRecordsRemade), path] { tell(path); });
    recorder->OnRecovered([tell = TellCount(dialogs, kStrRecordsWrittenAgain)](size_t rows) {
        tell(static_cast<int>(rows));
    });
    if (to_server) {
        RecordForwarderOptions forward;
        forward.local_path = path;
        forward.server = options.records_server;
        forward.tell_operator = TellOperator(dialogs, kStrRecordsServerFailed);
        forward.tell_recovered = TellCount(dialogs, kStrRecordsServerSentAgain);
        forwarder = std::make_unique<RecordForwarder>(std::move(forward));
        recorder->OnWritten([sender = forwarder.get()] { sender->Wake(); });
    }
    return recorder;
}

}  // namespace

int RunWatchThread(WatchContext& context, const WatchThreadOptions& options) {
    // Every pause of the thread (the link's, the simulated loggers', the one
    // after the updater) ends as soon as stop is requested.
    StoppableClock clock(SystemClock::Instance(), context.stop.Token());
    std::unique_ptr<SimulationRig> rig;
    std::unique_ptr<HidrawPlatform> hidraw;
    IHidPlatform* platform = nullptr;
    if (options.simulate) {
        rig = std::make_unique<SimulationRig>(
            *options.simulate, clock, MakeSimulatedProgrammer(clock, options.working_directory),
            [&context] { return context.HoldProfiles(); });
        platform = &rig->Platform();
    } else {
        hidraw = std::make_unique<HidrawPlatform>();
        platform = hidraw.get();
    }

    IOperatorDialogs* dialogs = context.owner != nullptr ? &context.owner->Dialogs() : nullptr;
    std::unique_ptr<PresetPasswordDialogs> preset;
    if (dialogs != nullptr && options.preset_password) {
        preset = std::make_unique<PresetPasswordDialogs>(*dialogs, *options.preset_password);
        dialogs = preset.get();
    }

    WatchBusSetup setup;
    setup.platform = platform;
    setup.clock = &clock;
    setup.trace = options.trace.get();
    setup.stop = context.stop.Token();
    setup.services.dialogs = dialogs;
    setup.services.working_directory = options.working_directory;
    setup.services.verify = options.verify;
    setup.services.clock = &clock;
    if (dialogs != nullptr) {
        FirmwareHookSetup hook;
        hook.download_windows = options.download_windows != nullptr
                                    ? options.download_windows
                                    : context.owner->DownloadWindows();
        hook.main_window =
            options.main_window != nullptr ? options.main_window : context.owner->MainWindow();
        hook.settings_file = options.working_directory + "/morvane.ini";
        hook.clock = &clock;
        hook.stop = context.stop.Token();
        hook.rules = &context.rules;
        setup.firmware_check = MakeFirmwareCheck(hook);
    }
    // Rows waiting for the record are tried again now and then, also while
    // no logger is programmed (set once the recorder is made).
    std::function<void()> retry_record;
    setup.before_enumerate = [&rig, &context, &retry_record] {
        if (rig) {
            rig->Tick(context.HoldSelected().get());
        }
        if (retry_record) {
            retry_record();
        }
    };
    std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));

    // The record's and the server's troubles are told without holding up
    // the station. Declared before them so that it ends after them.
    std::unique_ptr<NoticeQueue> notices;
    if (context.owner != nullptr) {
        notices = std::make_unique<NoticeQueue>(context.owner->Dialogs());
    }
    // Declared first so that it ends last: its last round sends the rows of
    // the last attempts.
    std::unique_ptr<RecordForwarder> forwarder;
    std::unique_ptr<ProgrammingRecorder> recorder =
        MakeRecorder(options, notices.get(), context.stop.Token(), forwarder);
    if (recorder) {
        recorder->Prepare();
        retry_record = [recorder = recorder.get(),
                        last = std::chrono::steady_clock::now()]() mutable {
            const auto now = std::chrono::steady_clock::now();
            if (recorder->Waiting() > 0 && now - last >= kIdleRecordRetry) {
                last = now;
                recorder->Retry();
            }
        };
    }
    AttemptFanOut attempts(context, {recorder.get(), options.attempts.get()});

    WatchLoopOptions loop_options;
    loop_options.once = options.once;
    loop_options.once_finished = options.once_finished;
    loop_options.attempts = &attempts;
    loop_options.parallel = options.parallel;
    loop_options.lines = options.lines;
    WatchLoop loop(context, *bus, loop_options);
    int result = loop.Run();
    if (recorder) {
        recorder->EndRuns();  // sealed, so that they are sent with the rest
    }
    if (options.once) {
        size_t waiting = 0;
        if (recorder) {
            // Rows the record did not take wait for it a moment; what it
            // still does not take is named, and once mode fails.
            // The last try starts early enough that its wait for a locked
            // file ends within the second.
            const auto last_try = std::chrono::steady_clock::now() + kOnceRecordWait -
                                  std::chrono::milliseconds(kRecordsBusyTimeoutMs + kOnceRetryMs);
            while (!recorder->Retry() && std::chrono::steady_clock::now() < last_try &&
                   !context.stop.WaitFor(kOnceRetryMs)) {
            }
            waiting = recorder->Waiting();
        }
        if (forwarder && !context.stop.Requested()) {
            // Ended by itself: the last rows reach the server unless it does
            // not answer soon. A stop the operator asks for ends at once.
            forwarder->Drain(RecordForwarder::kEndDrain);
        }
        if (options.once_recorded) {
            options.once_recorded(waiting, recorder ? recorder->JournalPath() : std::string());
        }
    }
    return result;
}

std::function<int(WatchContext&)> MakeWatchThread(WatchThreadOptions options) {
    return [options = std::move(options)](WatchContext& context) {
        return RunWatchThread(context, options);
    };
}

int WatchThreadProc(WatchContext& context) {
    return RunWatchThread(context, WatchThreadOptions{});
}

}  // namespace morvane
