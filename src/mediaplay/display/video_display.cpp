#include "mediaplay/display/video_display.h"

#include "mediaplay/video/video_decoder.h"

bool CVideoDisplay::CanCreateSurface(uint32_t fourcc)
{
    return fourcc == VIDEO_OUTPUT_YUY2;
}
