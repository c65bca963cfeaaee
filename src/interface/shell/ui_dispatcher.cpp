/*
 * Keeps three tables of handlers keyed by message number and routes each message to the one table
 * its number belongs to. Binding stores the handler under a fresh serial and returns a token with
 * the same serial; the token may remove the entry only while the serials match. Dispatch looks the
 * handler up, unpacks the payload by its kind, and frees the payload unless the handler received
 * ownership. The checks made at binding time are what allow dispatch to unpack without checking
 * types again.
 */
#include "interface/shell/ui_dispatcher.h"

#include "common/share_manager.h"

#include <map>
#include <memory>

namespace {

template <class Handler> struct Entry {
    uint64_t serial;
    // Shared so that a handler that rebinds or unbinds its own number while
    // it runs does not destroy itself.
    std::shared_ptr<const Handler> handler;
};

template <class Handler> using Registry = std::map<UINT, Entry<Handler>>;

// UI thread only, so no lock. Never destroyed: owners may unbind while
// the process ends.
struct Tables {
    Registry<UISlot> slots;
    Registry<UIPayloadHandler> payload;
    Registry<UIPlainHandler> plain;
    // Starts at 1 because a token with serial 0 counts as empty. The three tables share the
    // counter, so a serial is not used twice.
    uint64_t nextSerial = 1;
};

Tables &Get()
{
    static Tables *tables = new Tables;
    return *tables;
}

// The alternative of UISlot that serves each kind.
size_t SlotIndexOf(UIPayloadKind kind)
{
    // The numbers are positions in the UISlot variant and must follow its order, as must the
    // std::get calls in CallSlot. Unknown gives npos, which matches no alternative, so such a
    // number cannot be bound.
    switch (kind) {
    case UIPayloadKind::None:
        return 0;
    case UIPayloadKind::Bool:
        return 1;
    case UIPayloadKind::Int:
        return 2;
    case UIPayloadKind::Unsigned:
        return 3;
    case UIPayloadKind::Date:
        return 4;
    case UIPayloadKind::ChannelIds:
        return 5;
    case UIPayloadKind::ChannelInfo:
        return 6;
    case UIPayloadKind::EventCopy:
        return 7;
    case UIPayloadKind::FolderPath:
        return 8;
    case UIPayloadKind::Raw:
        return 9;
    case UIPayloadKind::Unknown:
        break;
    }
    return std::variant_npos;
}

// 1076 shares the slot of 1075.
UINT SlotNumber(UINT message)
{
    return message == UIMSG_TREE_RCLICK_2 ? UINT(UIMSG_TREE_RCLICK) : message;
}

// With replace false, a number already present is refused with an empty token. With replace true,
// the new entry gets a new serial, which cuts off the older token: if serial 1 is replaced by
// serial 2, releasing token 1 finds 2 in the table and removes nothing.
template <class Handler> UIBinding Insert(Registry<Handler> &reg, UIBinding::Table table, UINT message,
                                          Handler handler, bool replace)
{
    auto it = reg.find(message);
    if (it != reg.end() && !replace)
        return UIBinding();
    const uint64_t serial = Get().nextSerial++;
    reg[message] = Entry<Handler>{serial, std::make_shared<const Handler>(std::move(handler))};
    return UIBinding(table, message, serial);
}

template <class Handler> bool Owns(const Registry<Handler> &reg, UINT message, uint64_t serial)
{
    auto it = reg.find(message);
    return it != reg.end() && it->second.serial == serial;
}

// Returns a shared copy, not a reference into the map, so the caller keeps the handler alive even
// if its entry is erased during the call.
template <class Handler> std::shared_ptr<const Handler> Find(const Registry<Handler> &reg, UINT message)
{
    auto it = reg.find(message);
    return it == reg.end() ? nullptr : it->second.handler;
}

void Refuse(const char *why)
{
    CShareManager::ReportAssert(__FILE_NAME__, why, __LINE__);
}

// An unchecked cast: the sender must have allocated exactly the type that the number's payload
// kind stands for.
template <class T> T *PayloadOf(WPARAM wParam)
{
    return reinterpret_cast<T *>(wParam);
}

// Calls the slot with what the payload kind gives it. True when the
// payload was handed over (the slot owns it now).
bool CallSlot(const UISlot &slot, UIPayloadKind kind, WPARAM wParam, LPARAM lParam)
{
    // These two kinds may carry a zero wParam; the others are read through it or handed over as a
    // pointer.
    const bool needsPayload = kind != UIPayloadKind::None && kind != UIPayloadKind::Raw;
    if (needsPayload && !wParam) {
        Refuse("an application message without its payload");
        return false;
    }
    switch (kind) {
    case UIPayloadKind::None:
        std::get<0>(slot)();
        return false;
    case UIPayloadKind::Bool:
        // The handler gets a copy of the value while the heap object stays with the dispatcher,
        // hence false. The kinds up to ChannelInfo work the same way.
        std::get<1>(slot)(*PayloadOf<bool>(wParam));
        return false;
    case UIPayloadKind::Int:
        std::get<2>(slot)(*PayloadOf<int>(wParam));
        return false;
    case UIPayloadKind::Unsigned:
        std::get<3>(slot)(*PayloadOf<unsigned>(wParam));
        return false;
    case UIPayloadKind::Date:
        std::get<4>(slot)(*PayloadOf<PDate>(wParam));
        return false;
    case UIPayloadKind::ChannelIds:
        std::get<5>(slot)(*PayloadOf<ChannelIdList>(wParam));
        return false;
    case UIPayloadKind::ChannelInfo:
        std::get<6>(slot)(*PayloadOf<__ChannelInfo>(wParam));
        return false;
    case UIPayloadKind::EventCopy:
        // The owning pointer exists before the handler runs, so the payload is freed even if the
        // handler ignores it. Returning true stops the dispatcher from freeing it a second time.
        std::get<7>(slot)(UIEventCopyPtr(PayloadOf<UIEventCopy>(wParam)));
        return true;
    case UIPayloadKind::FolderPath:
        std::get<8>(slot)(UIFolderPathPtr(PayloadOf<UIFolderPath>(wParam)));
        return true;
    case UIPayloadKind::Raw:
        std::get<9>(slot)(wParam, lParam);
        return false;
    case UIPayloadKind::Unknown:
        break;
    }
    return false;
}

} // namespace

