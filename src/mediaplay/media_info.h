// The records the player's callbacks and picture calls exchange, the open
// modes of a port and the callback types: those of the public interface.
#pragma once

#include "media_play.h"
