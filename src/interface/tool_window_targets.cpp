/*
 * Each target withdraws itself, as it is destroyed, from the tool windows that may still point to
 * it.
 */
#include "interface/tool_window_targets.h"

#include "interface/audio_volume_popup.h"
#include "interface/video_tool_bar.h"

VideoToolActions::~VideoToolActions()
{
    VideoToolBar::Instance().Forget(this);
}

AudioPictureSwitch::~AudioPictureSwitch()
{
    VideoToolBar::Instance().Forget(this);
    AudioVolumePopup::Instance().Forget(this);
}
