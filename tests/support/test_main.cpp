// The entry point of every test executable: a fixed environment first, so
// results do not depend on the machine's zone, locale or display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The player's sound goes nowhere: tests never depend on a sound card.
    setenv("KIVO_SOUND_DEVICE", "null", 0);
    setenv("KIVO_CAPTURE_DEVICE", "null", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
