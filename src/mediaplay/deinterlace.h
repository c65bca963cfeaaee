// The deinterlacer as the player's own code sees it: the exported interface.
#pragma once

#include "../../include/deinterlace.h"
