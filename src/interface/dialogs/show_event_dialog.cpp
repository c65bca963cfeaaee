/*
 * Searches the recordings of several channels, gathers the answers per channel and fills a list
 * that check boxes filter and a double click or the play button plays from. Search opens the
 * streams, OnNotify posts a copy of each answer, and slot_searchResult stores it in m_results
 * until no search is pending. ApplyFilter then builds the visible rows from m_results, which it
 * leaves unchanged. PlaySelected only posts messages to the main window, which does the actual
 * channel change and seek.
 */
#include "interface/dialogs/show_event_dialog.h"

#include "common/guid_text.h"
#include "common/helper.h"
#include "common/pdate.h"
#include "common/share_manager.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/local_day.h"
#include "interface/links/event_list_links.h"
#include "interface/controls/image_button.h"
#include "interface/controls/record_type.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"
#include "streamctrl/hub/event_notify_code.h"

#include <string>

namespace {

constexpr const char *kShowEventDialogSource = "InterFace\\ShowEventDialog";
constexpr ReportId kNoNodeLine{253};
constexpr COLORREF kShowEventButtonBackground = 0x323232;

// The boxes by record type 1 to 5, and the flags each hides when cleared.
struct EventTypeBox {
    const char *key;
    uint32_t flags;
    bool exact; // the record's flags equal these; else any bit of them
};
constexpr EventTypeBox kBoxes[ShowEventDialog::kTypeBoxes] = {
    {"IDCS_MANUAL_VIDEO", kRecordManual, true},
    {"IDCS_SCHEDULE_VIDEO", kRecordSchedule, true},
    {"IDCS_SENSOR_VIDEO", kRecordSensor, true},
    {"IDCS_MOTION_DETECT", kRecordMotion, true},
    {"IDCS_INTELIGENCE_DETECTION", kRecordIntelligence, false},
};

} // namespace

ShowEventDialog::ShowEventDialog() : ShowEventDialog(ProgramEventListLinks())
{
}

ShowEventDialog::ShowEventDialog(EventListLinks &links)
    : ModelDialog(kWidth, kHeight), m_links(&links), m_searches(links)
{
    // The slots are bound before the dialog joins the observers, so a result posted right after
    // joining already has a receiver.
    m_bindings.push_back(BindUISlot(UIMSG_LIST_DBLCLK, this, &ShowEventDialog::PlaySelected));
    m_bindings.push_back(BindUISlot(UIMSG_EVENT_SEARCH_RESULT, this, &ShowEventDialog::slot_searchResult));
    m_links->AddObserver(this);
}

ShowEventDialog::~ShowEventDialog()
{
    // No answer arrives once it has left the hub (one in flight is waited
    // for); one already posted finds no slot and is freed.
    DetachAll();
    m_bindings.clear();
    m_searches.CloseAll();
    // The main window outlives the dialog: its list's double clicks no
    // longer play anything.
    CustomListView::SetDoubleClickFlag(false);
    m_list.reset();
    ClearButtons();
    m_play.reset();
    for (int k = 0; k < kTypeBoxes; ++k) {
        if (m_boxes[k] && IsWindow(m_boxes[k]))
            DestroyWindow(m_boxes[k]);
        if (m_boxFonts[k])
            DeleteObject(m_boxFonts[k]);
    }
}

