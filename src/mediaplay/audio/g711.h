// ITU-T G.711 A-law and µ-law, one coded byte per 16-bit sample.
#pragma once

#include "kivo_types.h"

short AlawToLinear(BYTE coded);
short UlawToLinear(BYTE coded);
// A-law of a sample's top 13 bits (the sample shifted right by 3).
BYTE AlawFromLinear(short sample);
// µ-law of a sample's top 14 bits (shifted right by 2), magnitude clipped at 8159.
BYTE UlawFromLinear(short sample);
