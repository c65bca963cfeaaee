/* The player's C interface. A program starts the player with
 * MEDIA_PLAY_Initial and ends it with MEDIA_PLAY_Quit (counted), takes port
 * numbers and sync-group ids from one sequence and steers them by number.
 * Every call answers a one-byte boolean (true: done) unless it says
 * otherwise; a false result is the whole error report.
 *
 * Calling order for a played port: CreatePort, SetStreamOpenMode
 * (STREAM_MODE_FILE), Play (the window), OpenStream or OpenSyncStream, the
 * callback setters, then InputData for every frame; at the end CloseStream
 * and DestroyPort. For an AVI file: CreatePort, StartDataRecord,
 * SetWriteFileCBFun, InputData per frame, StopDataRecord, DestroyPort.
 *
 * Callbacks run on the player's threads (the clock, a decode thread, the
 * audio encode thread) with its locks held: they must not call back into
 * the player for the same port in a way that waits for another of its
 * threads. The write callback is the exception: it runs with none of the
 * player's locks held, and once SetWriteFileCBFun, StopDataRecord or
 * DestroyPort returns, the callback it replaced is neither running (unless
 * it made that call itself) nor called again. Each setter stores a function
 * with a user value; a null function switches the callback off. */
#pragma once

#include "kivo_export.h"
#include "kivo_types.h"

/* Chooses a port's play control. */
enum STREAM_OPEN_MODE : int32_t {
    STREAM_MODE_REALTIME = 1,
    STREAM_MODE_FILE = 2,
    STREAM_MODE_AUDIO = 3,
};

/* One delivered or written frame; built for each callback call and valid
 * only during it. */
struct _media_frame_info {
    BYTE *pData;        /* PCM, the picture, or a written packet's copy; null without data */
    int32_t nDataLen;   /* 0 with a null pData, except a failed write (the copy's length) */
    uint32_t nFrameNum; /* the frame number of the frame's head; 0xFFFFFFFF ends a data record */
    uint8_t bAudio;     /* 1 audio, 0 video */
};

/* The format and time of a picture. */
struct _media_picture_info {
    int32_t nWidth;   /* 0 for audio */
    int32_t nHeight;  /* 0 for audio */
    int64_t nTime;    /* 100 ns units: the reported time in DisplayCBFun, the schedule time in GetPicYUV */
    uint32_t nFormat; /* video: FOURCC of the data ('YUY2', 'YV12'; 0 = 24-bit BGR); audio: 1 (PCM) */
};

/* Every picture a play control delivers (audio and video, also the empty
 * and error kinds), after it reached the sound or the display. */
typedef void (*DisplayCBFun)(int nPort, _media_frame_info *frame, _media_picture_info *picture, void *user);
/* The port's end-of-stream marker was delivered. */
typedef void (*FileEndCBFun)(int nPort, void *user);
/* A key-frame picture's 16-character watermark when it changed (len 16),
 * and (null, 0) once when one without a mark follows one with. Only while
 * a DisplayCBFun is set. */
typedef void (*DisplayWaterMarkCBFun)(int nPort, const char *text, int len, void *user);
/* After the port's picture and overlays are drawn, before they are shown;
 * dc draws on the picture about to be shown. */
typedef void (*DrawFun)(int nPort, HDC dc, void *user);
/* The port's picture size or format changed. */
typedef void (*ResolutionChangeCBFun)(int nPort, void *user);
/* Each frame of a port with a data record, on a decode thread; status 0
 * when it was written. */
typedef void (*WriteFileCBFun)(int nPort, _media_frame_info *frame, int64_t *time, void *user, int status);
/* Each encoded chunk of captured sound, on the audio encode thread. */
typedef void (*AudioCaptureCBFun)(int nPort, BYTE *data, int len, void *user);
/* Stored by MEDIA_PLAY_SetDecodeCBFun and never called. */
typedef void (*DecodeCBFun)(int nPort, _media_frame_info *frame, _media_picture_info *picture, void *user);

