// The player's C interface: the sound port, the speaker volume, the AVI
// data records and the sound capture and encoding.
#include "media_play.h"

#include "common/share_manager.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/record/write_file_engine.h"
#include "mediaplay/sound/audio_capture.h"
#include "mediaplay/sound/audio_play.h"

namespace {

constexpr const char *kSoundRecordExportsSource = "MediaManager\\MediaPlaySDK";

// The port the caller last asked to hear (-1: none). The sound port itself
// may end without the caller (its stream closes); the request stays until
// the caller stops the sound or asks for another port.
struct sound_request {
    CCriticalSection lock;
    int port GUARDED_BY(lock) = -1;
};

sound_request &SoundRequest()
{
    static auto *request = new sound_request;
    return *request;
}

// Ends the requested sound; the caller holds the request's lock.
void StopRequestedSound(sound_request &request) REQUIRES(request.lock)
{
    if (request.port == -1)
        return;
    CAudioPlayManager &sound = CAudioPlayManager::Instance();
    if (sound.GetSoundPort() == request.port)
        sound.SetSoundPort(-1);
    request.port = -1;
}

} // namespace

extern "C" {

bool MEDIA_PLAY_PlaySound(int nPort)
{
    sound_request &request = SoundRequest();
    CAutoLock lock(&request.lock);
    if (nPort == request.port)
        return true;
    StopRequestedSound(request);
    CAudioPlayManager::Instance().SetSoundPort(nPort);
    request.port = nPort;
    return true;
}

bool MEDIA_PLAY_StopSound(void)
{
    sound_request &request = SoundRequest();
    CAutoLock lock(&request.lock);
    StopRequestedSound(request);
    return true;
}

bool MEDIA_PLAY_SetVolume(WORD volume)
{
    if (volume > 100) {
        CShareManager::ReportAssert(kSoundRecordExportsSource, "volume above 100", __LINE__);
        return false;
    }
    int value = volume;
    return CAudioPlayManager::Instance().Volume(&value, true) != FALSE;
}

bool MEDIA_PLAY_GetVolume(int *pVolume)
{
    return CAudioPlayManager::Instance().Volume(pVolume, false) != FALSE;
}

bool MEDIA_PLAY_StartDataRecord(int nPort, const char *pathPrefix, int)
{
    auto *engine = new CWriteFileEngine(pathPrefix);
    if (CEncodeDataManager::Instance().AttachWriteEngine(nPort, engine))
        return true;
    delete engine;
    return false;
}

bool MEDIA_PLAY_StopDataRecord(int nPort)
{
    return CEncodeDataManager::Instance().StopDataRecord(nPort);
}

bool MEDIA_PLAY_StartAudioCapture(int nPort, AudioCaptureCBFun fn, void *user, DWORD dwAudioFormat)
{
    return CAudioCaptureManager::Instance().StartCapture(nPort, dwAudioFormat, fn, user) != FALSE;
}

bool MEDIA_PLAY_StopAudioCapture(int nPort)
{
    return CAudioCaptureManager::Instance().StopCapture(nPort) != FALSE;
}

bool MEDIA_PLAY_StartAudioEncode(int nPort, DWORD dwAudioFormat)
{
    return CAudioCaptureManager::Instance().AddPortEncoder(nPort, dwAudioFormat) != FALSE;
}

bool MEDIA_PLAY_StopAudioEncode(int nPort)
{
    return CAudioCaptureManager::Instance().RemovePortEncoder(nPort) != FALSE;
}

// *pOutLen comes in as the room of out: nothing is written past it.
bool MEDIA_PLAY_AudioEncode(int nPort, const BYTE *pcm, int len, BYTE *out, int *pOutLen)
{
    if (!pOutLen)
        return false;
    const int room = *pOutLen;
    return CAudioCaptureManager::Instance().EncodePort(nPort, pcm, len, out, pOutLen, room) != FALSE;
}

} // extern "C"
