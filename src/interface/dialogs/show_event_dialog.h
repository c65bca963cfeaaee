// The event list: the recordings of the channels in play on one day, one
// row each, record types hidden by five check boxes, and a chosen record
// played: every pane seeks to its start and, when one pane is shown, the
// record's channel comes into it.
//
// Everything runs on the UI thread except OnNotify, which runs on the
// stream hub's thread inside its observer lock: it looks its search up
// among the pending searches, copies the answer and posts the copy to the
// dialog's window.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/dialog_frame.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/links/record_searches.h"
#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"

#include <cstdint>
#include <memory>
#include <vector>

class EventListLinks;

class ShowEventDialog : public ModelDialog, public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    static constexpr int kWidth = 898;
    static constexpr int kHeight = 768;
    static constexpr int kFirstTypeBox = 2061;
    static constexpr int kTypeBoxes = 5;
    static constexpr int kPlayId = 2013;
    static constexpr int kTitleCloseId = dialog_frame::kCloseId;
    // A record search asks for every record type.
    static constexpr uint32_t kAllTypes = 0xFFFFFFFF;

    // On the program's services.
    ShowEventDialog();
    // On the services a test gives (they outlive the dialog).
    explicit ShowEventDialog(EventListLinks &links);
    // Closes the searches still open, leaves the hub, clears the list's
    // double-click flag (its slots go with their tokens).
    ~ShowEventDialog() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // The records of the channels over [start, end] (UTC seconds).
    void Search(const std::vector<unsigned> &channels, uint32_t start, uint32_t end);
    // The records of the channels over the local day that starts at
    // dayStart, to its last second however long the day is (23, 24 or 25
    // hours where the clocks change).
    void SearchDay(const std::vector<unsigned> &channels, uint32_t dayStart);
    void OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void slot_searchResult(UIEventCopyPtr copy);
    void ApplyFilter();
    void PlaySelected(int row);

    // Whether a record of these type flags stays with the boxes as given
    // (box k for record type k + 1).
    static bool Shows(uint32_t flags, const bool checked[kTypeBoxes]);

    CustomListView *GetList() const { return m_list.get(); }
    HWND GetTypeBox(int k) const { return m_boxes[k]; }
    size_t PendingCount() { return m_searches.Count(); }
    const ChannelRecordMap &GetResults() const { return m_results; }

private:
    void Close();

    EventListLinks *m_links;
    HWND m_boxes[kTypeBoxes] = {};
    HFONT m_boxFonts[kTypeBoxes] = {};
    std::unique_ptr<ImageButton> m_play;
    std::unique_ptr<CustomListView> m_list;
    ChannelRecordMap m_results;
    RecordSearches m_searches;
    std::vector<unsigned> m_channels;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    std::vector<UIBinding> m_bindings;
};

// Opens the event list over the main window for the channels on the local
// day that begins at dayStart (UTC seconds) and runs it to its end.
bool OpenEventList(const std::vector<unsigned> &channels, uint32_t dayStart);
