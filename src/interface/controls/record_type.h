// The record types of the recorder and their flags, colours, names and
// drawing layers, as the time bars, the event lists and the legend show
// them.
#pragma once

#include "platform/win/win32.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <cstdint>
#include <string>

// Record types 1-5: manual, schedule, sensor, motion, intelligent detection.
enum RecordTypeFlag : uint32_t {
    kRecordManual = 0x1,
    kRecordSchedule = 0x2,
    kRecordMotion = 0x4,
    kRecordSensor = 0x8,
    kRecordIntelligence = 0x5F00, // any of these bits
};

// The flag of a record type; 0 for any other type.
uint32_t RecordTypeToFlag(int type);
// The colour of the first flag present in the order sensor, motion,
// schedule, manual, intelligent detection; 0 (black) for none.
COLORREF RecordTypeColour(uint32_t flags);
// The language text of the last flag present in that order (flags 0x3
// read as manual); empty for none.
std::string RecordTypeName(uint32_t flags);
// RecordTypeColour without the sensor test.
COLORREF SegmentColour(uint32_t flags);
// The layer a bar is drawn in, 5 lowest to 1 on top: the layer of the flag
// that gives its colour (schedule 5, motion 4, intelligent detection 3,
// sensor 2, manual 1), so that combined flags such as 0x3 or 0xC are drawn
// too. 0, never drawn, for flags without a colour.
int SegmentLayer(uint32_t flags);

// One recorded span on a row of a time bar. Times are UTC seconds: a bar
// is placed on the shown day when it is drawn, so that a record of another
// day, or one crossing midnight, shows only what lies in the day.
struct record_bar {
    HWND row;         // the row window it is drawn on
    COLORREF colour;
    int64_t start;    // UTC seconds
    int top;          // pixels from the row's top
    int64_t duration; // seconds, never negative
    int height;       // pixels
    int layer;        // 1-5; 0 is never drawn

    // A record of a list as a bar of that row: red for the sensor bit, else
    // the segment colour, in the layer of that colour; in layer 0 when it
    // ends before it starts.
    static record_bar Of(const record_list_item &record, HWND row, int height);
};
