// Slice data made by tools/hevc_cabac.py, the standard's CABAC encoder.
#pragma once

#include "annexb.h"

#include <string>

namespace hevctest {

// Runs the encoder on a program of "init", "ctx", "bypass", "term" and
// "bytes" lines; fails the test when it fails.
Bytes EncodeBins(const std::string &program);

// The standard's initialisation of a context state: 2 * pStateIdx + valMps.
int StandardInitState(int initValue, int qp);

} // namespace hevctest
