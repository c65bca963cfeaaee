// The record types of the recorder and their flags and colours, as the
// time bars, the event lists and the legend show them.
#pragma once

#include "platform/win/win32.h"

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
// The language text of the flags: of those present, in the order sensor,
// motion, schedule, manual, intelligent detection, the last one wins (0x3
// reads as manual); empty for none.
std::string RecordTypeName(uint32_t flags);
