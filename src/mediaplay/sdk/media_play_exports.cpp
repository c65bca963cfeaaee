// The player's C interface: life cycle, port registry and buffer sizing.
// The work behind each call belongs to the managers; this file holds the
// order in which they are started, taken down and asked.
#include "media_play.h"

#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/sdk/buffer_clamps.h"
#include "mediaplay/sdk/port_registry.h"
#include "mediaplay/sdk/start_count.h"
#include "mediaplay/sound/audio_capture.h"
#include "mediaplay/sound/audio_play.h"
#include "common/share_manager.h"

namespace {

constexpr const char *kSource = "MediaManager\\MediaPlaySDK";

// The managers in the order they must exist: sound, capture, displays,
// play controls (which deliver to the displays and the sound), input queues.
void BuildManagers()
{
    CAudioPlayManager::Instance();
    CAudioCaptureManager::Instance();
    CVideoPlayManager::Instance();
    CPlayCtrlManager::Instance();
    CEncodeDataManager::Instance();
    CPortRegistry::Instance();
}

bool StartPlayer()
{
    BuildManagers();
    CVideoDisplay &display = CVideoPlayManager::Instance().Display();
    if (display.MonitorCount() != 0)
        CShareManager::ReportAssert(kSource, "the video display is already set up", __LINE__);
    if (!display.EnumMonitors())
        return false;
    return CEncodeDataManager::Instance().StartDecodeThreads();
}

void StopPlayer()
{
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    registry.Clear();
    CEncodeDataManager::Instance().StopDecodeThreads();
    CPlayCtrlManager::Instance().StopAll();
    CVideoPlayManager::Instance().StopAll();
    CAudioPlayManager::Instance().SetSoundPort(-1);
}

CStartCount &StartCount()
{
    static auto *count = new CStartCount(StartPlayer, StopPlayer);
    return *count;
}

bool NewSyncPlay(int *pSyncId, int kind)
{
    if (!pSyncId)
        return false;
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    const int id = registry.NextSyncId();
    *pSyncId = id;
    return CPlayCtrlManager::Instance().CreateSyncPlay(id, kind);
}

} // namespace

extern "C" {

bool MEDIA_PLAY_Initial(void)
{
    return StartCount().Start();
}

bool MEDIA_PLAY_Quit(void)
{
    return StartCount().Stop();
}

int MEDIA_PLAY_GetLastError(int)
{
    return 0;
}

bool MEDIA_PLAY_CreatePort(int *pPort)
{
    return CPortRegistry::Instance().CreatePort(pPort);
}

bool MEDIA_PLAY_DestroyPort(int nPort)
{
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    if (!registry.IsRegistered(nPort))
        return false;
    CAudioCaptureManager &capture = CAudioCaptureManager::Instance();
    while (capture.StopCapture(nPort)) {
    }
    capture.RemovePortEncoder(nPort);
    CEncodeDataManager &input = CEncodeDataManager::Instance();
    input.StopDataRecord(nPort);
    input.ReleasePort(nPort);
    CPlayCtrlManager::Instance().UnregisterPlayCtrl(nPort);
    CVideoPlayManager::Instance().RemoveDisplay(nPort);
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    if (sound.GetSoundPort() == nPort)
        sound.SetSoundPort(-1);
    registry.Remove(nPort);
    return true;
}

bool MEDIA_PLAY_AdjustBufPoolSize(int nPort, int nSize)
{
    const buffer_budget budget = BufPoolBudget(nSize);
    return CEncodeDataManager::Instance().SetBufferBudget(nPort, budget.bytes, budget.automatic);
}

bool MEDIA_PLAY_AdjustDISFrameNum(int nPort, unsigned int n)
{
    return CPlayCtrlManager::Instance().AdjustDISFrameNum(nPort, DisplayFrameCount(n));
}

bool MEDIA_PLAY_Pause(int id)
{
    return CPlayCtrlManager::Instance().Pause(id);
}

bool MEDIA_PLAY_Fast(int id)
{
    return CPlayCtrlManager::Instance().Fast(id);
}

bool MEDIA_PLAY_Slow(int id)
{
    return CPlayCtrlManager::Instance().Slow(id);
}

bool MEDIA_PLAY_OneByOneForward(int id)
{
    return CPlayCtrlManager::Instance().OneByOneForward(id);
}

bool MEDIA_PLAY_ReversePlay(int id)
{
    return CPlayCtrlManager::Instance().ReversePlay(id);
}

bool MEDIA_PLAY_CreateAlwaysSyncPlay(int *pSyncId)
{
    return NewSyncPlay(pSyncId, SYNC_PLAY_ALWAYS);
}

bool MEDIA_PLAY_CreateBeginSyncPlay(int *pSyncId)
{
    return NewSyncPlay(pSyncId, SYNC_PLAY_BEGIN);
}

bool MEDIA_PLAY_DestroySyncPlay(int nSyncId)
{
    return CPlayCtrlManager::Instance().DestroySyncPlay(nSyncId);
}

} // extern "C"
