// The display's answer to which picture format it can show directly. Until
// the display engine is built, packed 'YUY2' is the one format it takes;
// every other picture is asked for as 24-bit BGR.
#pragma once

#include <cstdint>

class CVideoDisplay {
public:
    // Whether an off-screen surface in the FOURCC can be made.
    static bool CanCreateSurface(uint32_t fourcc);
};
