// CQOZ_PlaybackStreamPlay: a player over one port of the player interface in
// file mode. It takes its stream's frames from the stream hub (a frame
// sink), feeds them to the port in arrival order, keeps the frames the port
// refuses in a pending list and offers them again with the next frame and
// every 100 ms, and reports what the port shows: the frame acknowledgement
// that paces the reader, the decoded pictures, the end of the data, the
// watermark and the picture's orientation.
//
// Acknowledgement: the display callback raises NOTIFY_FRAME_ACK with the
// shown frame's number s when s is not above the last one acknowledged, or
// more than 8 above it, or the player plays key frames only; so the reader,
// which stays at most 15 frames ahead of the last acknowledgement, always
// has room.
//
// Locks: the input lock (under the share manager's timer lock when its timer
// offers pending frames; the hub calls its sinks with no lock held), then the
// port's input queue. The player interface's callbacks take no lock of the
// player; the decoded-frame observers run under the observer lock.
#pragma once

#include "common/critical_section.h"
#include "streamctrl/players/single_play.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CAppPlaybackStreamCtrl;
class CFrameDataEx;

class CQOZ_PlaybackStreamPlay : public CSinglePlay {
public:
    static constexpr size_t kGatherSize = 0x200000; // 2 MiB
    static constexpr unsigned kRetryMs = 100;
    // The acknowledgement goes out when the shown number is more than this
    // above the last one acknowledged.
    static constexpr uint32_t kAckStride = 8;

    // hub: the stream hub the player works with; null for the process's one.
    explicit CQOZ_PlaybackStreamPlay(CAppPlaybackStreamCtrl *hub = nullptr);
    ~CQOZ_PlaybackStreamPlay() override;

    int OpenEx(HWND wnd, uint32_t playHandle, int cell, play_event_sink *sink, uint8_t osd) override;
    int Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd) override;
    void Close() override;
    bool SetSyncCtrl(CSinglePlay *group) override;
    bool Control(int cmd, int value, int third) override;
    bool Refresh() override;
    bool SaveSnapshot(const char *bytes, unsigned len, BITMAPINFOHEADER header, const char *path) override;
    bool OpenSound(uint32_t streamId) override;
    void CloseSound() override;
    bool ShowText(const char *text) override;
    bool SetAspectRatio(int w, int h) override;
    bool Resize(int width, int height) override;
    bool ShowStatePicture(int id, bool show) override;
    void HideStatePicture() override;
    bool ReshowStatePictures(bool show) override;
    bool ShowPicture(const char *path) override;
    bool ShowTopLeftText(const char *text, BOOL second) override;
    bool ShowBottomLeftText(const char *text, BOOL second) override;
    bool ShowBottomRightText(const char *text) override;
    bool GetPlayFrameTime(int64_t *time) override;
    bool GetPictureSize(int *width, int *height) override;
    bool ShowMiddleText(const char *text) override;
    void SetDrawFun(DrawFun fn, void *user) override;
    // Also hands the picture on screen at once to all observers when paused.
    bool AddDecodedFrameObserver(CDecodedFrameObserver *observer) override;
    bool ClearBufferData() override;
    bool AddRenderWnd(HWND wnd) override;
    bool RemoveRenderWnd(HWND wnd) override;
    void SetResolutionChangeCallback(ResolutionChangeCBFun fn, void *user) override;
    bool IsPortrait() override { return m_portrait.load() != 0; }
    bool SetDisplayRegion(HWND wnd, RECT *rect) override;
    bool ClearDisplayRegion() override;
    // Whether every shown frame is acknowledged: here from x4 on.
    virtual bool IsKeyFrameMode();

    void OnFrame(int streamId, const char *data, unsigned len, int flag) override;
    // Feeds one frame (a CMemBlock chain when len is 0xFFFFFFFF) to the
    // port; false when the port refused it. A chain beyond the gather buffer
    // is reported and dropped (answers true).
    static bool InputFrame(const void *data, CQOZ_PlaybackStreamPlay *player, int port, unsigned len)
        REQUIRES(player->m_inputLock);
    void DropPendingFrames();

    int SpeedIndex() const { return m_speedIndex; }
    uint32_t LastAckSequence() const { return m_lastAck.load(); }
    size_t PendingCount();

    // The player interface's callbacks; user is the player.
    static void DisplayCallback(int port, _media_frame_info *frame, _media_picture_info *picture, void *user);
    static void FileEndCallback(int port, void *user);
    static void WaterMarkCallback(int port, const char *text, int len, void *user);
    static void DrawTrampoline(int port, HDC dc, void *user);
    static void ResolutionTrampoline(int port, void *user);
    // The 100 ms retry of the pending frames ("Timer Thread!"); user is the
    // player. Another id than the player's is reported (and it goes on).
    static void RetryTimer(int timerId, unsigned elapsedMs, void *user);
    int RetryTimerId() const { return m_timer.load(); }

protected:
    CAppPlaybackStreamCtrl *Hub() const;
    bool Own() const { return m_syncGroup == nullptr; }
    // The time of the picture on the port, 0 when it has none.
    int64_t ShownTime();
    // Speed index step by delta within its bounds; false at the bound.
    bool StepSpeed(int delta);
    // PLAY: joins the group or opens the stream, sets the callbacks.
    void Play();
    void Stop();
    // PAUSE: toggles; answers the state before.
    play_state TogglePause();
    // The hub drops the stream's queued frames at the time, the player its
    // pending ones and the port its buffered ones.
    void Flush(int64_t time);

    CSinglePlay *m_syncGroup = nullptr;
    int m_speedIndex = 0;

private:
    template <class Show> int OpenPort(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd, Show show);
    // Feeds pending frames from the front until the port refuses one; false
    // then. Call with the input lock held.
    bool DrainLocked(int port) REQUIRES(m_inputLock);
    void OnDisplay(_media_frame_info *frame, _media_picture_info *picture);
    void PublishShownPicture();

    CAppPlaybackStreamCtrl *m_hub;
    CCriticalSection m_inputLock;
    std::list<CFrameDataEx *> m_pending GUARDED_BY(m_inputLock);
    std::string m_lastText;
    std::atomic<uint32_t> m_lastAck{0};
    std::atomic<int> m_timer{0};
    bool m_frameSink = false; // registered with the hub
    std::unique_ptr<char[]> m_gather GUARDED_BY(m_inputLock);
    std::atomic<uint8_t> m_portrait{0};
};
