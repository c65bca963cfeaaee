// CPlaybackOPCtrl: the playback controller of the pane grid. The play window
// hands it channels and pane operations; it keeps one record per pane,
// chooses the split, leaves the work on the panes to its strategy (all panes
// in one group), and relays the hub's events and the panes' picture times to
// its own observers.
//
// Threads: every operation runs on the user-interface thread; the pane lock
// guards the pane map and serialises the pane operations (it comes before
// the display control's lock and the hub's locks). The grid and strategy
// pointers change only on that thread under the pane lock (Init sets them,
// ReleaseGrid clears them). OnStreamEvent (the hub's
// notifying threads) and OnDecodedFrame (the player interface's clock
// thread) only notify, through the observable's own list lock, never under
// the pane lock.
#pragma once

#include "common/critical_section.h"
#include "common/event_notify.h"
#include "common/observer.h"
#include "streamctrl/players/decode_frame_data.h"
#include "streamctrl/panes/playback_op_ctrl_base.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPlaybackOPCtrl : public CObservable<MV_INTERACTION_DEF::event_notify_param>,
                        public CDecodedFrameObserver,
                        public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr uint32_t kBackground = 0xff0e0e0e;
    static constexpr uint32_t kFullHint = (1080u << 16) | 1920u;
    static constexpr uint32_t kGridHint = (480u << 16) | 640u;

    // hub and display: null takes the singletons.
    explicit CPlaybackOPCtrl(CAppPlaybackStreamCtrl *hub = nullptr, CAppPlayAndDisplayStreamCtrl *display = nullptr);
    ~CPlaybackOPCtrl() override;

    static CPlaybackOPCtrl *Instance();

    virtual bool Init(HWND panel, CPaneGrid *grid);
    // Lets go of the grid before its owner deletes it: closes the panes
    // left (raising nothing), and until the next Init every pane call does
    // nothing and reports failure.
    void ReleaseGrid();
    virtual void DetachEvents();
    virtual bool AttachEvents();
    virtual void ActivateGrid();
    virtual void DeactivateGrid();

    // typeMask stands where the play window passes its end (always
    // 0xFFFFFFFF): the panes keep an open end. start 0 takes the first
    // pane's position and mask.
    bool OpenChannels(const std::vector<int32_t> &nodes, uint32_t start, uint32_t typeMask, int firstPane);
    bool OpenChannelInPane(const GUID &channel, uint32_t start, uint32_t typeMask, int pane);
    bool ReopenPane(int32_t node, int pane);
    bool ClosePane(int pane);
    void CloseAllPanes();
    void SetSplitCount(int n);

    bool Play();
    bool Pause();
    bool ToggleReverse();
    bool ReversePlay();
    bool Faster();
    bool Slower();
    // The whole way to a speed of the table, under one hold of the pane lock.
    bool SetSpeed(int target);
    bool StepForward(int pane);
    bool StepBackward(int pane);
    // reverse: the panes play backwards from the new time.
    bool JumpForward(uint32_t baseTime, bool reverse = false);
    bool JumpBackward(uint32_t baseTime, bool reverse = false);
    bool SeekAll(uint32_t time);

    int SelectPane(int pane);
    bool GetPaneRect(int pane, RECT *out);
    void ResizeAllPanes();
    void RefreshAllPanes();
    int FindPaneByStream(uint32_t streamId);
    bool HasStream(uint32_t streamId);
    int FindPaneByChannel(GUID channel);
    uint32_t GetResolutionHint();
    bool IsPaneAtEnd(int pane);
    bool IsPaneNoData(int pane);
    bool IsPaneActive(int pane);
    bool IsPaneOpen(int pane);
    // Whether the strategy sees the pane paused (false without a grid).
    bool IsPanePaused(int pane);
    bool HasOpenPanes();
    std::vector<int32_t> GetPlayingChannels();
    void SetPaneNoData(uint32_t streamId);
    void SetPanePlaying(uint32_t streamId);
    void SetPaneEnd(uint32_t streamId);
    bool SetPanePosition(uint32_t time, uint32_t streamId);
    int GetSpeed();
    bool AreAllPanesStopped();

    bool ZoomIn(int pane);
    bool ZoomOut(int pane);
    bool ZoomReset(int pane);
    bool ZoomAt(int pane, int dx, int dy);
    int GetZoom(int pane);

    bool IsAudioPane(int pane);
    bool OpenAudio(int pane);
    void CloseAudio(int pane);

    bool ShowWatermarkText(bool on);
    bool SetPaneWatermarkText(uint32_t playHandle, const char *text);

    // A one-entry map with a copy of the pane's record; empty without one.
    pane_map CopyPaneEntry(int pane);
    // The pane's record fields as they stand; false without a record.
    bool GetPaneRecord(int pane, channel_play_record *out);

    // What the play window reads.
    CPlaybackOPCtrlBase *Strategy() { return m_strategy.get(); }
    CPaneGrid *Grid() { return m_grid; }
    bool IsActive() const { return m_active != 0; }
    bool Titles() const { return m_titles != 0; }
    int AudioPane() const { return m_audioPane; }
    bool WatermarkDisplay() const { return m_watermarkDisplay != 0; }
    int SplitCount() const { return m_splitCount; }

    // Kept for the play window across its pages: the pane count it saved,
    // and the pane shown alone (-1 none).
    int savedPaneCount = 0;
    int singlePane = -1;

    void OnNotify(CDecodeFrameData *frame, CSyncObservable<CDecodeFrameData *> *sender) override;
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;

private:
    // Events are raised with the pane lock released (collected under it).
    void Raise(uint32_t code, uint32_t id, uintptr_t param = 0) EXCLUDES(m_paneLock);
    void Raise(const MV_INTERACTION_DEF::event_list &events) EXCLUDES(m_paneLock);
    static void ClosedEvents(int pane, MV_INTERACTION_DEF::event_list &events);
    void UpdateZoomStatePicture(int pane) REQUIRES(m_paneLock);
    channel_play_record *Find(int pane) REQUIRES(m_paneLock);
    channel_play_record *FindByStream(uint32_t streamId) REQUIRES(m_paneLock);
    uint32_t HandleOf(int pane) REQUIRES(m_paneLock);
    void ShowMiddle(uint32_t streamId, pane_state state, const char *key);
    // Closes every pane and the group, raising nothing.
    void CloseQuietly() REQUIRES(m_paneLock);
    // Init gave a grid that was not released since.
    bool HasGrid() const { return m_grid != nullptr && m_strategy != nullptr; }

    CAppPlaybackStreamCtrl *m_hub;
    CAppPlayAndDisplayStreamCtrl *m_display;
    CPaneGrid *m_grid = nullptr;
    pane_map m_panes GUARDED_BY(m_paneLock);
    CCriticalSection m_paneLock;
    uint8_t m_synchronous = 1;
    uint8_t m_titles = 0;
    uint8_t m_active = 0;
    int m_audioPane = -1;
    int m_splitCount = 1;
    uint8_t m_held = 0;
    std::unique_ptr<CPlaybackOPCtrlBase> m_strategy;
    HWND m_panel = nullptr;
    uint8_t m_watermarkDisplay = 0;
};
