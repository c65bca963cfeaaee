#include "interface/shell/local_day.h"

PDate LocalDate(int64_t utcSeconds)
{
    return PDateTime::FromUtcSeconds(utcSeconds).GetDate();
}

uint32_t UtcSecondsOf(PDate day, int hour, int minute, int second)
{
    PTime time;
    time.SetHMS(hour, minute, second, 0);
    return uint32_t(PDateTime(day, time).ToUtcSeconds());
}
