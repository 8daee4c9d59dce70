#pragma once
// A front end as the station sees it, recording every line change the watch
// loop publishes (taken from the board at once, on the publishing thread).
// Safe to read from the test's thread while a watch thread publishes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "programming/watch_context.h"
#include "tests/support/inline_dispatcher.h"

namespace morvane::testing {

// One published line change, as the page's updateItem takes it.
struct PostedStatus {
    int slot = 0;
    int32_t state = 0;  // 0 searching, 1 error, 2 programmed, 3 type mismatch
    uint32_t serial = 0;
    int32_t code = 0;
    bool operator==(const PostedStatus&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PostedStatus& s);

class RecordingWatchOwner final : public IWatchOwner {
public:
    explicit RecordingWatchOwner(IOperatorDialogs& dialogs) : dialogs_(dialogs) {}

    // Becomes the context's owner and takes every change of its board.
    void Attach(WatchContext& context);

    // From the moment `refuse` returns true, changes are only counted, as
    // the window takes none once shutdown has begun. Set it before a watch
    // thread starts.
    void RefuseWhen(std::function<bool()> refuse) { refuse_ = std::move(refuse); }
    IOperatorDialogs& Dialogs() override { return dialogs_; }
    IUiDispatcher& Dispatcher() override { return dispatcher_; }

    // Every status taken so far.
    std::vector<PostedStatus> Statuses() const;
    // The statuses taken since the last call.
    std::vector<PostedStatus> Take();
    // How many statuses were taken with this state.
    size_t CountState(int32_t state) const;
    size_t Refused() const;

private:
    void TakeFrom(LineBoard& board);

    IOperatorDialogs& dialogs_;
    InlineDispatcher dispatcher_;
    std::function<bool()> refuse_;
    mutable std::mutex mutex_;
    std::vector<PostedStatus> statuses_;
    size_t taken_ = 0;  // statuses before this index were handed out by Take
    size_t refused_ = 0;
};

}  // namespace morvane::testing