#ifdef __cplusplus
extern "C" {
#endif

KIVO_EXPORT_BEGIN

/* ---- Life cycle and errors. */
bool MEDIA_PLAY_Initial(void);
bool MEDIA_PLAY_Quit(void);
/* Always 0: a false result is the whole error report. */
int MEDIA_PLAY_GetLastError(int unused);

/* ---- Ports and streams. At most 501 live ports; numbers come from the
 * sequence that also numbers the sync groups and are never reused. */
bool MEDIA_PLAY_CreatePort(int *pPort);
/* Ends the port's capture, data record, queued input, play control,
 * display and sound, then forgets the port. */
bool MEDIA_PLAY_DestroyPort(int nPort);
/* The port's play control kind; false when it has a decode engine already. */
bool MEDIA_PLAY_SetStreamOpenMode(int nPort, STREAM_OPEN_MODE mode);
/* The play control of the port's mode, then the buffer budget nBufSize. */
bool MEDIA_PLAY_OpenStream(int nPort, int nBufSize);
/* A file-mode port's control joined to the sync group nSyncId. */
bool MEDIA_PLAY_OpenSyncStream(int nPort, int nBufSize, int nSyncId);
/* Ends the play control, the display and the port's sound. */
bool MEDIA_PLAY_CloseStream(int nPort);
/* Not provided: false. */
bool MEDIA_PLAY_GetStreamMode(int nPort);
/* The byte budget of a port's input queue: above 102,400,000 it becomes
 * 102,400,000, 1 to 51,199 becomes 51,200, 0 or less is automatic. */
bool MEDIA_PLAY_AdjustBufPoolSize(int nPort, int nSize);
/* The pictures a realtime port holds back, clamped to 3..50 (unsigned). */
bool MEDIA_PLAY_AdjustDISFrameNum(int nPort, unsigned int n);
/* Queues one frame with its 'SHFL' head. False: refused for now (the queue
 * is full), offer it again later. A malformed frame is dropped (true). */
bool MEDIA_PLAY_InputData(int nPort, const BYTE *frame, int len);
/* Drops queued input and pictures; decoding waits for a key frame. */
bool MEDIA_PLAY_ClearBufferData(int nPort);
/* As ClearBufferData; the caller then feeds the earlier frames. */
bool MEDIA_PLAY_OneByOneBackward(int nPort);

/* ---- Play control of a port that has one, else of the sync group with
 * that id (a group refuses a single step); false when it is neither. */
bool MEDIA_PLAY_Pause(int id);
bool MEDIA_PLAY_Fast(int id);
bool MEDIA_PLAY_Slow(int id);
bool MEDIA_PLAY_OneByOneForward(int id);
bool MEDIA_PLAY_ReversePlay(int id);
/* Draws the port's current picture again. */
bool MEDIA_PLAY_RefreshPlay(int nPort);
/* The time of the shown picture (100 ns units). */
bool MEDIA_PLAY_GetPlayFrameTime(int nPort, int64_t *pTime);

/* ---- Sync groups, numbered from the ports' sequence. */
bool MEDIA_PLAY_CreateAlwaysSyncPlay(int *pSyncId);
bool MEDIA_PLAY_CreateBeginSyncPlay(int *pSyncId);
bool MEDIA_PLAY_DestroySyncPlay(int nSyncId);

/* ---- Callbacks. The first three need a play control (after OpenStream),
 * the next two a display (after Play), SetWriteFileCBFun a data record and
 * SetDecodeCBFun a decode engine. */
bool MEDIA_PLAY_SetDisplayCBFun(int nPort, DisplayCBFun fn, void *user);
bool MEDIA_PLAY_SetFileEndCBFun(int nPort, FileEndCBFun fn, void *user);
bool MEDIA_PLAY_SetDisplayWaterMarkCBFun(int nPort, DisplayWaterMarkCBFun fn, void *user);
bool MEDIA_PLAY_SetDrawFun(int nPort, DrawFun fn, void *user);
bool MEDIA_PLAY_SetResolutionChangeCBFun(int nPort, ResolutionChangeCBFun fn, void *user);
bool MEDIA_PLAY_SetWriteFileCBFun(int nPort, WriteFileCBFun fn, void *user);
bool MEDIA_PLAY_SetDecodeCBFun(int nPort, DecodeCBFun fn, void *user);

/* ---- A port's display in its own window. */
/* False for a null window or a port that has a display. */
bool MEDIA_PLAY_Play(int nPort, HWND wnd);
bool MEDIA_PLAY_Stop(int nPort);
/* The new client size of the port's own window. */
bool MEDIA_PLAY_Resize(int nPort, int width, int height);
/* (0, 0) fills the window, (1, 1) keeps the picture's proportions, else w:h. */
bool MEDIA_PLAY_SetAspectRatio(int nPort, int w, int h);
/* index below 4. With enable and a non-empty src (picture pixels) only that
 * part is shown; renderWnd names the extra window of a shared-window port. */
bool MEDIA_PLAY_SetDisplayRegion(int nPort, unsigned int index, RECT *src, HWND renderWnd, BOOL enable);
bool MEDIA_PLAY_GetPictureSize(int nPort, int *pWidth, int *pHeight);
/* Only a port in a shared window: it is drawn into wnd as well. */
bool MEDIA_PLAY_AddRenderWndToPort(int nPort, HWND wnd);
bool MEDIA_PLAY_RemoveRenderWndToPort(int nPort, HWND wnd);

/* ---- Overlays on a port. */
/* The picture file of a state id; id >> 8 is the overlay slot. */
bool MEDIA_PLAY_SetStatePicture(int id, const char *path);
bool MEDIA_PLAY_ShowStatePicture(int nPort, int id);
bool MEDIA_PLAY_HideStatePicture(int nPort, int id);
/* Not provided: false. */
bool MEDIA_PLAY_ShowText(int nPort, const char *text);
/* Redraws; the text is not shown. */
bool MEDIA_PLAY_ShowMiddleText(int nPort, const char *text);
/* A picture file over the port; null or empty removes it. */
bool MEDIA_PLAY_ShowPicture(int nPort, const char *path);
/* wide non-zero: text is UTF-16. Null or empty removes the text. */
bool MEDIA_PLAY_ShowTopLeftText(int nPort, const char *text, BOOL wide);
bool MEDIA_PLAY_ShowBottomLeftText(int nPort, const char *text, BOOL wide);
bool MEDIA_PLAY_ShowBottomRightText(int nPort, const char *text);
/* rows of columns bits, each row in whole 32-bit words; null bits or a zero
 * count removes the grid. */
bool MEDIA_PLAY_ShowMotionRect(int nPort, int columns, int rows, const DWORD *bits);
/* Eight rectangles of four values, then a switch (1 shows them). */
bool MEDIA_PLAY_ShowROIRect(int nPort, const int *rects);
bool MEDIA_PLAY_ShowOSDInfoByCoord(int nPort, int a, int b, int c, int d);

/* ---- Shared windows: one window shows several ports in region cells. */
bool MEDIA_PLAY_RegisterDisplayWnd(HWND wnd);
bool MEDIA_PLAY_ReleaseDisplayWnd(HWND wnd);
bool MEDIA_PLAY_PlayEx(int nPort, HWND wnd, int cell);
bool MEDIA_PLAY_WndResize(HWND wnd, int width, int height);
bool MEDIA_PLAY_WndRefreshPlay(HWND wnd);
bool MEDIA_PLAY_WndShowBottomMiddleText(HWND wnd, const char *text);
bool MEDIA_PLAY_WndShowTopMiddleStatePicture(HWND wnd, int id);
bool MEDIA_PLAY_WndHideTopMiddleStatePicture(HWND wnd, int id);
bool MEDIA_PLAY_WndShowColorFrame(HWND wnd, int cell, COLORREF colour);
bool MEDIA_PLAY_WndShowAllDefaultFrame(HWND wnd, BOOL show);
bool MEDIA_PLAY_WndShowTextByIndex(HWND wnd, int cell, const char *text);
bool MEDIA_PLAY_WndClearAllIndexText(HWND wnd);
bool MEDIA_PLAY_WndClearAllIndexPicture(HWND wnd);
bool MEDIA_PLAY_WndShowPictureByIndex(HWND wnd, int cell, const char *path);
bool MEDIA_PLAY_SetRegionCellCount(HWND wnd, int count);
bool MEDIA_PLAY_SetRegionCellMax(HWND wnd, int cell);
/* The cell under the point, -1 when none, 0 for a window not registered. */
int MEDIA_PLAY_GetIndexByPoint(HWND wnd, int x, int y);
bool MEDIA_PLAY_GetRegionRectByIndex(HWND wnd, int cell, RECT *rect);
/* Not provided: false. */
bool MEDIA_PLAY_VideoNavigate(HWND wnd, int a, int b);
bool MEDIA_PLAY_VideoRgnMove(HWND wnd, int a, int b);

/* ---- Pictures and snapshots. BMP pixels are bottom-up 24-bit BGR rows. */
/* The shown picture's bytes when bufSize holds them (*pLen: its length). */
bool MEDIA_PLAY_GetPicYUV(int nPort, BYTE *buf, int bufSize, int *pLen, _media_picture_info *info);
bool MEDIA_PLAY_GetPicBMP(int nPort, BYTE *buf, int bufSize, int *pLen, BITMAPINFOHEADER *bih);
bool MEDIA_PLAY_GetPicBMPFile(int nPort, const char *path);
/* *pOutLen becomes the size needed; a 'YV12' or 'YUY2' picture only. */
bool MEDIA_PLAY_ConvertToBMP(const BYTE *data, int len, _media_picture_info *info, BYTE *out, int outSize,
                             int *pOutLen, BITMAPINFOHEADER *bih);
bool MEDIA_PLAY_ConvertToBMPFile(const BYTE *data, int len, _media_picture_info *info, const char *path);
/* One video key frame with its 'SHFL' head. A null out (or a smaller
 * outSize) only reports the size, width x height x 3, and answers true. */
bool MEDIA_PLAY_DecodeOneFrameToBMP(const BYTE *frame, int len, BYTE *out, int outSize, int *pOutLen,
                                    BITMAPINFOHEADER *bih, int64_t *pTime);

/* ---- Sound. PlaySound makes nPort the sound port when it differs from the
 * port last asked for; StopSound ends the sound of that request. The
 * speaker volume is 0..100; above 100 the call fails. */
bool MEDIA_PLAY_PlaySound(int nPort);
bool MEDIA_PLAY_StopSound(void);
bool MEDIA_PLAY_SetVolume(WORD volume);
bool MEDIA_PLAY_GetVolume(int *pVolume);

/* ---- AVI data records: the port's frames are written to files whose
 * names start with pathPrefix (at most 511 characters kept); false when the
 * port has one already. The third argument is not used. */
bool MEDIA_PLAY_StartDataRecord(int nPort, const char *pathPrefix, int reserved);
bool MEDIA_PLAY_StopDataRecord(int nPort);

/* ---- Sound capture and encoding (dwAudioFormat: the frame head's audio
 * format codes). The first capture registration starts the microphone. */
bool MEDIA_PLAY_StartAudioCapture(int nPort, AudioCaptureCBFun fn, void *user, DWORD dwAudioFormat);
bool MEDIA_PLAY_StopAudioCapture(int nPort);
/* A per-port encoder for PCM the caller supplies. */
bool MEDIA_PLAY_StartAudioEncode(int nPort, DWORD dwAudioFormat);
bool MEDIA_PLAY_StopAudioEncode(int nPort);
/* Encodes 16-bit PCM. *pOutLen: in, the room of out; out, the coded length. */
bool MEDIA_PLAY_AudioEncode(int nPort, const BYTE *pcm, int len, BYTE *out, int *pOutLen);

KIVO_EXPORT_END

#ifdef __cplusplus
}
#endif
