#include "interface/record_type.h"

uint32_t RecordTypeToFlag(int type)
{
    switch (type) {
    case 1:
        return kRecordManual;
    case 2:
        return kRecordSchedule;
    case 3:
        return kRecordSensor;
    case 4:
        return kRecordMotion;
    case 5:
        return kRecordIntelligence;
    default:
        return 0;
    }
}

COLORREF RecordTypeColour(uint32_t flags)
{
    if (flags & kRecordSensor)
        return 0x0000FF;
    if (flags & kRecordMotion)
        return 0x00FFFF;
    if (flags & kRecordSchedule)
        return 0xFF0000;
    if (flags & kRecordManual)
        return 0x00FF00;
    if (flags & kRecordIntelligence)
        return 0xFFFF00;
    return 0;
}
