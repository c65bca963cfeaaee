// Check reports of the display engine: a failed condition, or one of the
// engine's own messages formatted the way the log readers expect them.
#pragma once

#include "common/share_manager.h"

#include <cstdarg>
#include <cstdio>

// A failed condition of this file.
#define DISPLAY_CHECK(text) CShareManager::ReportAssert(__FILE_NAME__, text, __LINE__)

namespace mpdisplay {

// Where the engine's own messages come from in the logs.
constexpr char kSurfaceBaseSource[] = "DirectDraw\\SurfaceBase";
constexpr char kSurfaceSource[] = "DirectDraw\\VideoSurface";

// The messages are formatted into 256 characters, as they always were.
__attribute__((format(printf, 3, 4))) inline void Report(const char *source, int line, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CShareManager::ReportAssert(source, text, line);
}

} // namespace mpdisplay
