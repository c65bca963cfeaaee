// Where the user interface records the windows that foundation services must
// know about: the main window (with a way to read its screen rectangle), the
// current modal dialogs and the two tool windows. Empty until the user
// interface fills it.
#pragma once

#include "platform/message_box.h"
#include "platform/sync.h"

#include <cstdint>
#include <functional>
#include <mutex>

// An opaque window identity; 0 is no window.
typedef uintptr_t UiWindowId;

class CUiRegistry {
public:
    // Answers the main window's rectangle in screen coordinates.
    typedef std::function<bool(plat::ScreenRect &out)> RectReader;

    enum Slot { kModelDialog, kModelDialogUpper, kVideoToolBar, kAudioVolumePopup, kSlotCount };

    static CUiRegistry &Instance();

    // id 0 forgets the main window.
    void SetMainWindow(UiWindowId id, RectReader rectOf);
    UiWindowId MainWindow() const;
    // False when there is no main window or its rectangle cannot be read.
    bool MainWindowRect(plat::ScreenRect &out) const;

    void SetWindow(Slot slot, UiWindowId id);
    UiWindowId Window(Slot slot) const;
    // True for the main window, the current dialogs and the tool windows:
    // the windows a message box must never move.
    bool IsLeftInPlace(UiWindowId id) const;

    void ClearForTest();

private:
    mutable plat::Mutex m_lock;
    UiWindowId m_main = 0;
    RectReader m_mainRect;
    UiWindowId m_windows[kSlotCount] = {};
};
