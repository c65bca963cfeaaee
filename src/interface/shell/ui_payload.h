// What the application messages carry in wParam, who frees it, and the
// posting side. Every payload is made and freed here, so that one table by
// message number decides its fate: a payload the dispatcher does not hand
// to a handler is freed by it, and one whose message never arrives (its
// window gone) by the window layer's drop hook. Posting works from any
// thread; nothing here touches a window.
#pragma once

#include "common/event_notify.h"
#include "common/pdate.h"
#include "interface/shell/ui_message_id.h"
#include "platform/win/win32.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum class UIPayloadKind {
    Unknown, // no table names the number: nothing is read or freed
    None,    // wParam and lParam carry nothing
    // Heap values: read by the dispatcher, handed over by value, freed by it.
    Bool,
    Int,
    Unsigned,
    Date,
    ChannelIds,
    ChannelInfo,
    // Heap objects handed to the handler, which owns them from then on.
    EventCopy,
    FolderPath,
    // wParam and lParam as posted; nothing is freed.
    Raw,
};

// Who takes a number: a bound slot, a handler of the payload registry or
// of the no-payload registry (ui_dispatcher.h), or nobody.
enum class UIMessageTable { None, Slot, PayloadRegistry, PlainRegistry, NoReceiver };

UIPayloadKind UIPayloadKindOf(UINT message);
UIMessageTable UIMessageTableOf(UINT message);

// Channel node ids, in the order the poster chose.
typedef std::vector<unsigned> ChannelIdList;

// The play window's channel map and the bounds of its play position's day.
struct __ChannelInfo {
    ChannelIdList channels;
    uint32_t dayStart = 0; // UTC seconds: the time the receiver reads
    uint32_t dayEnd = 0;
    uint32_t endLimit = 0;
};

// A folder path as the folder chooser gives it, NUL-ended, zero-filled.
struct UIFolderPath {
    char path[260] = {};
};

// Payloads are counted from their making to their freeing, so a leak or a
// double free shows in the count.
long LiveUIPayloadCount();

namespace ui_payload_detail {
extern std::atomic<long> g_live;
}

template <class T, class... Args> T *NewUIPayload(Args &&...args)
{
    T *p = new T(std::forward<Args>(args)...);
    ui_payload_detail::g_live.fetch_add(1);
    return p;
}

template <class T> void DeleteUIPayload(T *p)
{
    if (!p)
        return;
    ui_payload_detail::g_live.fetch_sub(1);
    delete p;
}

struct UIPayloadDelete {
    template <class T> void operator()(T *p) const { DeleteUIPayload(p); }
};

class UIEventCopy;
typedef std::unique_ptr<UIEventCopy, UIPayloadDelete> UIEventCopyPtr;
typedef std::unique_ptr<UIFolderPath, UIPayloadDelete> UIFolderPathPtr;

// The UI thread's own copy of a stream event: the six fields and whatever
// they pointed to, since those pointers die with the notification. Copied
// along: the channel GUID of 2817, 2818 and 2831; the record list of 2817;
// the texts of 2831 and 2833 (up to the first NUL, at most their length
// field less the NUL it counts) and of 3077 (at most kMaxWatermarkText);
// the damage of 3079. A
// pointer field that was null stays absent. The event's pointer fields
// then point into the copy.
class UIEventCopy {
public:
    static constexpr size_t kMaxWatermarkText = 4096;

    UIEventCopy() = default;

    static UIEventCopyPtr Make(const MV_INTERACTION_DEF::event_notify_param &e);

    const MV_INTERACTION_DEF::event_notify_param &Event() const { return m_event; }
    // Null where the event had none.
    const GUID *Channel() const { return m_hasChannel ? &m_channel : nullptr; }
    const record_list *Records() const { return m_hasRecords ? &m_records : nullptr; }
    const char *Text() const { return m_hasText ? m_text.c_str() : nullptr; }
    const avp_damage_info *Damage() const { return m_hasDamage ? &m_damage : nullptr; }
    size_t TextLength() const { return m_text.size(); }

    // Lets a handler replace a field (an end of 0 read as "now" and such).
    MV_INTERACTION_DEF::event_notify_param &MutableEvent() { return m_event; }
    record_list *MutableRecords() { return m_hasRecords ? &m_records : nullptr; }
    // A record still being written (an end of 0) is read as ending at now.
    void EndOpenRecordsAt(uint32_t now);

private:
    void CopyText(uintptr_t text, size_t limit);

    MV_INTERACTION_DEF::event_notify_param m_event{};
    bool m_hasChannel = false;
    GUID m_channel{};
    bool m_hasRecords = false;
    record_list m_records;
    bool m_hasText = false;
    std::string m_text;
    bool m_hasDamage = false;
    avp_damage_info m_damage{};
};

// Frees what wParam holds for that message number when its kind is one the
// dispatcher owns or one handed over (a payload nobody will take). Any thread.
void FreeUIPayload(UINT message, WPARAM wParam);

// Posting. Each call checks that the value's kind is the number's kind
// (a mismatch is reported and nothing is posted), makes the payload and
// posts it. After the call the payload is no longer the poster's: a post
// that fails is freed by the drop hook. False when nothing was delivered
// to the queue.
bool PostUIMessage(HWND target, UINT message);
bool PostUIMessage(HWND target, UINT message, bool value);
bool PostUIMessage(HWND target, UINT message, int value);
bool PostUIMessage(HWND target, UINT message, unsigned value);
bool PostUIMessage(HWND target, UINT message, const PDate &value);
bool PostUIMessage(HWND target, UINT message, ChannelIdList value);
bool PostUIMessage(HWND target, UINT message, __ChannelInfo value);
bool PostUIMessage(HWND target, UINT message, UIEventCopyPtr value);
bool PostUIMessage(HWND target, UINT message, UIFolderPathPtr value);
// Raw parameters (1034, 1074-1076, 1125): passed as they stand.
bool PostUIRaw(HWND target, UINT message, WPARAM wParam, LPARAM lParam);

// The windows whose procedures dispatch application messages (the classes
// "KIVO", "Dialog" and "DialogUpper"): only their dropped posts are freed,
// since only they receive payloads. Handles are never reused, so a window
// stays named after it is gone. Any thread.
void MarkDispatchWindow(HWND hwnd);
bool IsDispatchWindow(HWND hwnd);

// Installs the window layer's drop hook that frees the payloads of posts
// that never arrive. Idempotent; posting installs it too.
void InstallUIPayloadDropHook();
