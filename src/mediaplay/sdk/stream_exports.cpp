// The player's C interface: the frames given to a port and the callbacks
// its play control, data record and decode engine report through.
#include "media_play.h"

#include "common/share_manager.h"
#include "mediaplay/decode/encode_data_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"

namespace {

constexpr const char *kStreamExportsSource = "MediaManager\\MediaPlaySDK";

} // namespace

extern "C" {

bool MEDIA_PLAY_InputData(int nPort, const BYTE *frame, int len)
{
    if (!frame)
        return false;
    // A negative length is no frame: dropped as malformed, so that the
    // caller does not offer it again.
    if (len < 0) {
        CShareManager::ReportAssert(kStreamExportsSource, "frame length >= 0", __LINE__);
        return true;
    }
    return CEncodeDataManager::Instance().InputData(nPort, reinterpret_cast<const char *>(frame), unsigned(len));
}

bool MEDIA_PLAY_ClearBufferData(int nPort)
{
    return CEncodeDataManager::Instance().ClearBufferData(nPort);
}

bool MEDIA_PLAY_OneByOneBackward(int nPort)
{
    int mode = 0;
    if (!CEncodeDataManager::Instance().GetStreamOpenMode(nPort, &mode))
        CShareManager::ReportAssert(kStreamExportsSource, "the port has a stream record", __LINE__);
    return MEDIA_PLAY_ClearBufferData(nPort);
}

bool MEDIA_PLAY_SetDisplayCBFun(int nPort, DisplayCBFun fn, void *user)
{
    return CPlayCtrlManager::Instance().SetDisplayCallback(nPort, fn, user);
}

bool MEDIA_PLAY_SetFileEndCBFun(int nPort, FileEndCBFun fn, void *user)
{
    return CPlayCtrlManager::Instance().SetFileEndCallback(nPort, fn, user);
}

bool MEDIA_PLAY_SetDisplayWaterMarkCBFun(int nPort, DisplayWaterMarkCBFun fn, void *user)
{
    return CPlayCtrlManager::Instance().SetWaterMarkCallback(nPort, fn, user);
}

bool MEDIA_PLAY_SetWriteFileCBFun(int nPort, WriteFileCBFun fn, void *user)
{
    if (CEncodeDataManager::Instance().SetWriteCallback(nPort, fn, user))
        return true;
    CShareManager::ReportAssert(kStreamExportsSource, "the port has a data record", __LINE__);
    return false;
}

bool MEDIA_PLAY_SetDecodeCBFun(int nPort, DecodeCBFun fn, void *user)
{
    if (CEncodeDataManager::Instance().SetDecodeCallback(nPort, reinterpret_cast<void *>(fn), user))
        return true;
    CShareManager::ReportAssert(kStreamExportsSource, "the port has a decode engine", __LINE__);
    return false;
}

} // extern "C"
