// The player's C interface: life cycle, port registry, streams, play
// controls and buffer sizing. The work behind each call belongs to the
// managers; this file holds the order in which they are started, taken
// down and asked.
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

constexpr const char *kMediaPlayExportsSource = "MediaManager\\MediaPlaySDK";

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
    // A count other than 0 is only reported; the start goes on and enumerates the monitors again.
    if (display.MonitorCount() != 0)
        CShareManager::ReportAssert(kMediaPlayExportsSource, "the video display is already set up", __LINE__);
    // Monitors come before threads, so when this fails no decode thread has been started, though
    // the managers already exist.
    if (!display.EnumMonitors())
        return false;
    return CEncodeDataManager::Instance().StartDecodeThreads();
}

// Inputs first (no new pictures), then the controls that deliver them,
// then where they are delivered.
void StopPlayer()
{
    CPortRegistry &registry = CPortRegistry::Instance();
    // Held to the end of the teardown: a DestroyPort, OpenStream or CloseStream on another thread
    // waits here instead of working on managers that are half stopped.
    CAutoLock lock(&registry.Lock());
    registry.Clear();
    CEncodeDataManager::Instance().StopDecodeThreads();
    CPlayCtrlManager::Instance().StopAll();
    CVideoPlayManager::Instance().StopAll();
    CAudioCaptureManager::Instance().StopAllCaptures();
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    // Must come before the check below, which expects the wave output to be closed by then.
    sound.SetSoundPort(-1);
    if (sound.Device().IsOpen())
        CShareManager::ReportAssert(kMediaPlayExportsSource, "the wave output is closed", __LINE__);
}

// The sound of a port that ends; the caller's request stays as it was.
void EndPortSound(int nPort)
{
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    // Sound that belongs to another port plays on; only the port that ends gives it up.
    if (sound.GetSoundPort() == nPort)
        sound.SetSoundPort(-1);
}

// A registered port's open mode; false (a check reports) without one.
bool RegisteredOpenMode(int nPort, int *mode)
{
    // Both callers hold the registry lock, so the port cannot be destroyed between this check and
    // the opening that follows. An unregistered port fails without a report; only mode 0, which
    // counts as not set, is reported.
    if (!CPortRegistry::Instance().IsRegistered(nPort))
        return false;
    if (!CEncodeDataManager::Instance().GetStreamOpenMode(nPort, mode))
        return false;
    if (*mode == 0) {
        CShareManager::ReportAssert(kMediaPlayExportsSource, "the port has an open mode", __LINE__);
        return false;
    }
    return true;
}

CStartCount &StartCount()
{
    // Built on the first call and never deleted, so no destructor runs at process exit and the
    // player stops only through the count.
    static auto *count = new CStartCount(StartPlayer, StopPlayer);
    return *count;
}

bool NewSyncPlay(int *pSyncId, int kind)
{
    if (!pSyncId)
        return false;
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    // The id is handed out before the sync play is created, so *pSyncId is written even when
    // creation fails. Callers must go by the return value, not by the id.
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
    // No error code is kept; a caller learns of a failure from the bool that the failed call
    // returned.
    return 0;
}

bool MEDIA_PLAY_CreatePort(int *pPort)
{
    return CPortRegistry::Instance().CreatePort(pPort);
}

bool MEDIA_PLAY_DestroyPort(int nPort)
{
    CPortRegistry &registry = CPortRegistry::Instance();
    // One lock spans the whole removal, so other calls that take it find the port either complete
    // or gone.
    CAutoLock lock(&registry.Lock());
    if (!registry.IsRegistered(nPort))
        return false;
    CAudioCaptureManager &capture = CAudioCaptureManager::Instance();
    // Repeats until StopCapture returns false, so several captures on one port all end; the
    // encoder is removed only after that.
    while (capture.StopCapture(nPort)) {
    }
    capture.RemovePortEncoder(nPort);
    CEncodeDataManager &input = CEncodeDataManager::Instance();
    // The record is stopped while the port's input is still there; releasing the port comes
    // second.
    input.StopDataRecord(nPort);
    input.ReleasePort(nPort);
    CPlayCtrlManager::Instance().UnregisterPlayCtrl(nPort);
    CVideoPlayManager::Instance().RemoveDisplay(nPort);
    EndPortSound(nPort);
    // Last, after everything that hangs on the port number has been taken down.
    registry.Remove(nPort);
    return true;
}

