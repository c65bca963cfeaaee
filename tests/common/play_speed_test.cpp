// The one table of play speeds: its bounds, the menu's part, and the
// key-frame switch points, each at the bound, just inside and just outside.
#include "common/play_speed.h"

#include <gtest/gtest.h>

namespace play_speed_test {

TEST(PlaySpeeds, IndexesAndSpeedsAtAndAroundTheBounds)
{
    struct Case {
        int speed;
        int index; // kNoIndex: no speed of the table
        bool inMenu;
        bool restorable;
    };
    const int none = PlaySpeeds::kNoIndex;
    const Case cases[] = {
        {-64, none, false, false}, // just below the slowest
        {-32, -5, false, true},    // the slowest: below the menu, still brought back
        {-16, -4, true, true},     // the menu's slowest
        {-8, -3, true, true},
        {-2, -1, true, true},
        {1, 0, true, true}, // normal
        {2, 1, true, true},
        {16, 4, true, true},
        {32, 5, true, true},    // the menu's fastest
        {64, 6, false, false},  // just above the menu
        {128, 7, false, false}, // the fastest
        {256, none, false, false},
        {0, none, false, false},
        {-1, none, false, false}, // normal speed is 1 only
        {3, none, false, false},  // between two steps
        {-3, none, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(PlaySpeeds::IndexOf(c.speed), c.index);
        if (c.index != none) {
            EXPECT_EQ(PlaySpeeds::OfIndex(c.index), c.speed);
        }
        EXPECT_EQ(PlaySpeeds::InMenu(c.speed), c.inMenu);
        EXPECT_EQ(PlaySpeeds::Restorable(c.speed), c.restorable);
    }
    EXPECT_EQ(PlaySpeeds::OfIndex(PlaySpeeds::kMinIndex), -32);
    EXPECT_EQ(PlaySpeeds::OfIndex(PlaySpeeds::kMaxIndex), 128);
    EXPECT_EQ(PlaySpeeds::OfIndex(PlaySpeeds::kMenuFirstIndex), -16);
    EXPECT_EQ(PlaySpeeds::OfIndex(PlaySpeeds::kMenuLastIndex), 32);
}

TEST(PlaySpeeds, APlayerStepsUpToEachBoundAndNoFurther)
{
    struct Case {
        int index;
        int delta;
        bool steps;
    };
    const Case cases[] = {
        {7, 1, false}, {6, 1, true}, {7, -1, true},    // the fastest, x128
        {-5, -1, false}, {-4, -1, true}, {-5, 1, true}, // the slowest, 1/32
        {0, 1, true}, {0, -1, true}, {8, -1, true}, {-6, 1, true}, // from outside back in
        {8, 1, false}, {-6, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " by " << c.delta);
        EXPECT_EQ(PlaySpeeds::CanStep(c.index, c.delta), c.steps);
    }
}

TEST(PlaySpeeds, KeyFramesOnlyFromTheirSwitchPoints)
{
    struct Case {
        int speed;
        int members;
        bool single; // a player alone
        bool group;  // a member of a group of that size
    };
    const Case cases[] = {
        {2, 1, false, false},  {4, 1, true, false},   {8, 1, true, true},   // alone: x4; few: x8
        {4, 4, true, false},   {4, 5, true, true},    {2, 5, false, false}, // more than four: x4
        {-2, 16, false, false}, {128, 16, true, true}, {8, 4, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x" << c.speed << ", " << c.members << " members");
        EXPECT_EQ(PlaySpeeds::KeyFramesOnly(c.speed), c.single);
        EXPECT_EQ(PlaySpeeds::GroupKeyFramesOnly(c.speed, c.members), c.group);
    }
    EXPECT_EQ(PlaySpeeds::IndexOf(PlaySpeeds::kAllFramesBelowKeyFrames) + 1,
              PlaySpeeds::IndexOf(PlaySpeeds::kKeyFramesOnly));
}

} // namespace play_speed_test
