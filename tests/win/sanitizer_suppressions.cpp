// What the sanitizers are told to leave alone in these tests: the system
// libraries under Qt. The runtimes call the two hooks while they start, so
// the hooks only hand out constant texts; the demo test gives the same
// texts to the demo as suppression files.
#include "win/win_test_support.h"

namespace {

// Allocations fontconfig and D-Bus keep for the life of the process.
constexpr char kLeaks[] = "leak:libfontconfig.so\n"
                          "leak:libdbus-1.so\n";

// Qt is not instrumented and synchronises its own threads (image blending in
// its thread pool, D-Bus, the GLib wake-ups) in ways the race detector cannot
// see: ignore what it intercepts on their behalf.
constexpr char kRaces[] = "called_from_lib:libQt6Core.so.6\n"
                          "called_from_lib:libQt6Gui.so.6\n"
                          "called_from_lib:libQt6Widgets.so.6\n"
                          "called_from_lib:libQt6DBus.so.6\n"
                          "called_from_lib:libglib-2.0.so.0\n"
                          // HarfBuzz, under Qt's text layout, keeps its
                          // language cache with atomics it was not built to show.
                          "called_from_lib:libharfbuzz.so.0\n"
                          // On an X server Qt's xcb plugin reads the connection
                          // on a thread of its own and hands the events over
                          // through libxcb and libX11. None of the three is
                          // instrumented, so the detector sees their reader
                          // thread touch memory without the locks that order
                          // it and reports Qt's own threads, not ours. Their
                          // calls are not ignored (called_from_lib): libX11
                          // takes the display lock that its extensions
                          // release, and half a pair is a report of its own.
                          "race:libQt6XcbQpa.so.6\n"
                          "race:libxcb.so.1\n"
                          "race:libX11.so.6\n";

} // namespace

namespace wintest {

const char *LeakSuppressions()
{
    return kLeaks;
}

const char *RaceSuppressions()
{
    return kRaces;
}

} // namespace wintest

extern "C" __attribute__((no_sanitize_address, no_sanitize_thread)) const char *__lsan_default_suppressions()
{
    return kLeaks;
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_thread)) const char *__tsan_default_suppressions()
{
    return kRaces;
}
