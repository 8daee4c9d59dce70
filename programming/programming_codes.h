#pragma once
// The negative result codes that programming a logger adds to the link and
// command codes; the constants and their texts live in base, beside the
// link's, so that one table describes every code.
#include "base/own_codes.h"
