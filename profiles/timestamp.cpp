#include "profiles/timestamp.h"

namespace morvane {

TimeSpan::TimeSpan(int32_t days, int hours, int minutes, int seconds, int milliseconds)
    : value_(days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0 +
             (milliseconds / 10) * kOneHundredth) {}

Timestamp Timestamp::FromUnixTime(UnixTime) {
    return {};
}
Timestamp Timestamp::NowWholeSeconds() {
    return {};
}
Timestamp Timestamp::Now() {
    return {};
}
bool Timestamp::SetDateTime(int, int, int, int, int, int, int) {
    return false;
}
int Timestamp::GetHundredths() const {
    return 0;
}
bool Timestamp::GetAsSystemTime(CalendarTime&) const {
    return false;
}
int Timestamp::GetYear() const {
    return -1;
}
int Timestamp::GetMonth() const {
    return -1;
}
int Timestamp::GetDay() const {
    return -1;
}
int Timestamp::GetHour() const {
    return -1;
}
int Timestamp::GetMinute() const {
    return -1;
}
int Timestamp::GetSecond() const {
    return -1;
}
std::string Timestamp::Format(bool, uint32_t, uint32_t) const {
    return {};
}
UnixTime Timestamp::ToUnixTime() const {
    return 0;
}
Timestamp Timestamp::operator+(const TimeSpan& span) const {
    return Timestamp(value_ + span.Value());
}
Timestamp Timestamp::operator-(const TimeSpan& span) const {
    return Timestamp(value_ - span.Value());
}
TimeSpan Timestamp::operator-(const Timestamp& other) const {
    return TimeSpan(value_ - other.value_);
}
bool Timestamp::operator<(const Timestamp& other) const {
    return IsValid() && other.IsValid() && value_ < other.value_;
}

}  // namespace morvane
