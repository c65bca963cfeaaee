// The dispatcher of application messages on the UI thread: the bound slots
// (one owner per number, the last bound wins), the payload registry and the
// no-payload registry (the first registration of a number wins). Every
// binding and registration answers a token; releasing it, as the owner's
// destructor does, removes the entry unless a newer one took the number
// meanwhile. A message whose number finds no handler is dropped and its
// payload freed (ui_payload.h). Everything here belongs to the UI thread.
#pragma once

#include "interface/shell/ui_payload.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

// A handler bound to a number of the slot table, by the kind of payload the
// number carries (ui_payload.cpp): none, the value read from the heap copy
// (freed after the call), the owning pointer of an event copy or a folder
// path, or the raw parameters.
typedef std::variant<std::function<void()>, std::function<void(bool)>, std::function<void(int)>,
                     std::function<void(unsigned)>, std::function<void(PDate)>,
                     std::function<void(ChannelIdList)>, std::function<void(__ChannelInfo)>,
                     std::function<void(UIEventCopyPtr)>, std::function<void(UIFolderPathPtr)>,
                     std::function<void(WPARAM, LPARAM)>>
    UISlot;

typedef std::function<void(UIEventCopyPtr)> UIPayloadHandler;
typedef std::function<void()> UIPlainHandler;

// An owner's hold on a binding. Empty when the binding was refused.
// Move-only; destroying it releases the binding.
class UIBinding {
public:
    UIBinding() = default;
    ~UIBinding() { Release(); }
    UIBinding(UIBinding &&o) noexcept { *this = std::move(o); }
    UIBinding &operator=(UIBinding &&o) noexcept;
    UIBinding(const UIBinding &) = delete;
    UIBinding &operator=(const UIBinding &) = delete;

    enum class Table { None, Slot, Payload, Plain };

    // Removes the entry when it is still this binding's.
    void Release();
    // The entry is still this binding's.
    bool Holds() const;
    bool Empty() const { return m_serial == 0; }

    // Made by the binding calls below.
    UIBinding(Table table, UINT message, uint64_t serial) : m_table(table), m_message(message), m_serial(serial) {}

private:
    Table m_table = Table::None;
    UINT m_message = 0;
    uint64_t m_serial = 0;
};

// Binds a number of the slot table (1076 is served by the slot of 1075 and
// is not bound itself). A number outside the table, or a slot of another
// payload kind, is reported and refused.
UIBinding BindUISlot(UINT message, UISlot slot);

// The same for an owner's member function: BindUISlot(UIMSG_STOP_PLAY,
// this, &MainFrame::slot_stopPlay). A virtual member is called virtually.
template <class Owner, class Base, class... Args>
UIBinding BindUISlot(UINT message, Owner *owner, void (Base::*member)(Args...))
{
    Base *object = owner;
    return BindUISlot(message, UISlot(std::function<void(Args...)>(
                                   [object, member](Args... args) { (object->*member)(std::forward<Args>(args)...); })));
}

// The payload registry (the play window's event copies) and the no-payload
// registry (the control bar's buttons). Only numbers of their own tables
// are taken; a number already present keeps its first handler and the
// token is empty.
UIBinding RegisterUIPayloadHandler(UINT message, UIPayloadHandler handler);
UIBinding RegisterUIHandler(UINT message, UIPlainHandler handler);
// Empties both registries (their tokens then release nothing).
void ClearUIHandlers();

// Called by the procedures of "KIVO", "Dialog" and "DialogUpper" for every
// message from WM_USER up: hands the message to its handler and frees
// whatever payload the handler did not take.
void DispatchUIMessage(UINT message, WPARAM wParam, LPARAM lParam);
