/*
 * Fills the table through which the pane players reach the player interface. The constructor
 * points the entries at the interface's exports, apart from the picture copy, which a helper here
 * performs, and the client rectangle, which Windows answers. PlayerCalls hands out one shared
 * table by reference, so a replaced entry takes effect at the next call that reads it.
 */
#include "streamctrl/players/play_calls.h"

#include "media_play_picture.h"
#include "platform/win/win32.h"

#include <cstring>

namespace {

// The picture on the port's display, read under a reference of its own;
// its time is the one reported for it, as in the display callback.
bool CopyPortPicture(int port, BYTE *buf, int size, int *len, _media_picture_info *info)
{
    _decoded_picture *picture = GetPortPicture(port);
    if (!picture)
        return false;
    *len = PictureLength(picture);
    *info = PictureInfo(picture);
    info->nTime = int64_t(PictureReportedTime(picture));
    // Length and description are set before this test, so a caller can ask twice: a null buffer of
    // size 0 gets false and a length of, say, 3000, and a second call with 3000 bytes gets the
    // copy.
    const bool fits = buf && *len > 0 && size >= *len;
    if (fits)
        std::memcpy(buf, PictureData(picture), size_t(*len));
    // Released only after the copy, and on both outcomes, fitting or not.
    ReleasePicture(picture);
    return fits;
}

} // namespace

player_call_table::player_call_table()
{
    CreatePort = MEDIA_PLAY_CreatePort;
    DestroyPort = MEDIA_PLAY_DestroyPort;
    SetStreamOpenMode = MEDIA_PLAY_SetStreamOpenMode;
    OpenStream = MEDIA_PLAY_OpenStream;
    OpenSyncStream = MEDIA_PLAY_OpenSyncStream;
    CloseStream = MEDIA_PLAY_CloseStream;
    InputData = MEDIA_PLAY_InputData;
    ClearBufferData = MEDIA_PLAY_ClearBufferData;
    OneByOneBackward = MEDIA_PLAY_OneByOneBackward;
    Pause = MEDIA_PLAY_Pause;
    Fast = MEDIA_PLAY_Fast;
    Slow = MEDIA_PLAY_Slow;
    OneByOneForward = MEDIA_PLAY_OneByOneForward;
    ReversePlay = MEDIA_PLAY_ReversePlay;
    RefreshPlay = MEDIA_PLAY_RefreshPlay;
    GetPlayFrameTime = MEDIA_PLAY_GetPlayFrameTime;
    CreateBeginSyncPlay = MEDIA_PLAY_CreateBeginSyncPlay;
    DestroySyncPlay = MEDIA_PLAY_DestroySyncPlay;
    SetDisplayCBFun = MEDIA_PLAY_SetDisplayCBFun;
    SetFileEndCBFun = MEDIA_PLAY_SetFileEndCBFun;
    SetDisplayWaterMarkCBFun = MEDIA_PLAY_SetDisplayWaterMarkCBFun;
    SetDrawFun = MEDIA_PLAY_SetDrawFun;
    SetResolutionChangeCBFun = MEDIA_PLAY_SetResolutionChangeCBFun;
    Play = MEDIA_PLAY_Play;
    PlayEx = MEDIA_PLAY_PlayEx;
    Resize = MEDIA_PLAY_Resize;
    SetAspectRatio = MEDIA_PLAY_SetAspectRatio;
    SetDisplayRegion = MEDIA_PLAY_SetDisplayRegion;
    GetPictureSize = MEDIA_PLAY_GetPictureSize;
    AddRenderWndToPort = MEDIA_PLAY_AddRenderWndToPort;
    RemoveRenderWndToPort = MEDIA_PLAY_RemoveRenderWndToPort;
    ShowStatePicture = MEDIA_PLAY_ShowStatePicture;
    HideStatePicture = MEDIA_PLAY_HideStatePicture;
    ShowText = MEDIA_PLAY_ShowText;
    ShowMiddleText = MEDIA_PLAY_ShowMiddleText;
    ShowPicture = MEDIA_PLAY_ShowPicture;
    ShowTopLeftText = MEDIA_PLAY_ShowTopLeftText;
    ShowBottomLeftText = MEDIA_PLAY_ShowBottomLeftText;
    ShowBottomRightText = MEDIA_PLAY_ShowBottomRightText;
    PlaySound = MEDIA_PLAY_PlaySound;
    StopSound = MEDIA_PLAY_StopSound;
    ConvertToBMPFile = MEDIA_PLAY_ConvertToBMPFile;
    GetPortPicture = CopyPortPicture;
    // The :: is needed: inside the struct the plain name means the table's own entry.
    GetClientRect = ::GetClientRect;
}

player_call_table &PlayerCalls()
{
    // Built at the first call; C++ makes that safe between threads, but later changes to entries
    // take no lock.
    static player_call_table table;
    return table;
}
