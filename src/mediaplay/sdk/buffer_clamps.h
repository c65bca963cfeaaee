// The limits the player puts on the sizes a caller asks for.
#pragma once

#include <cstdint>

struct buffer_budget {
    int32_t bytes;
    bool automatic; // key frames set the budget
};

// A port's input budget: at most 102,400,000 bytes and at least 51,200;
// 0 or less asks for the automatic budget, which starts at 51,200.
buffer_budget BufPoolBudget(int nSize);
// The pictures a realtime port holds back, 3..50; the count is unsigned,
// so a negative one asks for the most.
int DisplayFrameCount(unsigned n);
