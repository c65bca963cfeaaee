/*
 * Sends values to the UI thread as counted heap payloads whose pointers travel in wParam, and
 * frees them again by message number. kKinds is the one lookup behind both halves: posting
 * compares the value's kind with the number's row, and FreeUIPayload picks the type to delete from
 * that same row. A window has to be marked with MarkDispatchWindow before a payload post to it is
 * accepted, because the drop hook frees lost payloads only for marked windows. UIEventCopy::Make
 * prepares stream events for this trip by copying what they point to.
 */
#include "interface/shell/ui_payload.h"

#include "common/share_manager.h"
#include "platform/sync.h"
#include "platform/win/layer.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace ui_payload_detail {
// Atomic because a payload may be made on one thread and freed on another.
std::atomic<long> g_live{0};
}

namespace {

// The kind decides the type wParam is cast to when it is freed, so a wrong kind in a row would
// delete an object through the wrong type.
struct KindRow {
    UINT message;
    UIPayloadKind kind;
    UIMessageTable table;
};

// Every number the program posts, with its payload. The numbers bound to
// slots, the two registries' numbers and those posted without a receiver
// never share a number.
constexpr KindRow kKinds[] = {
    {UIMSG_RELAYOUT, UIPayloadKind::None, UIMessageTable::Slot},
    {UIMSG_STOP_PLAY, UIPayloadKind::Bool, UIMessageTable::Slot},
    {UIMSG_PLAYLIST_CHANGED, UIPayloadKind::None, UIMessageTable::NoReceiver},
    {UIMSG_PLAY_CHANNELS, UIPayloadKind::ChannelIds, UIMessageTable::Slot},
    {UIMSG_SELECT_DATE, UIPayloadKind::Date, UIMessageTable::Slot},
    {UIMSG_SELECTED_CHANNEL, UIPayloadKind::Unsigned, UIMessageTable::NoReceiver},
    {UIMSG_PLAY_POSITION, UIPayloadKind::Unsigned, UIMessageTable::Slot},
    {UIMSG_CLIP_RANGE, UIPayloadKind::Raw, UIMessageTable::NoReceiver},
    {UIMSG_PLAY_TIME_TICK, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_TASK_DONE, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_TASK_FAILED, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_PANE_CLOSED, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_PANE_TIME, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_FILE_END, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAYLIST_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_WATERMARK_TEXT, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_SEARCH_EVENT, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PLAY_STREAM_DAMAGE, UIPayloadKind::EventCopy, UIMessageTable::PayloadRegistry},
    {UIMSG_PREV_FRAME, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_NEXT_FRAME, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_PLAY_PAUSE, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_REVERSE_PLAY, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_STOP, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_BACK_30S, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_FORWARD_30S, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_SHOW_VOLUME, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_EXPORT, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_CLIP, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_EVENT_LIST, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_FULL_SCREEN, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_SET_SPLIT, UIPayloadKind::Int, UIMessageTable::Slot},
    {UIMSG_SET_SPEED, UIPayloadKind::Int, UIMessageTable::Slot},
    {UIMSG_REFRESH_PAUSED, UIPayloadKind::Int, UIMessageTable::Slot},
    {UIMSG_TREE_DBLCLK, UIPayloadKind::Raw, UIMessageTable::Slot},
    {UIMSG_TREE_RCLICK, UIPayloadKind::Raw, UIMessageTable::Slot},
    {UIMSG_TREE_RCLICK_2, UIPayloadKind::Raw, UIMessageTable::Slot},
    {UIMSG_LIST_DBLCLK, UIPayloadKind::Int, UIMessageTable::Slot},
    {UIMSG_SEEK_TIME, UIPayloadKind::Unsigned, UIMessageTable::Slot},
    {UIMSG_PLAY_EVENT_CHANNELS, UIPayloadKind::ChannelIds, UIMessageTable::Slot},
    {UIMSG_CHANNEL_INFO, UIPayloadKind::ChannelInfo, UIMessageTable::Slot},
    {UIMSG_MAINFRAME_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_EXPORT_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_SNAP_FRAME_READY, UIPayloadKind::None, UIMessageTable::Slot},
    {UIMSG_CLIP_SEARCH_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_CLIP_BACKUP_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_SEEK_PANES, UIPayloadKind::Unsigned, UIMessageTable::Slot},
    {UIMSG_BYTIME_SEARCH_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_BYTIME_BACKUP_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_EVENT_SEARCH_RESULT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
    {UIMSG_OPEN_FOLDER, UIPayloadKind::FolderPath, UIMessageTable::Slot},
    {UIMSG_OPEN_DISK, UIPayloadKind::Raw, UIMessageTable::Slot},
    {UIMSG_SET_VOLUME, UIPayloadKind::Int, UIMessageTable::Slot},
    {UIMSG_SET_AUDIO, UIPayloadKind::Bool, UIMessageTable::Slot},
    {UIMSG_WATER_MARK, UIPayloadKind::None, UIMessageTable::PlainRegistry},
    {UIMSG_BYEVENT_BACKUP_EVENT, UIPayloadKind::EventCopy, UIMessageTable::Slot},
};

// Guards the set behind DispatchWindows(), which posting threads and the drop hook read while
// windows are still being marked.
plat::Mutex g_windowLock;

// Never destroyed: drops may come while the process ends.
std::unordered_set<uintptr_t> &DispatchWindows()
{
    // The reference carries no protection of its own: callers hold g_windowLock for as long as
    // they use the set.
    static auto *windows = new std::unordered_set<uintptr_t>;
    return *windows;
}

// A payload goes only where it is dispatched, and only under its own number.
bool Postable(HWND target, UINT message, UIPayloadKind kind)
{
    // A number without a row yields Unknown, a kind that no post passes, so it is refused as well.
    if (UIPayloadKindOf(message) == kind && IsDispatchWindow(target))
        return true;
    CShareManager::ReportAssert(__FILE_NAME__, "a payload of another kind or for a window that cannot take it",
                                __LINE__);
    return false;
}

// Takes ownership of the payload whatever the result, so the caller must not touch it afterwards,
// even on false. T has to be the type FreeUIPayload casts to for this kind; the compiler cannot
// check that, since the pointer travels as a WPARAM.
template <class T> bool Post(HWND target, UINT message, UIPayloadKind kind, T *payload)
{
    if (!Postable(target, message, kind)) {
        // The message was never posted, so the drop hook will not see this payload and it has to
        // be freed here.
        DeleteUIPayload(payload);
        return false;
    }
    // Comes before the post: a message dropped with no hook in place would leave its payload
    // allocated.
    InstallUIPayloadDropHook();
    // A failed post is freed by the drop hook.
    return PostMessageA(target, message, reinterpret_cast<WPARAM>(payload), 0) != FALSE;
}

// A linear search in which the first match wins, so a second row for the same number would have no
// effect. Null when the number has no row.
const KindRow *Row(UINT message)
{
    for (const KindRow &row : kKinds) {
        if (row.message == message)
            return &row;
    }
    return nullptr;
}

} // namespace

UIPayloadKind UIPayloadKindOf(UINT message)
{
    const KindRow *row = Row(message);
    return row ? row->kind : UIPayloadKind::Unknown;
}

// None means the number has no row at all, while NoReceiver is a listed number that nobody takes,
// such as 1027.
UIMessageTable UIMessageTableOf(UINT message)
{
    const KindRow *row = Row(message);
    return row ? row->table : UIMessageTable::None;
}

long LiveUIPayloadCount()
{
    return ui_payload_detail::g_live.load();
}

// Stops at the first NUL or after limit bytes, so the source needs no NUL within the limit. A null
// address leaves Text() null, but a limit of 0 with a real address gives an empty text that is
// present. For the list texts a dwExtra of 9 gives a limit of 8, and 0 stays 0 instead of wrapping
// to a huge limit.
void UIEventCopy::CopyText(uintptr_t text, size_t limit)
{
    if (!text)
        return;
    const char *p = reinterpret_cast<const char *>(text);
    m_text.assign(p, strnlen(p, limit));
    m_hasText = true;
}

// Must run while the notification's pointers are still valid. The first half reads through the
// addresses in e and fills the members that dwCode calls for; the second half redirects the copied
// event's fields to those members. The object then holds addresses of its own members, so copying
// it by value would leave the new event pointing into the old object.
UIEventCopyPtr UIEventCopy::Make(const MV_INTERACTION_DEF::event_notify_param &e)
{
    // Owned from the start, so an exception while a list or text is copied still frees the object
    // and lowers the count.
    UIEventCopyPtr copy(NewUIPayload<UIEventCopy>());
    // A shallow copy: its pointer fields still name the notification's memory until the second
    // half replaces them.
    copy->m_event = e;
    const bool channel = e.dwCode == NOTIFY_RECORD_LIST || e.dwCode == NOTIFY_RECORD_LIST_EMPTY ||
                         e.dwCode == NOTIFY_DATE_LIST;
    if (channel && e.dwParam) {
        // Copied as bytes, so the source address need not be aligned for a GUID.
        std::memcpy(&copy->m_channel, reinterpret_cast<const void *>(e.dwParam), sizeof(GUID));
        copy->m_hasChannel = true;
    }
    if (e.dwCode == NOTIFY_RECORD_LIST && e.dwValue) {
        // The flag keeps an empty list apart from an absent one: Records() is null only when no
        // list came.
        copy->m_records = *reinterpret_cast<const record_list *>(e.dwValue);
        copy->m_hasRecords = true;
    }
    // Their length counts the NUL.
    if (e.dwCode == NOTIFY_DATE_LIST || e.dwCode == NOTIFY_CHANNEL_LIST)
        copy->CopyText(e.dwValue, e.dwExtra ? e.dwExtra - 1 : 0);
    // Here the text is in dwParam and its length in dwValue, with no NUL to subtract. A length of
    // 5000 is cut to 4096.
    if (e.dwCode == NOTIFY_WATERMARK)
        copy->CopyText(e.dwParam, std::min<uintptr_t>(e.dwValue, kMaxWatermarkText));
    if (e.dwCode == NOTIFY_STREAM_DAMAGE && e.dwValue) {
        std::memcpy(&copy->m_damage, reinterpret_cast<const void *>(e.dwValue), sizeof(avp_damage_info));
        // Its texts end inside their fields, whatever the engine wrote.
        copy->m_damage.where[sizeof(copy->m_damage.where) - 1] = 0;
        copy->m_damage.what[sizeof(copy->m_damage.what) - 1] = 0;
        copy->m_hasDamage = true;
    }

    // The pointer fields name the copy's own data from here on.
    MV_INTERACTION_DEF::event_notify_param &ev = copy->m_event;
    if (channel)
        ev.dwParam = reinterpret_cast<uintptr_t>(copy->Channel());
    if (e.dwCode == NOTIFY_RECORD_LIST)
        ev.dwValue = reinterpret_cast<uintptr_t>(copy->Records());
    if (e.dwCode == NOTIFY_DATE_LIST || e.dwCode == NOTIFY_CHANNEL_LIST)
        ev.dwValue = reinterpret_cast<uintptr_t>(copy->Text());
    // The length is that of the copy, which may be shorter than the one sent: a dwValue of 100
    // with a NUL at offset 12 becomes 12, and a null text gives 0.
    if (e.dwCode == NOTIFY_WATERMARK) {
        ev.dwParam = reinterpret_cast<uintptr_t>(copy->Text());
        ev.dwValue = copy->TextLength();
    }
    if (e.dwCode == NOTIFY_STREAM_DAMAGE) {
        ev.dwParam = 0; // the channel GUID is not copied: the pane names the channel
        ev.dwValue = reinterpret_cast<uintptr_t>(copy->Damage());
    }
    // Only the owning pointer moves out; the object stays in place, so the addresses stored in its
    // event remain valid.
    return copy;
}

// Edits the copied list in place. The event's dwValue names that same list, so readers of either
// see the new ends.
void UIEventCopy::EndOpenRecordsAt(uint32_t now)
{
    if (!m_hasRecords)
        return;
    for (record_list_item &r : m_records)
        if (r.end == 0)
            r.end = now;
}

// Each cast must match the type its PostUIMessage overload allocates, so the two change together.
// A wParam of 0 is ignored by DeleteUIPayload; a second call for the same payload would delete it
// twice.
void FreeUIPayload(UINT message, WPARAM wParam)
{
    void *p = reinterpret_cast<void *>(wParam);
    switch (UIPayloadKindOf(message)) {
    case UIPayloadKind::Bool:
        DeleteUIPayload(static_cast<bool *>(p));
        break;
    case UIPayloadKind::Int:
        DeleteUIPayload(static_cast<int *>(p));
        break;
    case UIPayloadKind::Unsigned:
        DeleteUIPayload(static_cast<unsigned *>(p));
        break;
    case UIPayloadKind::Date:
        DeleteUIPayload(static_cast<PDate *>(p));
        break;
    case UIPayloadKind::ChannelIds:
        DeleteUIPayload(static_cast<ChannelIdList *>(p));
        break;
    case UIPayloadKind::ChannelInfo:
        DeleteUIPayload(static_cast<__ChannelInfo *>(p));
        break;
    case UIPayloadKind::EventCopy:
        DeleteUIPayload(static_cast<UIEventCopy *>(p));
        break;
    case UIPayloadKind::FolderPath:
        DeleteUIPayload(static_cast<UIFolderPath *>(p));
        break;
    // Nothing here is known to be an owned payload: Raw may be a plain number, and Unknown gives
    // no type to delete by.
    case UIPayloadKind::Unknown:
    case UIPayloadKind::None:
    case UIPayloadKind::Raw:
        break;
    }
}

// Allocates nothing and so needs no drop hook, yet the target must still be a marked window.
bool PostUIMessage(HWND target, UINT message)
{
    return Postable(target, message, UIPayloadKind::None) && PostMessageA(target, message, 0, 0) != FALSE;
}

bool PostUIMessage(HWND target, UINT message, bool value)
{
    return Post(target, message, UIPayloadKind::Bool, NewUIPayload<bool>(value));
}

bool PostUIMessage(HWND target, UINT message, int value)
{
    return Post(target, message, UIPayloadKind::Int, NewUIPayload<int>(value));
}

// The argument's own type selects the overload and with it the kind: UIMSG_SEEK_TIME is listed as
// Unsigned, so posting it with 5 is refused at run time while 5u is accepted.
bool PostUIMessage(HWND target, UINT message, unsigned value)
{
    return Post(target, message, UIPayloadKind::Unsigned, NewUIPayload<unsigned>(value));
}

bool PostUIMessage(HWND target, UINT message, const PDate &value)
{
    return Post(target, message, UIPayloadKind::Date, NewUIPayload<PDate>(value));
}

bool PostUIMessage(HWND target, UINT message, ChannelIdList value)
{
    return Post(target, message, UIPayloadKind::ChannelIds, NewUIPayload<ChannelIdList>(std::move(value)));
}

bool PostUIMessage(HWND target, UINT message, __ChannelInfo value)
{
    return Post(target, message, UIPayloadKind::ChannelInfo, NewUIPayload<__ChannelInfo>(std::move(value)));
}

// Released before Post checks anything, so the event is gone for the caller even on false. An
// empty pointer is posted as a wParam of 0.
bool PostUIMessage(HWND target, UINT message, UIEventCopyPtr value)
{
    return Post(target, message, UIPayloadKind::EventCopy, value.release());
}

bool PostUIMessage(HWND target, UINT message, UIFolderPathPtr value)
{
    return Post(target, message, UIPayloadKind::FolderPath, value.release());
}

// Checks only the number's kind. The window need not be marked, because a dropped raw message has
// nothing to free.
bool PostUIRaw(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (UIPayloadKindOf(message) != UIPayloadKind::Raw) {
        CShareManager::ReportAssert(__FILE_NAME__, "raw parameters for a number that carries a payload", __LINE__);
        return false;
    }
    return PostMessageA(target, message, wParam, lParam) != FALSE;
}

// Marking a window twice changes nothing. Until it is marked, payload posts to it are refused.
void MarkDispatchWindow(HWND hwnd)
{
    plat::MutexLock guard(g_windowLock);
    DispatchWindows().insert(reinterpret_cast<uintptr_t>(hwnd));
}

bool IsDispatchWindow(HWND hwnd)
{
    if (!hwnd)
        return false;
    plat::MutexLock guard(g_windowLock);
    return DispatchWindows().count(reinterpret_cast<uintptr_t>(hwnd)) != 0;
}

// call_once makes concurrent callers wait until the hook is set, so each may post as soon as this
// returns.
void InstallUIPayloadDropHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The window is checked first because numbers from WM_USER up are private to a window
        // class: elsewhere the same number may carry a wParam that is no payload.
        plat::win::SetPostedMessageDropHook([](const MSG &msg) {
            if (IsDispatchWindow(msg.hwnd))
                FreeUIPayload(msg.message, msg.wParam);
        });
    });
}
