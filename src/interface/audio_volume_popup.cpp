/*
 * Empty default handlers that a derived pop-up can override.
 */
#include "interface/audio_volume_popup.h"

void AudioVolumePopup::Hide()
{
}

void AudioVolumePopup::OnCommand(WPARAM, LPARAM)
{
}
