// Python's audioop as the oracle of the sound tests: it implements the same
// standard G.711 and IMA ADPCM.
#pragma once

#include "kivo_types.h"

#include <string>
#include <vector>

namespace audiotest {

using Bytes = std::vector<BYTE>;

// Runs a Python script with audioop imported and the inputs readable as
// IN[0], IN[1], ...; every line it prints with out() comes back as bytes.
std::vector<Bytes> Audioop(const std::string &script, const std::vector<Bytes> &inputs = {});

} // namespace audiotest
