// Multi-thread mode of a decoder: its pool of four workers, started at
// creation and joined at deletion. Pictures are decoded in the calling
// thread, exactly as in single-thread mode, until row jobs take them.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;
struct HevcMtState;

constexpr int32_t kHevcMtWorkers = 4;

// Sets up dec->pstMt; on failure (HEVCD_ERR_THREAD_START) nothing is left.
HEVCD_ERROR HevcMtCreate(HevcDecoder *dec);
// Stops and joins the workers and frees what HevcMtCreate made; null-safe.
void HevcMtDestroy(HevcDecoder *dec);
// Threads running in dec's pool (0 without one).
int32_t HevcMtRunningWorkers(const HevcDecoder *dec);
