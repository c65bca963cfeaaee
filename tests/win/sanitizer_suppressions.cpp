// What the sanitizers are told to leave alone in these tests: the system
// libraries under Qt. The runtimes call the two hooks when they start; the
// demo test hands the same texts to the demo as suppression files.
#include "win/win_test_support.h"

namespace wintest {

const char *LeakSuppressions()
{
    // Allocations fontconfig and D-Bus keep for the life of the process.
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

const char *RaceSuppressions()
{
    // Qt is not instrumented and synchronises its own threads (image
    // blending in its thread pool, D-Bus, the GLib wake-ups) in ways the
    // race detector cannot see: ignore what it intercepts on their behalf.
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}

} // namespace wintest

extern "C" const char *__lsan_default_suppressions()
{
    return wintest::LeakSuppressions();
}

extern "C" const char *__tsan_default_suppressions()
{
    return wintest::RaceSuppressions();
}
