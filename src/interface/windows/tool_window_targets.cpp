#include "interface/windows/tool_window_targets.h"

#include "interface/windows/audio_volume_popup.h"
#include "interface/windows/video_tool_bar.h"

VideoToolActions::~VideoToolActions()
{
    VideoToolBar::Instance().Forget(this);
}

AudioPictureSwitch::~AudioPictureSwitch()
{
    VideoToolBar::Instance().Forget(this);
    AudioVolumePopup::Instance().Forget(this);
}
