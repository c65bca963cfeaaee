// Days of the local calendar against the UTC seconds the records carry:
// what the main frame and the play window search and show by day.
#pragma once

#include "common/pdate.h"

#include <cstdint>

// The local date of UTC seconds (0 reads as 1970-01-01).
PDate LocalDate(int64_t utcSeconds);
// UTC seconds of a local time of day on a day.
uint32_t UtcSecondsOf(PDate day, int hour, int minute, int second);
