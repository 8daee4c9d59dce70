#pragma once
// Ids of the operator texts of the firmware update in the string table.
namespace morvane {

// Status line of a download that one of its bounds ended.
inline constexpr int kStrDownloadTooLarge = 230;  // %s: the limit ("64 KiB")
inline constexpr int kStrDownloadTooSlow = 231;   // %d bytes/s, %g seconds
inline constexpr int kStrDownloadDeadline = 232;  // %g seconds
inline constexpr int kStrTooManyRedirects = 233;  // %d redirects
inline constexpr int kStrRedirectRefused = 234;   // %s: the address refused
// Told once per run when the updater cannot be started.
inline constexpr int kStrUpdaterNotVerified = 235;
inline constexpr int kStrUpdaterNoKey = 236;

}  // namespace morvane
