// The pane strategy of the playback controller: CPlaybackOPCtrlBase keeps
// the common part (pane records, the sound of one pane at a time, releasing
// panes), CPlaybackOPCtrl_Synch plays every pane in one play group of the
// display control and one channel-synchronisation group of the hub.
//
// Threads: every operation runs on the user-interface thread under the
// controller's pane lock; the display control's and the hub's locks are
// taken inside it.
#pragma once

#include "common/guid_text.h"
#include "kivo_types.h"
#include "streamctrl/players/decode_frame_data.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class CAppPlaybackStreamCtrl;
class CAppPlayAndDisplayStreamCtrl;
class CAudioDeviceManager;
class CPaneGrid;

enum pane_state : int32_t {
    PANE_STATE_NONE = 0,
    PANE_STATE_PLAYING = 1,
    PANE_STATE_NO_DATA = 2,
    PANE_STATE_END = 3,
};

constexpr uint32_t kPaneOpenEnd = 0xFFFFFFFF;
constexpr uint32_t kPaneSourceKind = 515;
constexpr int kSoundPicture = 256;

// One pane's record, owned by the controller's pane map.
struct channel_play_record {
    uint32_t playHandle = 0; // display-control handle of the pane's player
    uint32_t streamId = 0;   // hub stream of the pane
    GUID channel = GUID_NULL;
    uint32_t sideStreamId = 0; // closed with the pane
    uint32_t typeMask = 0;
    uint32_t start = 0;
    uint32_t end = kPaneOpenEnd;
    uint32_t sourceKind = kPaneSourceKind;
    uint32_t resolutionHint = 0;
    uint32_t position = 0; // seconds since 1970 the stream opens at
    uint8_t positionSet = 0;
    pane_state state = PANE_STATE_NONE;
    std::string watermark;
    std::list<std::string> records;
};

typedef std::map<int, std::unique_ptr<channel_play_record>> pane_map;

class CPlaybackOPCtrlBase {
public:
    CPlaybackOPCtrlBase(pane_map *panes, CPaneGrid *grid, CAppPlaybackStreamCtrl *hub,
                        CAppPlayAndDisplayStreamCtrl *display, CDecodedFrameObserver *frameObserver);
    virtual ~CPlaybackOPCtrlBase() = default;

    virtual bool PlayGroup();
    virtual bool PauseGroup();
    virtual bool AddRenderWnd(int pane, HWND wnd);
    virtual bool RemoveRenderWnd(int pane, HWND wnd);
    virtual bool ToggleReverse();
    virtual bool ReverseWithKeyFrameCheck();
    virtual bool Faster();
    virtual bool Slower();
    // Steps the group to a speed of the table (common/play_speed.h); false
    // for another value, or when a step is refused on the way.
    virtual bool SetSpeed(int target);
    virtual bool StepForward(int pane);
    virtual bool StepBackward(int pane);
    // 30 s on or back from baseTime; reverse: the panes opened there play
    // backwards, as the group did before.
    virtual bool JumpForward(uint8_t titles, uint32_t baseTime, bool reverse = false);
    virtual bool JumpBackward(uint8_t titles, uint32_t baseTime, bool reverse = false);
    // Every pane to the same absolute time.
    virtual bool SeekTo(uint32_t time, uint8_t titles);
    virtual void SetPaneTitle(uint8_t titles, int pane);
    virtual bool Jump(int32_t offset, uint32_t baseTime, uint8_t titles, bool reverse = false);
    virtual bool OpenAudio(int pane, bool show);
    virtual bool CloseAudio(int pane);
    virtual int GetAudioPane();
    virtual bool IsAudioPane(int pane);
    // -1: the selected pane.
    virtual bool AttachPane(int pane);
    virtual bool OpenPane(int pane, channel_play_record *record);
    // Answers the node id of the pane's channel, 0 for none.
    virtual int32_t ClosePane(int pane, bool last);
    virtual void AddChannelRecord(const GUID &channel, int pane, uint32_t start, uint32_t end, uint32_t typeMask,
                                  uint32_t sourceKind, uint32_t resolutionHint);
    virtual uint32_t GetPlayState(int pane);
    virtual int GetSpeed();
    virtual bool IsGroupReverse();
    // Releases the group player and the hub group when they are held.
    virtual void ReleaseGroup();

    uint32_t GroupHandle() const { return m_groupHandle; }
    uint32_t HubGroup() const { return m_hubGroup; }

protected:
    channel_play_record *Find(int pane);
    // -1 takes the grid's selected pane.
    int Resolve(int pane);
    // Closes the pane's stream and player; keeps the record.
    void ReleasePane(int pane, channel_play_record *record, bool withSide);
    // Steps the group back to speed s after a new member reset it to 1.
    void AdjustGroupSpeed(uint32_t newHandle, int speed);
    // A pane whose player cannot play leaves the group alone.
    void DropUnplayable(int pane, channel_play_record *record, uint32_t handle);

    pane_map *m_panes;
    CPaneGrid *m_grid;
    CAppPlaybackStreamCtrl *m_hub;
    CAppPlayAndDisplayStreamCtrl *m_display;
    CAudioDeviceManager *m_audio;
    CDecodedFrameObserver *m_frameObserver;
    int m_audioPane = -1;
    uint32_t m_groupHandle = 0; // the play group of the panes; 0 none
    uint32_t m_hubGroup = 0;    // the hub's synchronisation group; 0 none
};

class CPlaybackOPCtrl_Synch : public CPlaybackOPCtrlBase {
public:
    using CPlaybackOPCtrlBase::CPlaybackOPCtrlBase;

    // With last set and no pane left, the group goes as well.
    int32_t ClosePane(int pane, bool last) override;
};
