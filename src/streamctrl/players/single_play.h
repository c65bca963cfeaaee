// CSinglePlay: the interface and common state of every player of a pane
// (and of the play group that joins the panes). A player turns the frames
// of one playback stream into pictures in one window; it is the observable
// of its decoded pictures and a frame sink of the stream hub. The operations
// answer their defaults here (mostly false); the players override them.
//
// Threads: the user-interface thread opens, closes and commands a player.
// The player interface's callbacks read the stream ids, the play handle,
// the event sink and the speed on its own threads, so those are atomic; the
// zoom, the state pictures and the overlay settings belong to the
// user-interface thread alone.
#pragma once

#include "common/observer.h"
#include "common/play_speed.h"
#include "kivo_types.h"
#include "platform/sync.h"
#include "streamctrl/players/decode_frame_data.h"
#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/players/play_calls.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// A player's state, reported in dwParam of NOTIFY_PLAY_STATE: one of
// PLAY_STATE_IDLE (516, also the answer for an unknown handle),
// PLAY_STATE_STOPPED, PLAY_STATE_PLAYING, PLAY_STATE_PAUSED (519).
typedef uint32_t play_state;

// The first argument of CSinglePlay::Control; 7 and unknown values do
// nothing in players and groups.
enum play_ctrl_cmd : int {
    PLAY_CMD_PLAY = 2,
    PLAY_CMD_STOP = 3,
    PLAY_CMD_PAUSE = 4, // on a paused player: resume
    PLAY_CMD_FAST = 5,
    PLAY_CMD_SLOW = 6,
    PLAY_CMD_STEP_FORWARD = 8,
    PLAY_CMD_STEP_BACKWARD = 9,
    PLAY_CMD_REVERSE = 10,        // toggles the direction
    PLAY_CMD_CHECK_KEYFRAME = 11, // re-evaluates key-frame-only mode
};

constexpr int kMaxZoom = 16;
constexpr size_t kOverlaySettingsSize = 528;

// One speed step by delta: the index and the factor change, or nothing at
// a bound of the table (false).
inline bool StepSpeedIndex(int &index, std::atomic<int> &speed, int delta)
{
    if (!PlaySpeeds::CanStep(index, delta))
        return false;
    index += delta;
    speed = PlaySpeeds::OfIndex(index);
    return true;
}

typedef CObservable<MV_INTERACTION_DEF::event_notify_param> play_event_sink;

class CSinglePlay : public CSyncObservable<CDecodeFrameData *>, public CStreamCaptureObserver {
public:
    CSinglePlay() = default;
    ~CSinglePlay() override;
    CSinglePlay(const CSinglePlay &) = delete;
    CSinglePlay &operator=(const CSinglePlay &) = delete;

