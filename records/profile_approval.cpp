#include "records/profile_approval.h"

#include <algorithm>

#include "records/record_texts.h"

namespace morvane {

namespace {

std::string Who(const ApprovalSignature& signature) {
    return signature.full_name.empty() || signature.full_name == signature.login
               ? signature.login
               : signature.full_name + " (" + signature.login + ")";
}

std::string When(const std::string& utc) {
    // Local with its offset, as the report shows every other time.
    return ShownTime(utc, false, TimeStyle::kTable);
}

bool IsApprovalOf(const RecordEvent& event, const std::string& fingerprint) {
    return event.kind == kEventProfileApproved &&
           FieldOf(event, kApprovalFingerprintField) == fingerprint &&
           FieldOf(event, kApprovalMeaningField) == kApprovalMeaning;
}

}  // namespace

ProfileApproval TellApproval(const std::string& fingerprint,
                             const std::vector<ProfileChangeRow>& changes,
                             const std::vector<RecordEvent>& events) {
    ProfileApproval state;
    // The newest change that made these bytes: a profile changed back to
    // what it was once is a change too, and needs approving again.
    const ProfileChangeRow* last = nullptr;
    for (const ProfileChangeRow& row : changes) {
        if (!fingerprint.empty() && row.fingerprint_after == fingerprint &&
            (last == nullptr || row.time_utc > last->time_utc)) {
            last = &row;
        }
    }
    if (last != nullptr) {
        state.changed_by_login = last->operator_login;
        state.changed_utc = last->time_utc;
    }
    std::vector<const RecordEvent*> approvals;
    for (const RecordEvent& event : events) {
        if (!fingerprint.empty() && IsApprovalOf(event, fingerprint) &&
            event.time_utc >= state.changed_utc) {
            approvals.push_back(&event);
        }
    }
    std::stable_sort(
        approvals.begin(), approvals.end(),
        [](const RecordEvent* a, const RecordEvent* b) { return a->time_utc < b->time_utc; });
    for (const RecordEvent* event : approvals) {
        if (event->login.empty() || event->login == state.changed_by_login) {
            continue;  // nobody approves their own change
        }
        const bool again = std::any_of(
            state.approvals.begin(), state.approvals.end(),
            [event](const ApprovalSignature& seen) { return seen.login == event->login; });
        if (!again) {
            state.approvals.push_back({event->login, event->full_name, event->time_utc});
        }
    }
    const size_t needed = state.changed_by_login.empty() ? kApprovalsWithoutKnownChanger : 1;
    if (state.approvals.size() >= needed) {
        state.approved = true;
        state.by = state.approvals[needed - 1];
        return state;
    }
    if (!state.changed_by_login.empty()) {
        state.why_not = "no approval since " + state.changed_by_login + " changed it on " +
                        When(state.changed_utc) + "; another account must approve it";
    } else {
        state.why_not =
            std::string(state.changed_utc.empty()
                            ? "the trail of profile changes does not know it as it is"
                            : "it was changed outside Morvane on " + When(state.changed_utc)) +
            ", so two accounts must approve it";
        if (!state.approvals.empty()) {
            state.why_not += "; approved so far by " + Who(state.approvals.front());
        }
    }
    return state;
}

std::string ApprovalRefusal(const ProfileApproval& state, const std::string& login) {
    if (login.empty()) {
        return "an approval needs an account";
    }
    if (!state.changed_by_login.empty() && login == state.changed_by_login) {
        return login + " made the last change of this profile; another account must approve it";
    }
    for (const ApprovalSignature& approval : state.approvals) {
        if (approval.login == login) {
            return state.approved ? login + " has approved this profile already"
                                  : login +
                                        " has approved this profile already; a second "
                                        "account must approve it too, as nobody knows "
                                        "who changed it";
        }
    }
    return {};
}

RecordEvent ApprovalEvent(const std::string& name, const std::string& fingerprint,
                          const std::string& login, const std::string& full_name,
                          const std::string& station) {
    RecordEvent event = NewEvent(kEventProfileApproved, station);
    event.login = login;
    event.full_name = full_name;
    event.fields = {{kApprovalMeaningField, kApprovalMeaning},
                    {kApprovalProfileField, name},
                    {kApprovalFingerprintField, fingerprint}};
    return event;
}

std::string ApprovalText(const ProfileApproval& state) {
    if (state.approved) {
        return "approved by " + Who(state.by) + " on " + When(state.by.time_utc);
    }
    return "not approved: " + state.why_not;
}

bool ApprovalBook::Read(IProfileTrail& trail, IEventLog& events, std::string& error) {
    changes_.clear();
    events_.clear();
    std::vector<ProfileChangeRow> rows;
    if (!trail.ReadChanges({}, rows, error)) {
        error = "the trail of profile changes: " + error;
        return false;
    }
    for (ProfileChangeRow& row : rows) {
        if (!row.fingerprint_after.empty()) {
            row.element_after.clear();  // not needed here, and the largest part
            changes_[row.fingerprint_after].push_back(std::move(row));
        }
    }
    EventQuery query;
    query.kind = kEventProfileApproved;
    std::vector<RecordEvent> approvals;
    if (!events.ReadEvents(query, approvals, error)) {
        error = "the record's approvals: " + error;
        return false;
    }
    for (RecordEvent& event : approvals) {
        std::string fingerprint = FieldOf(event, kApprovalFingerprintField);
        events_[fingerprint].push_back(std::move(event));
    }
    return true;
}

std::string ApprovalBook::FullFingerprint(const std::string& shown) const {
    std::string full;
    bool several = false;
    auto scan = [&](const auto& by_fingerprint) {
        for (auto at = by_fingerprint.lower_bound(shown);
             at != by_fingerprint.end() && at->first.compare(0, shown.size(), shown) == 0; ++at) {
            several = several || (!full.empty() && full != at->first);
            full = at->first;
        }
    };
    scan(changes_);
    scan(events_);
    // Several that begin alike: none is taken on a guess.
    return full.empty() || several ? shown : full;
}

std::string ApprovalLine(const ApprovalBook& book, const std::string& fingerprint) {
    return ApprovalText(book.Of(book.FullFingerprint(fingerprint)));
}

ProfileApproval ApprovalBook::Of(const std::string& fingerprint) const {
    static const std::vector<ProfileChangeRow> kNoChanges;
    static const std::vector<RecordEvent> kNoEvents;
    auto changes = changes_.find(fingerprint);
    auto events = events_.find(fingerprint);
    return TellApproval(fingerprint, changes == changes_.end() ? kNoChanges : changes->second,
                        events == events_.end() ? kNoEvents : events->second);
}

}  // namespace morvane
