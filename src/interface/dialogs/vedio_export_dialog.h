// The export dialog: a day and time window, record types and up to sixteen
// channels to search; the records found, offered two ways: by event, a
// list whose chosen rows are exported a task each, and by time, a time
// line on which the user marks the range exported for every channel with
// records. The play list's and the play window's export commands open it
// through RunExportDialog.
//
// Views: 1 searching (the find button), 2 by event, 3 by time. Any change of
// the channel boxes, the type boxes or the pickers forgets the results and
// goes back to view 1; the pickers are watched every 300 ms.
//
// Everything runs on the UI thread except OnNotify, which runs on the
// stream hub's thread inside its observer lock: it looks its search up
// among the pending searches, copies the answer and posts the copy to the
// dialog's own window.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "common/pdate.h"
#include "interface/controls/check_box.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/links/record_searches.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

class EventListLinks;
class ImageButton;
class TimeView;
struct DateTimePickerPair;

class VedioExportDialog : public ModelDialog, public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 1024, kHeight = 768;
    static constexpr int kExportId = 2002, kCloseId = 2003, kTitleCloseId = 2004;
    static constexpr int kByTimeTab = 2005, kByEventTab = 2006, kFindId = 2013;
    // Manual, schedule, sensor, motion, intelligence, select all.
    static constexpr int kManualBox = 2061, kScheduleBox = 2062, kSensorBox = 2063, kMotionBox = 2064,
                         kIntelligenceBox = 2065, kSelectAllBox = 2066;
    static constexpr int kTypeBoxes = 6;
    static constexpr int kChannelBoxes = 16;
    static constexpr UINT kWatchMs = 300;

    enum View { kSearchView = 1, kByEventView = 2, kByTimeView = 3 };

    // Over the main window, on the program's services.
    VedioExportDialog();
    // On the services a test gives (they outlive the dialog).
    explicit VedioExportDialog(EventListLinks &links);
    // Timer, flags, list and time line, searches, the hub, the boxes and
    // pairs, in that order; its slot goes first.
    ~VedioExportDialog() override;

    // The controls, view 1, the hub's observer, the open flag, the watch.
    void InitControls() override;
    // Boxes k (0..15) for the channels among ids, in the device tree's order.
    void SetChannels(const std::list<unsigned> &ids);
    // The pickers from the day's 00:00:00 to 23:59:59; not past the day
    // unless unlimited.
    void SetDefaultRange(bool unlimited, const PDate &day);

    void OnCommand(HWND control, int id, int code) override;
    void OnContextMenu(HWND window, int x, int y) override;
    void ReshowTimeLine() override;
    void OnTimeLineClick(HWND window, int x, int y) override;
    void OnTimeLineCommand(WPARAM wParam) override;
    // By event when the list shows, else by time.
    void Export() override;

    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void slot_searchResult(UIEventCopyPtr copy);

    // The watch of the pickers (the timer calls it every 300 ms): a change
    // forgets the results once kWatchMs of ticks have passed since the last
    // look.
    void OnTimer();
    // Where the tick count comes from (tests step it by hand).
    void SetTickSource(std::function<uint32_t()> ticks);

    void Search();
    void SetView(int view);
    void SyncSelectAll(bool selectAllClicked);
    uint32_t GetTypeMask();
    void CloseSearches();
    void ExportByTime();
    void ExportByEvent();

    int GetView() const { return m_view; }
    bool IsSearching() const { return m_searching; }
    size_t PendingCount() { return m_searches.Count(); }
    const ChannelRecordMap &GetResults() const { return m_results; }
    const std::map<unsigned, unsigned> &GetChannelMap() const { return m_channelMap; }
    HWND GetTypeBox(int id) const;
    HWND GetChannelBox(int k) const { return m_channelBoxes[k].hwnd; }
    DateTimePickerPair *GetPair(bool end) const { return end ? m_endPair.get() : m_startPair.get(); }
    CustomListView *GetList() const { return m_list.get(); }
    TimeView *GetTimeLine() const { return m_timeLine.get(); }
    ImageButton *GetButton(int id) const;
    UINT_PTR GetTimerId() const { return m_timer; }

private:
    void Close();
    uint32_t ReadPair(bool end);
    // Fills the list and the time line from the results; searching ends.
    void ShowResults();
    bool IsChecked(HWND box) const;

    EventListLinks *m_links;
    HWND m_window = nullptr; // its own, where its answers go
    UINT_PTR m_timer = 0;
    std::unique_ptr<ImageButton> m_export;
    std::unique_ptr<ImageButton> m_close;
    std::array<TextLabel, 7> m_labels{};
    std::unique_ptr<DateTimePickerPair> m_startPair;
    std::unique_ptr<DateTimePickerPair> m_endPair;
    std::array<HWND, kTypeBoxes> m_typeBoxes{};
    std::array<CheckBox, kChannelBoxes> m_channelBoxes{};
    std::vector<HFONT> m_fonts;
    std::unique_ptr<ImageButton> m_find;
    std::unique_ptr<ImageButton> m_byEventTab;
    std::unique_ptr<CustomListView> m_list;
    std::unique_ptr<ImageButton> m_byTimeTab;
    std::unique_ptr<TimeView> m_timeLine;
    std::map<unsigned, unsigned> m_channelMap; // box -> channel node id
    bool m_searching = false;
    RecordSearches m_searches;
    ChannelRecordMap m_results;
    int m_view = kSearchView;
    uint32_t m_lastStart = 0;
    uint32_t m_lastEnd = 0;
    std::function<uint32_t()> m_ticks;
    uint32_t m_lastWatch = 0;
    std::vector<UIBinding> m_bindings;
};

// Opens the export dialog over the main window for the channels and the
// day and runs it to its end. Nothing is made for no channels: false.
bool RunExportDialog(const std::list<unsigned> &channels, const PDate &day, bool unlimited);
