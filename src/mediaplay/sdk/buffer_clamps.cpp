/*
 * Brings the sizes callers ask for into fixed ranges.
 */
#include "mediaplay/sdk/buffer_clamps.h"

#include "mediaplay/decode/encode_data_manager.h"

#include <algorithm>

buffer_budget BufPoolBudget(int nSize)
{
    if (nSize <= 0)
        return {CEncodeDataManager::kInitialBudget, true};
    const int64_t most = CEncodeDataManager::kMaxAutomaticBudget;
    return {static_cast<int32_t>(std::clamp<int64_t>(nSize, CEncodeDataManager::kInitialBudget, most)), false};
}

int DisplayFrameCount(unsigned n)
{
    // A caller's -1 arrives as 4294967295 and gives 50; 0 gives 3.
    return static_cast<int>(std::clamp(n, 3u, 50u));
}
