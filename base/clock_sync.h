#pragma once
// Whether the system clock is synchronised to a time source, as the kernel
// tells it (adjtimex): a record row notes it, so that an auditor can tell
// how far its times can be trusted.
namespace morvane {

// False when the kernel says the clock is not synchronised (TIME_ERROR, or
// STA_UNSYNC set) or cannot say.
bool ClockSynchronised();

}  // namespace morvane