void ShowEventDialog::InitControls()
{
    InitFrame();
    for (int k = 0; k < kTypeBoxes; ++k) {
        // For a child window the menu argument carries the control id. Box k gets kFirstTypeBox +
        // k, the range OnCommand tests to recognise a box click.
        m_boxes[k] = CreateWindowExA(0, "button", "", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 40 + 100 * k, 60, 80, 20,
                                     m_hwnd, reinterpret_cast<HMENU>(intptr_t(kFirstTypeBox + k)), m_instance,
                                     nullptr);
        m_boxFonts[k] = CreateFontA(18, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Microsoft YaHei");
        SendMessageA(m_boxes[k], WM_SETFONT, reinterpret_cast<WPARAM>(m_boxFonts[k]), TRUE);
        SetWindowTextA(m_boxes[k], Text(kBoxes[k].key).c_str());
        // Setting the check by message sends no click command, so no filtering starts before the
        // list exists.
        SendMessageA(m_boxes[k], BM_SETCHECK, BST_CHECKED, 0);
    }
    m_play = std::make_unique<ImageButton>();
    m_play->Create(m_hwnd, m_instance, kPlayId, m_width - 100, 50, 80, 35, 22, 0);
    m_play->LoadPicture("./image/bg.png", kShowEventButtonBackground);
    m_play->SetCaption(Text("IDCS_PLAY"));
    AddButton(m_play.get());
    m_list = std::make_unique<CustomListView>(m_hwnd, m_instance, 20, 90, m_width - 40, m_height - 150);
    // No size column here.
    SendMessageA(m_list->GetHwnd(), LVM_SETCOLUMNWIDTH, 4, 0);
    if (HWND sizeLabel = m_list->GetHeader(4).hwnd)
        ShowWindow(sizeLabel, SW_HIDE);
}

void ShowEventDialog::Close()
{
    if (m_hwnd && IsWindow(m_hwnd))
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

void ShowEventDialog::OnCommand(HWND, int id, int)
{
    if (id == kTitleCloseId) {
        Close();
    } else if (id == kPlayId) {
        // A negative row means nothing is selected, and the play button then does nothing.
        if (CustomListView::SelectedRow() >= 0)
            PlaySelected(CustomListView::SelectedRow());
    } else if (id >= kFirstTypeBox && id < kFirstTypeBox + kTypeBoxes) {
        // An automatic check box has already toggled when its command arrives, so ApplyFilter
        // reads the new state.
        ApplyFilter();
    }
}

// --- Searching ---------------------------------------------------------------------------

void ShowEventDialog::Search(const std::vector<unsigned> &channels, uint32_t start, uint32_t end)
{
    m_channels = channels;
    m_start = start;
    m_end = end;
    // All types are requested at once and sorted out locally, so changing a box needs no new
    // search.
    m_searches.Open(channels, start, end, kAllTypes, kShowEventDialogSource, kNoNodeLine);
}

void ShowEventDialog::SearchDay(const std::vector<unsigned> &channels, uint32_t dayStart)
{
    const LocalDay day(LocalDate(dayStart));
    Search(channels, dayStart, uint32_t(day.Last()));
}

void ShowEventDialog::OnNotify(MV_INTERACTION_DEF::event_notify_param event,
                               CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    // The hub also reports events of other streams; only ids opened by this dialog go further.
    if (!m_searches.Has(event.dwId))
        return;
    UIEventCopyPtr copy = UIEventCopy::Make(event);
    // The copy is finished before it is moved into the message, since this thread gives it up at
    // that point.
    copy->EndOpenRecordsAt(m_links->Now());
    PostUIMessage(m_hwnd, UIMSG_EVENT_SEARCH_RESULT, std::move(copy));
}

void ShowEventDialog::slot_searchResult(UIEventCopyPtr copy)
{
    if (!copy)
        return;
    const MV_INTERACTION_DEF::event_notify_param &e = copy->Event();
    if (e.dwCode == NOTIFY_RECORD_LIST) {
        // Forget succeeds once per search, so a repeated or late answer for the same id is ignored
        // and its stream is not closed twice.
        if (!m_searches.Forget(e.dwId))
            return;
        if (!copy->Channel()) {
            // A list that names no channel cannot be placed.
            CShareManager::ReportAssert(__FILE_NAME__, "a record list without its channel", __LINE__);
        } else {
            const uint32_t channel = m_links->ChannelIdByGuid(*copy->Channel());
            const record_list *records = copy->Records();
            // The first non-empty list of a channel is kept; a later one for the same channel does
            // not replace it.
            if (records && !records->empty() && !m_results.count(channel))
                m_results[channel] = *records;
        }
        // The stream is closed even if the list could not be placed, since its search is already
        // forgotten and nothing else here would close it.
        m_links->CloseStream(e.dwId);
    } else if (e.dwCode == NOTIFY_RECORD_LIST_EMPTY) {
        if (m_searches.Forget(e.dwId))
            m_links->CloseStream(e.dwId);
    } else {
        return;
    }
    // The list is filled when the last answer is in. With three searches and two answered, one is
    // still pending and the rows stay as they are, unless a box click refreshes them earlier.
    if (PendingCount() == 0 && m_list)
        ApplyFilter();
}

// --- Filtering and playing ------------------------------------------------------------------

bool ShowEventDialog::Shows(uint32_t flags, const bool checked[kTypeBoxes])
{
    // A record is hidden as soon as one box it matches is cleared. One that matches no box, such
    // as a combination no exact entry equals, stays visible whatever is checked.
    for (int k = 0; k < kTypeBoxes; ++k) {
        const EventTypeBox &box = kBoxes[k];
        const bool matches = box.exact ? flags == box.flags : (flags & box.flags) != 0;
        if (matches && !checked[k])
            return false;
    }
    return true;
}

void ShowEventDialog::ApplyFilter()
{
    if (!m_list)
        return;
    bool checked[kTypeBoxes];
    for (int k = 0; k < kTypeBoxes; ++k)
        checked[k] = SendMessageA(m_boxes[k], BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Filtering works on a copy, so checking a box again brings its records back from m_results.
    ChannelRecordMap shown = m_results;
    for (auto &[channel, records] : shown)
        records.remove_if([&](const record_list_item &r) { return !Shows(r.type, checked); });
    m_list->DeleteAll();
    m_list->SetRecords(shown);
}

void ShowEventDialog::PlaySelected(int row)
{
    if (!m_list)
        return;
    event_row_record record{};
    if (!m_list->GetSelectedRecord(&record))
        return;
    const std::vector<unsigned> playing = m_links->PlayingChannels();
    // Two layouts count as showing one pane: a view enlarged to the single pane, and a split with
    // just one pane.
    const bool single = m_links->SelectedPane() == m_links->SinglePane() && m_links->IsSinglePaneView();
    const bool oneSplit = m_links->SplitCount() == 1;
    // The channels are compared by GUID, and no change is posted if the record's channel is
    // already the first one playing.
    if ((single || oneSplit) && !playing.empty() &&
        m_links->ChannelGuidById(record.channelId) != m_links->ChannelGuidById(playing.front())) {
        // The record's channel goes first. In a one-pane split the channel playing so far follows
        // it; in the enlarged view the record's channel is sent alone.
        ChannelIdList channels{record.channelId};
        if (!single)
            channels.push_back(playing.front());
        PostUIMessage(GetMainWindow(), UIMSG_PLAY_EVENT_CHANNELS, std::move(channels));
    }
    char span[CustomListView::kTextCapacity] = {};
    // The start time is taken from the row's own text, where a blank splits date from time and a
    // tilde ends the start. With the blank at 10 and the tilde at 19, the date is characters 0 to
    // 9 and the time the 8 characters from 11.
    m_list->GetItemText(row, 2, span);
    const std::string text = span;
    const size_t blank = text.find(' ');
    const size_t tilde = text.find('~');
    // A missing separator, or a tilde before the blank, would give wrong substring lengths, so no
    // seek is posted.
    if (blank == std::string::npos || tilde == std::string::npos || tilde < blank)
        return;
    const PDateTime start(PDate::FromString(text.substr(0, blank)),
                          PTime::FromString(text.substr(blank + 1, tilde - blank - 1)));
    const unsigned t = unsigned(start.ToUtcSeconds());
    ErrLog() << "event seek " << t;
    PostUIMessage(GetMainWindow(), UIMSG_SEEK_TIME, t);
    // The close is posted, not sent, so the dialog is not closed while this method is still
    // running.
    if (m_hwnd)
        PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

bool OpenEventList(const std::vector<unsigned> &channels, uint32_t dayStart)
{
    return OpenDialog<ShowEventDialog>([&](ShowEventDialog &dialog) {
        // The flag is static and so shared by all list views; the dialog's destructor clears it
        // again.
        CustomListView::SetDoubleClickFlag(true);
        dialog.SearchDay(channels, dayStart);
    });
}