// The old binding is released only after the new one was made. For a slot, assigning a new binding
// of the same number therefore keeps the new entry, since the old serial no longer matches. The
// registries refuse a number that is still held, so there the old token must be released before
// registering again. The source is emptied so that its destructor removes nothing.
UIBinding &UIBinding::operator=(UIBinding &&o) noexcept
{
    if (this != &o) {
        Release();
        m_table = o.m_table;
        m_message = o.m_message;
        m_serial = o.m_serial;
        o.m_table = Table::None;
        o.m_serial = 0;
    }
    return *this;
}

bool UIBinding::Holds() const
{
    Tables &t = Get();
    switch (m_table) {
    case Table::Slot:
        return Owns(t.slots, m_message, m_serial);
    case Table::Payload:
        return Owns(t.payload, m_message, m_serial);
    case Table::Plain:
        return Owns(t.plain, m_message, m_serial);
    case Table::None:
        break;
    }
    return false;
}

// May be called repeatedly: the token is emptied even when its entry was already replaced or
// cleared, and later calls do nothing.
void UIBinding::Release()
{
    if (Holds()) {
        Tables &t = Get();
        if (m_table == Table::Slot)
            t.slots.erase(m_message);
        else if (m_table == Table::Payload)
            t.payload.erase(m_message);
        else
            t.plain.erase(m_message);
    }
    m_table = Table::None;
    m_serial = 0;
}

UIBinding BindUISlot(UINT message, UISlot slot)
{
    if (UIMessageTableOf(message) != UIMessageTable::Slot || SlotNumber(message) != message) {
        Refuse("a slot for a number that has none");
        return UIBinding();
    }
    // Without this check a mismatched slot would be stored and std::get would throw when the
    // message arrives.
    if (slot.index() != SlotIndexOf(UIPayloadKindOf(message))) {
        Refuse("a slot that takes another payload than its number carries");
        return UIBinding();
    }
    return Insert(Get().slots, UIBinding::Table::Slot, message, std::move(slot), true);
}

UIBinding RegisterUIPayloadHandler(UINT message, UIPayloadHandler handler)
{
    if (UIMessageTableOf(message) != UIMessageTable::PayloadRegistry) {
        Refuse("a payload handler for a number of another table");
        return UIBinding();
    }
    return Insert(Get().payload, UIBinding::Table::Payload, message, std::move(handler), false);
}

UIBinding RegisterUIHandler(UINT message, UIPlainHandler handler)
{
    if (UIMessageTableOf(message) != UIMessageTable::PlainRegistry) {
        Refuse("a handler for a number of another table");
        return UIBinding();
    }
    return Insert(Get().plain, UIBinding::Table::Plain, message, std::move(handler), false);
}

void ClearUIHandlers()
{
    // Slot bindings are left in place.
    Get().payload.clear();
    Get().plain.clear();
}

void DispatchUIMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    Tables &t = Get();
    bool handedOver = false;
    switch (UIMessageTableOf(message)) {
    case UIMessageTable::PayloadRegistry:
        if (auto handler = Find(t.payload, message); handler && !wParam) {
            Refuse("an application message without its payload");
        } else if (handler) {
            (*handler)(UIEventCopyPtr(PayloadOf<UIEventCopy>(wParam)));
            handedOver = true;
        }
        break;
    case UIMessageTable::PlainRegistry:
        if (auto handler = Find(t.plain, message))
            (*handler)();
        break;
    case UIMessageTable::Slot:
        // The handler comes from the shared number but the payload kind from the message itself,
        // so 1076 must carry the same kind as 1075.
        if (auto slot = Find(t.slots, SlotNumber(message)))
            handedOver = CallSlot(*slot, UIPayloadKindOf(message), wParam, lParam);
        break;
    case UIMessageTable::NoReceiver:
    case UIMessageTable::None:
        break;
    }
    // Reached also when no handler was found or the call was refused, so a payload that was not
    // handed over is freed here, once.
    if (!handedOver)
        FreeUIPayload(message, wParam);
}
