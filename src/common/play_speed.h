// Play speed as one value, with the one table of its steps that the control
// bar's menu, the pane controller and stream control's players share.
//
// A speed n > 0 plays n times normal speed, -n plays 1/n of it; 1 is normal.
// Speed index i stands for 2^i (i >= 0) or -(2^-i) (i < 0): each step doubles
// or halves the speed. The players step one index at a time (Fast, Slow)
// between kMinIndex and kMaxIndex; the menu offers a part of that range.
#pragma once

#include <climits>

struct PlaySpeeds {
    static constexpr int kMinIndex = -5; // 1/32
    static constexpr int kMaxIndex = 7;  // x128
    // The menu's items, x1/16 to x32.
    static constexpr int kMenuFirstIndex = -4;
    static constexpr int kMenuLastIndex = 5;
    static constexpr int kNoIndex = INT_MIN; // a value that is no speed of the table

    // A single player reads only key frames from this speed up; the step
    // that reaches it switches its stream to key frames, the step down to
    // kAllFramesBelowKeyFrames switches back.
    static constexpr int kKeyFramesOnly = 4;
    static constexpr int kAllFramesBelowKeyFrames = 2;
    // A group member reads only key frames from kKeyFramesOnlyFew up when
    // the group has at most kFewMembers members, from kKeyFramesOnly up when
    // it has more.
    static constexpr int kKeyFramesOnlyFew = 8;
    static constexpr int kFewMembers = 4;

    static constexpr int OfIndex(int index) { return index >= 0 ? 1 << index : -(1 << -index); }
    // Whether a player at the index may step by delta (Fast +1, Slow -1).
    static constexpr bool CanStep(int index, int delta)
    {
        return index + delta >= kMinIndex && index + delta <= kMaxIndex;
    }

    // The index of a speed of the table, else kNoIndex.
    static constexpr int IndexOf(int speed)
    {
        for (int i = kMinIndex; i <= kMaxIndex; ++i)
            if (OfIndex(i) == speed)
                return i;
        return kNoIndex;
    }

    static constexpr bool InMenu(int speed)
    {
        const int i = IndexOf(speed);
        return i != kNoIndex && i >= kMenuFirstIndex && i <= kMenuLastIndex;
    }

    // Whether a new member of a playing group is brought to the group's
    // speed: not above the menu's fastest item (x64 and x128 are left alone).
    static constexpr bool Restorable(int speed)
    {
        const int i = IndexOf(speed);
        return i != kNoIndex && i <= kMenuLastIndex;
    }

    static constexpr bool KeyFramesOnly(int speed) { return speed >= kKeyFramesOnly; }
    static constexpr bool GroupKeyFramesOnly(int speed, int members)
    {
        return speed >= kKeyFramesOnlyFew || (speed >= kKeyFramesOnly && members > kFewMembers);
    }
};

static_assert(PlaySpeeds::IndexOf(PlaySpeeds::kAllFramesBelowKeyFrames) + 1 ==
                  PlaySpeeds::IndexOf(PlaySpeeds::kKeyFramesOnly),
              "the switch back to all frames is one step below key frames only");
