#pragma once
// Result codes (family 0x8005xxxx) for resource files that fail while being
// read: the programming sequence ends with one of these. The constants and
// their texts live with every other code in base (kErrFileReadFailed,
// kErrFileTooLarge); the profile's own faults are its negative codes.
#include "base/link_codes.h"