    // Opening answers 0, or -1 on failure.
    virtual int OpenEx(HWND wnd, uint32_t playHandle, int cell, play_event_sink *sink, uint8_t osd);
    // The base stores window, handle and sink; -1 without a window.
    virtual int Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd);
    virtual void Close() {}
    virtual bool SetSyncCtrl(CSinglePlay *) { return false; }
    virtual bool AddMember(CSinglePlay *, int) { return false; }
    virtual bool RemoveMember(CSinglePlay *) { return false; }
    virtual bool SetGroupStreamId(uint32_t) { return false; }
    // False for 0.
    virtual bool SetStreamId(uint32_t streamId);
    // Answers the main stream id and clears it and the window.
    virtual uint32_t TakeStreamId();
    virtual bool Control(int cmd, int value, int third);
    virtual bool Refresh() { return false; }
    virtual bool SaveSnapshot(const char *, unsigned, BITMAPINFOHEADER, const char *) { return false; }
    virtual bool OpenSound(uint32_t) { return false; }
    virtual void CloseSound() {}
    virtual bool ZoomIn(HWND wnd);
    virtual bool ZoomReset();
    virtual bool ZoomAt(HWND wnd, float dx, float dy);
    virtual bool ZoomOut(HWND wnd);
    virtual bool SetOverlaySettings(const void *block);
    virtual bool ShowText(const char *) { return false; }
    virtual bool SetAspectRatio(int, int) { return false; }
    virtual bool Resize(int, int) { return false; }
    virtual bool ShowStatePicture(int, bool) { return false; }
    virtual void HideStatePicture() {}
    virtual bool ReshowStatePictures(bool) { return false; }
    virtual bool ShowPicture(const char *) { return false; }
    virtual bool ShowTopLeftText(const char *, BOOL) { return false; }
    virtual bool ShowBottomLeftText(const char *, BOOL) { return false; }
    virtual bool ShowBottomRightText(const char *) { return false; }
    virtual bool GetPlayFrameTime(int64_t *) { return false; }
    virtual bool GetPictureSize(int *, int *) { return false; }
    virtual bool IsReverse() { return m_reverse.load() != 0; }
    virtual bool ShowMiddleText(const char *) { return false; }
    virtual void SetDrawFun(DrawFun, void *) {}
    // Attaches the observer (false for null).
    virtual bool AddDecodedFrameObserver(CDecodedFrameObserver *observer);
    virtual bool ClearBufferData() { return false; }
    virtual bool AddRenderWnd(HWND) { return false; }
    virtual bool RemoveRenderWnd(HWND) { return false; }
    virtual void SetResolutionChangeCallback(ResolutionChangeCBFun, void *) {}
    virtual bool IsPortrait() { return false; }
    virtual bool SetDisplayRegion(HWND, RECT *) { return false; }
    virtual bool ClearDisplayRegion() { return false; }

    // The zoomed region of the picture for the zoom and pan, clamped into
    // the picture, handed to SetDisplayRegion; false when the picture size
    // is unknown.
    bool ComputeZoomRegion(HWND wnd);

    // Frames: the base and the group ignore them.
    void OnFrame(int, const char *, unsigned, int) override {}

    uint32_t StreamId() const { return m_streamId.load(); }
    uint32_t SoundStreamId() const { return m_soundStreamId.load(); }
    int Port() const { return m_port.load(); }
    play_state State() const { return m_state.load(); }
    int Speed() const { return m_speed.load(); }
    uint32_t PlayHandle() const { return m_playHandle.load(); }
    HWND Window() const { return m_window; }
    int Zoom() const { return m_zoom; }
    double PanX() const { return m_panX; }
    double PanY() const { return m_panY; }
    int64_t LastPictureTime() const { return m_lastPictureTime.load(); }
    // A copy of the last overlay settings block, or null.
    const uint8_t *OverlaySettings() const { return m_overlay.get(); }
    // The remembered state-picture slots and whether each is shown.
    std::map<uint32_t, uint8_t> StatePictureSlots() const { return m_statePictures; }

protected:
    // Raises one event to the event sink (nothing without one).
    void Raise(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value = 0);

    std::atomic<uint32_t> m_streamId{0};
    std::atomic<uint32_t> m_soundStreamId{0};
    std::atomic<int> m_port{-1};
    std::atomic<play_state> m_state{PLAY_STATE_IDLE};
    std::atomic<int> m_speed{1};
    HWND m_window = nullptr;
    std::atomic<uint32_t> m_playHandle{0};
    std::atomic<int64_t> m_lastPictureTime{0};
    std::atomic<play_event_sink *> m_eventSink{nullptr};
    int m_zoom = 1;
    double m_panX = 0;
    double m_panY = 0;
    std::unique_ptr<uint8_t[]> m_overlay;
    int m_aspectWidth = 0;
    int m_aspectHeight = 0;
    uint8_t m_osd = 0;
    std::map<uint32_t, uint8_t> m_statePictures; // slot -> shown
    std::atomic<uint8_t> m_reverse{0};
    // The draw and resolution callbacks, read on the player interface's
    // display thread; m_callbackLock guards the four and is never held
    // while calling out.
    plat::Mutex m_callbackLock;
    DrawFun m_drawFun = nullptr;
    void *m_drawUser = nullptr;
    ResolutionChangeCBFun m_resolutionFun = nullptr;
    void *m_resolutionUser = nullptr;
};
