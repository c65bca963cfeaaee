// The play control of a sound-only port: every tick hands on all that is
// queued; the sound output paces the sound itself.
#pragma once

#include "mediaplay/play/play_ctrl_base.h"

constexpr int32_t kAudioQueueLimit = 64;

class CAudioPlayCtrl : public CPlayCtrlBase {
public:
    using CPlayCtrlBase::CPlayCtrlBase;

    void ProcessTick(uint32_t tick) override;
    bool InputPicture(_decoded_picture *picture) override;
};
