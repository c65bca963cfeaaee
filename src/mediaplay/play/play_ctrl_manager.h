// The play-control manager as the decode threads reach it: one control per
// port queues the port's pictures and delivers each when its time has come.
//
// The calls below are what the input queues need of it, and the manager's
// lock is taken inside each (the input queues' lock is held around some of
// them, so it comes first in the lock order). Until the play controls are
// built no port has a control: pictures are refused or dropped, as they are
// for a port without one. Tests derive fakes from it.
#pragma once

#include "mediaplay/decode/decoded_picture.h"

class CPlayCtrlManager {
public:
    virtual ~CPlayCtrlManager() = default;

    // The one manager of the process; never destroyed.
    static CPlayCtrlManager &Instance();

    // Offers a picture to the port's control. True: accepted, and the
    // control took a reference of its own; false: refused (its queue is
    // full) or the port has no control.
    virtual bool InputPicture(int nPort, _decoded_picture *picture);
    // Shows or reports the picture at once through the port's control
    // (CPlayCtrlBase::DeliverPicture), bypassing its queue. Consumes one
    // reference; a port without a control drops the picture.
    virtual void DeliverPicture(int nPort, _decoded_picture *picture);
    // Releases every picture queued in the port's control.
    virtual void ClearPictures(int nPort);
    // Tells the port's control (CPlayCtrlBase::NotifyBufferFull) that a
    // realtime port's input overflowed.
    virtual void NotifyBufferFull(int nPort);
};
