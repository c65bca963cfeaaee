// The player interface calls of the pane players, as one table that a test
// can replace (a fake port). Each entry starts as its MEDIA_PLAY_* export
// (the picture copy reads the port's shown picture); an entry set to null
// answers false, and a player without it fails cleanly (no port, no
// picture).
#pragma once

#include "kivo_types.h"
#include "media_play.h"

#include <cstddef>
#include <cstdint>

struct player_call_table {
    // Ports and streams.
    bool (*CreatePort)(int *port) = nullptr;
    bool (*DestroyPort)(int port) = nullptr;
    bool (*SetStreamOpenMode)(int port, STREAM_OPEN_MODE mode) = nullptr;
    bool (*OpenStream)(int port, int bufSize) = nullptr;
    bool (*OpenSyncStream)(int port, int bufSize, int syncId) = nullptr;
    bool (*CloseStream)(int port) = nullptr;
    // False: refused for now (queue full); the caller offers it again.
    bool (*InputData)(int port, const BYTE *frame, int len) = nullptr;
    bool (*ClearBufferData)(int port) = nullptr;
    bool (*OneByOneBackward)(int port) = nullptr;

    // Play control of a port or a group.
    bool (*Pause)(int id) = nullptr;
    bool (*Fast)(int id) = nullptr;
    bool (*Slow)(int id) = nullptr;
    bool (*OneByOneForward)(int id) = nullptr;
    bool (*ReversePlay)(int id) = nullptr;
    bool (*RefreshPlay)(int port) = nullptr;
    bool (*GetPlayFrameTime)(int port, int64_t *time) = nullptr;

    // Sync groups.
    bool (*CreateBeginSyncPlay)(int *syncId) = nullptr;
    bool (*DestroySyncPlay)(int syncId) = nullptr;

    // Callbacks.
    bool (*SetDisplayCBFun)(int port, DisplayCBFun fn, void *user) = nullptr;
    bool (*SetFileEndCBFun)(int port, FileEndCBFun fn, void *user) = nullptr;
    bool (*SetDisplayWaterMarkCBFun)(int port, DisplayWaterMarkCBFun fn, void *user) = nullptr;
    bool (*SetDrawFun)(int port, DrawFun fn, void *user) = nullptr;
    bool (*SetResolutionChangeCBFun)(int port, ResolutionChangeCBFun fn, void *user) = nullptr;

    // The port's display.
    bool (*Play)(int port, HWND wnd) = nullptr;
    bool (*PlayEx)(int port, HWND wnd, int cell) = nullptr;
    bool (*Resize)(int port, int width, int height) = nullptr;
    bool (*SetAspectRatio)(int port, int w, int h) = nullptr;
    bool (*SetDisplayRegion)(int port, unsigned index, RECT *src, HWND renderWnd, BOOL enable) = nullptr;
    bool (*GetPictureSize)(int port, int *width, int *height) = nullptr;
    bool (*AddRenderWndToPort)(int port, HWND wnd) = nullptr;
    bool (*RemoveRenderWndToPort)(int port, HWND wnd) = nullptr;

    // Overlays.
    bool (*ShowStatePicture)(int port, int id) = nullptr;
    bool (*HideStatePicture)(int port, int id) = nullptr;
    bool (*ShowText)(int port, const char *text) = nullptr;
    bool (*ShowMiddleText)(int port, const char *text) = nullptr;
    bool (*ShowPicture)(int port, const char *path) = nullptr;
    bool (*ShowTopLeftText)(int port, const char *text, BOOL wide) = nullptr;
    bool (*ShowBottomLeftText)(int port, const char *text, BOOL wide) = nullptr;
    bool (*ShowBottomRightText)(int port, const char *text) = nullptr;

    // Sound.
    bool (*PlaySound)(int port) = nullptr;
    bool (*StopSound)() = nullptr;

    // Pictures: a snapshot file from picture bytes, and a copy of the
    // picture on the port's display (*len its length; false, with *len set,
    // when size is smaller; info->nTime the picture's reported time).
    bool (*ConvertToBMPFile)(const BYTE *data, int len, _media_picture_info *info, const char *path) = nullptr;
    bool (*GetPortPicture)(int port, BYTE *buf, int size, int *len, _media_picture_info *info) = nullptr;

    // The client size of a window (the pane), for panning a zoomed picture.
    BOOL (*GetClientRect)(HWND wnd, RECT *rect) = nullptr;

    player_call_table();
};

// Calls a table entry; a missing one answers false.
template <class Fn, class... Args> bool CallPlayer(Fn fn, Args... args)
{
    return fn && fn(args...);
}

// The process-wide table; tests replace entries before a player opens.
player_call_table &PlayerCalls();
