/*
 * Creates play controls by open mode and ticks those on its list. One lock covers list changes and
 * the whole tick, so a removal from another thread waits until the running tick ends. The list
 * holds plain pointers and deletes none of them.
 */
#include "mediaplay/play/async_play_manager.h"

#include "mediaplay/play/audio_play_ctrl.h"
#include "mediaplay/play/file_play_ctrl.h"
#include "mediaplay/play/realtime_play_ctrl.h"

CPlayCtrlBase *CAsyncPlayManager::CreatePlayCtrl(int mode, CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort)
{
    switch (mode) {
    case STREAM_MODE_REALTIME:
        return new CRealtimePlayCtrl(video, audio, nPort);
    case STREAM_MODE_FILE:
        return new CFilePlayCtrl(video, audio, nPort);
    case STREAM_MODE_AUDIO:
        return new CAudioPlayCtrl(video, audio, nPort);
    default:
        PLAY_CHECK(false);
        return nullptr;
    }
}

bool CAsyncPlayManager::AddPlayCtrl(CPlayCtrlBase *control)
{
    CAutoLock lock(&m_lock);
    PLAY_CHECK(!m_controls.count(control));
    m_controls.insert(control);
    return true;
}

bool CAsyncPlayManager::RemovePlayCtrl(CPlayCtrlBase *control)
{
    CAutoLock lock(&m_lock);
    return m_controls.erase(control) != 0;
}

void CAsyncPlayManager::AwaitTick()
{
    CAutoLock lock(&m_lock); // held while the controls tick; re-entrant
}

bool CAsyncPlayManager::Tick(uint32_t tick)
{
    CAutoLock lock(&m_lock);
    bool wanted = false;
    for (CPlayCtrlBase *control : m_controls) {
        control->ProcessTick(tick);
        // Asked before the ||, so each control is queried even when an earlier one already wants
        // ticks.
        wanted = control->NeedsTicksNow() || wanted;
    }
    return wanted;
}

void CAsyncPlayManager::Clear()
{
    CAutoLock lock(&m_lock);
    // Only forgets the controls; they are not destroyed here.
    m_controls.clear();
}
