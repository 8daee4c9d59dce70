#include "programming/watch_context.h"

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

bool Holds(const ProfileList& list, const Profile* profile) {
    return std::any_of(list.begin(), list.end(),
                       [profile](const auto& held) { return held.get() == profile; });
}

}  // namespace

void WatchContext::PublishProfiles(ProfileList list, const Profile* selected) {
    auto fresh = std::make_shared<const ProfileList>(std::move(list));
    std::shared_ptr<const ProfileList> replaced;  // freed outside the lock, when last held
    std::lock_guard lock(profiles_mutex_);
    replaced = std::exchange(profiles_, std::move(fresh));
    selected_profile = selected;
}

void WatchContext::SelectProfile(const Profile* profile) {
    std::lock_guard lock(profiles_mutex_);
    selected_profile = profile;
}

const ProfileList& WatchContext::Profiles() const {
    static const ProfileList kNone;
    std::lock_guard lock(profiles_mutex_);
    return profiles_ != nullptr ? *profiles_ : kNone;
}

std::shared_ptr<const ProfileList> WatchContext::HoldProfiles() const {
    std::lock_guard lock(profiles_mutex_);
    return profiles_;
}

std::shared_ptr<const Profile> WatchContext::HoldSelected() const {
    std::lock_guard lock(profiles_mutex_);
    const Profile* selected = selected_profile.load();
    if (selected == nullptr) {
        return nullptr;
    }
    if (profiles_ != nullptr && Holds(*profiles_, selected)) {
        return std::shared_ptr<const Profile>(profiles_, selected);
    }
    // A profile of the caller's own (tests), which it keeps alive itself.
    return std::shared_ptr<const Profile>(selected, [](const Profile*) {});
}

void WatchContext::SignIn(Operator who) {
    std::lock_guard lock(operator_mutex_);
    operator_ = std::move(who);
    signed_in = true;
}

void WatchContext::SignOut() {
    // The name stays for the attempts under way, which the operator signed out started.
    signed_in = false;
}

WatchContext::Operator WatchContext::CurrentOperator() const {
    std::lock_guard lock(operator_mutex_);
    return operator_;
}

void WatchContext::ClearProfiles() {
    std::shared_ptr<const ProfileList> cleared;
    std::lock_guard lock(profiles_mutex_);
    selected_profile = nullptr;
    cleared = std::exchange(profiles_, nullptr);
}

}  // namespace morvane
