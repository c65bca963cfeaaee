/*
 * Maps record types to flag bits, and flag sets to one colour or one text; colour and text walk
 * the same order but settle overlaps differently.
 */
#include "interface/record_type.h"

#include "common/helper.h"

uint32_t RecordTypeToFlag(int type)
{
    // Flags do not follow the type numbers: type 3 gives 0x8 and type 4 gives 0x4, so a shift by
    // type would swap sensor and motion.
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
    // COLORREF keeps red in the low byte, so 0x0000FF is red and 0xFF0000 blue. The first match
    // returns: 0x6, motion with schedule, gives 0x00FFFF, yellow.
    if (flags & kRecordSensor)
        return 0x0000FF;
    if (flags & kRecordMotion)
        return 0x00FFFF;
    if (flags & kRecordSchedule)
        return 0xFF0000;
    if (flags & kRecordManual)
        return 0x00FF00;
    // The mask spans several bits, and one of them is enough: 0x0100 alone matches.
    if (flags & kRecordIntelligence)
        return 0xFFFF00;
    return 0;
}

std::string RecordTypeName(uint32_t flags)
{
    const struct {
        uint32_t flag;
        const char *key;
    } order[] = {{kRecordSensor, "IDCS_SENSOR_VIDEO"},
                 {kRecordMotion, "IDCS_MOTION_DETECT"},
                 {kRecordSchedule, "IDCS_SCHEDULE_VIDEO"},
                 {kRecordManual, "IDCS_MANUAL_VIDEO"},
                 {kRecordIntelligence, "IDCS_INTELIGENCE_DETECTION"}};
    std::string name;
    // No break, so a later match overwrites an earlier one: 0xC takes the sensor text, then ends
    // with the motion text, while RecordTypeColour gives the sensor colour.
    for (const auto &o : order) {
        if (flags & o.flag)
            name = Helper::Instance().GetText(o.key);
    }
    return name;
}
