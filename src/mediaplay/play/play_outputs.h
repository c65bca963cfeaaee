// Where a play control hands a due picture: the port's display and the
// sound output. The video and audio play managers implement these; a
// control given none drops that part of the delivery.
//
// Neither call consumes the caller's reference: an output that keeps the
// picture adds a reference of its own. Both are called with no queue lock
// of a play control held.
#pragma once

#include "mediaplay/decode/decoded_picture.h"

class CVideoPlayOutput {
public:
    virtual ~CVideoPlayOutput() = default;
    // Shows the video picture on the port's display; false without one.
    virtual bool InputPicture(int nPort, _decoded_picture *picture) = 0;
};

class CAudioPlayOutput {
public:
    virtual ~CAudioPlayOutput() = default;
    // Plays the PCM picture when nPort is the sound port; other ports are
    // ignored.
    virtual bool PlayAudio(int nPort, _decoded_picture *picture) = 0;
};
