#include "interface/controls/record_type.h"

#include "common/helper.h"

namespace {

// The flags in the order the colour and name tests go, with what each gives.
struct FlagLook {
    uint32_t flag;
    COLORREF colour;
    const char *key;
    int layer;
};
constexpr FlagLook kSensor{kRecordSensor, 0x0000FF, "IDCS_SENSOR_VIDEO", 2};
constexpr FlagLook kLooks[] = {
    kSensor,
    {kRecordMotion, 0x00FFFF, "IDCS_MOTION_DETECT", 4},
    {kRecordSchedule, 0xFF0000, "IDCS_SCHEDULE_VIDEO", 5},
    {kRecordManual, 0x00FF00, "IDCS_MANUAL_VIDEO", 1},
    {kRecordIntelligence, 0xFFFF00, "IDCS_INTELIGENCE_DETECTION", 3},
};

// The first look whose flag is present, skipping the sensor when asked.
const FlagLook *FirstLook(uint32_t flags, bool withSensor)
{
    for (const FlagLook &look : kLooks) {
        if ((flags & look.flag) && (withSensor || look.flag != kRecordSensor))
            return &look;
    }
    return nullptr;
}

} // namespace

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
    const FlagLook *look = FirstLook(flags, true);
    return look ? look->colour : 0;
}

std::string RecordTypeName(uint32_t flags)
{
    std::string name;
    for (const FlagLook &look : kLooks) {
        if (flags & look.flag)
            name = Helper::Instance().GetText(look.key);
    }
    return name;
}

COLORREF SegmentColour(uint32_t flags)
{
    const FlagLook *look = FirstLook(flags, false);
    return look ? look->colour : 0;
}

int SegmentLayer(uint32_t flags)
{
    const FlagLook *look = FirstLook(flags, true);
    return look ? look->layer : 0;
}

record_bar record_bar::Of(const record_list_item &record, HWND row, int height)
{
    const int64_t start = record.start, end = record.end;
    const COLORREF colour = (record.type & kRecordSensor) ? kSensor.colour : SegmentColour(record.type);
    // A record that ends before it starts is kept (the lists stay whole) but
    // never drawn.
    if (end < start)
        return record_bar{row, colour, start, 0, 0, height, 0};
    return record_bar{row, colour, start, 0, end - start, height, SegmentLayer(record.type)};
}
