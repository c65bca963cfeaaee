/*
 * Keeps the one current sound source and, when a different one replaces it, clears the old one and
 * tells the observers before the new one is stored.
 */
#include "streamctrl/panes/audio_device_manager.h"

#include "common/share_manager.h"
#include "streamctrl/hub/event_notify_code.h"

CAudioDeviceManager *CAudioDeviceManager::Instance()
{
    return CSingleton<CAudioDeviceManager>::Instance();
}

bool CAudioDeviceManager::SelectSource(uint32_t source)
{
    // While locked, the request still answers true but changes nothing and raises no event.
    if (m_locked)
        return true;
    if (m_current != 0 && m_current != source) {
        const uint32_t old = m_current;
        ClearSource(old);
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = NOTIFY_AUDIO_SOURCE_RELEASED;
        e.dwId = old;
        NotifyObservers(e);
    }
    m_current = source;
    return true;
}

void CAudioDeviceManager::ClearSource(uint32_t source)
{
    if (m_locked || source == 0 || source != m_current)
        return;
    std::memset(m_format, 0, sizeof m_format);
    m_current = 0;
}