bool MEDIA_PLAY_SetStreamOpenMode(int nPort, STREAM_OPEN_MODE mode)
{
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    // An unregistered port stops at the first test and never reaches the input manager.
    return registry.IsRegistered(nPort) && CEncodeDataManager::Instance().SetStreamOpenMode(nPort, mode);
}

bool MEDIA_PLAY_OpenStream(int nPort, int nBufSize)
{
    CAutoLock lock(&CPortRegistry::Instance().Lock());
    int mode = 0;
    if (!RegisteredOpenMode(nPort, &mode) || !CPlayCtrlManager::Instance().OpenPlayCtrl(nPort, mode))
        return false;
    // The result is dropped: the stream counts as open even if the budget could not be set. A size
    // of 0 asks for the automatic budget, and 1000 is raised to 51,200. The call takes no registry
    // lock of its own, so it can be made while this one is held.
    MEDIA_PLAY_AdjustBufPoolSize(nPort, nBufSize);
    return true;
}

bool MEDIA_PLAY_OpenSyncStream(int nPort, int nBufSize, int nSyncId)
{
    CAutoLock lock(&CPortRegistry::Instance().Lock());
    int mode = 0;
    // Differs from OpenStream only here, where the play control is created for nSyncId; both need
    // an open mode set beforehand.
    if (!RegisteredOpenMode(nPort, &mode) || !CPlayCtrlManager::Instance().CreateSyncPlayCtrl(nPort, mode, nSyncId))
        return false;
    MEDIA_PLAY_AdjustBufPoolSize(nPort, nBufSize);
    return true;
}

bool MEDIA_PLAY_CloseStream(int nPort)
{
    CPortRegistry &registry = CPortRegistry::Instance();
    CAutoLock lock(&registry.Lock());
    if (!registry.IsRegistered(nPort))
        return false;
    // Controls go before the display and the sound they deliver to. Registration and input queue
    // are not touched, so the port number stays valid and still needs DestroyPort.
    CPlayCtrlManager::Instance().UnregisterPlayCtrl(nPort);
    CVideoPlayManager::Instance().RemoveDisplay(nPort);
    EndPortSound(nPort);
    return true;
}

bool MEDIA_PLAY_GetStreamMode(int)
{
    // Reports and fails whatever the port, so callers cannot use it to ask for the mode.
    CShareManager::ReportAssert(kMediaPlayExportsSource, "GetStreamMode is not provided", __LINE__);
    return false;
}

bool MEDIA_PLAY_AdjustBufPoolSize(int nPort, int nSize)
{
    // The port is not looked up in the registry here; the answer is the input manager's. A request
    // for 200,000,000 bytes is cut to 102,400,000.
    const buffer_budget budget = BufPoolBudget(nSize);
    return CEncodeDataManager::Instance().SetBufferBudget(nPort, budget.bytes, budget.automatic);
}

bool MEDIA_PLAY_AdjustDISFrameNum(int nPort, unsigned int n)
{
    return CPlayCtrlManager::Instance().AdjustDISFrameNum(nPort, DisplayFrameCount(n));
}

bool MEDIA_PLAY_Pause(int id)
{
    // Like the other play controls below, passes the id on without asking the registry or taking
    // its lock.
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
    // Creation takes the registry lock because it draws a new id there; ending a sync play draws
    // none and goes straight to the manager.
    return CPlayCtrlManager::Instance().DestroySyncPlay(nSyncId);
}

} // extern "C"
