#pragma once
// Result codes of the logger link, the packet layer and the command set; the
// constants and their texts live in base, beside the program's own codes, so
// that one table describes every code.
#include "base/link_codes.h"
