#pragma once
// --devices: every HID node of the loggers' vendor, whether this user may
// open it (and how to allow it when not), its report lengths, and the
// logger's model, serial number and firmware where it opens.
#include <functional>
#include <ostream>
#include <string>

#include "app/common/options.h"
#include "link/hid_platform.h"

namespace morvane {

// 0 when this user may read and write the node at path, else the errno that
// says why not.
using NodeAccessCheck = std::function<int(const std::string& path)>;

// Lists the vendor's nodes of `platform`; with `ask_loggers`, opens those
// this user may open and asks the logger. Returns 0 when at least one was
// found and every one may be opened, 1 otherwise.
int ListLoggerNodes(IHidPlatform& platform, const NodeAccessCheck& may_open, bool ask_loggers,
                    std::ostream& out);

// The command: hidraw nodes, or the loggers of --simulate. 2 for a bad plan.
// While another instance runs, its loggers are listed but not asked: a
// command between two of its own would disturb a programming.
int RunDevices(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace morvane
