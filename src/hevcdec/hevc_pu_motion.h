// The motion of one prediction unit, as inter prediction stores it for its
// neighbours, the deblocking filter and the compressed motion field.
#pragma once

#include <cstdint>

struct HevcPuMotion {
    int16_t MvL0[2]; // horizontal, vertical, in quarter samples
    int16_t MvL1[2];
    uint8_t predFlagL0;
    uint8_t predFlagL1;
    uint8_t uiRefSlotL0; // picture-store slot of the reference picture
    uint8_t uiRefSlotL1;
    int8_t refIdxL0; // -1 when the list is not used
    int8_t refIdxL1;
};
static_assert(sizeof(HevcPuMotion) == 14);
