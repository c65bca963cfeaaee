/*
 * Settles QT_QPA_PLATFORM from two environment variables and writes the choice back over any
 * existing value.
 */
#include "platform/win/qt_platform.h"

#include <cstdlib>
#include <cstring>

namespace plat::win {

std::string ChooseQtPlatform(const char *requested, const char *display)
{
    const bool asked = requested && *requested;
    // Only the first nine characters are compared, so "offscreen" with options after it is kept
    // whole.
    if (asked && std::strncmp(requested, "offscreen", 9) == 0)
        return requested;
    if (display && *display)
        return "xcb";
    return asked ? requested : "xcb";
}

std::string ApplyQtPlatform()
{
    const std::string choice = ChooseQtPlatform(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"));
    setenv("QT_QPA_PLATFORM", choice.c_str(), 1);
    return choice;
}

} // namespace plat::win
