// A date control and a time control side by side in a frame label, as the
// export, clip and time-selection dialogs show a moment. Its owner holds
// it; its end destroys its windows.
#pragma once

#include "common/pdate.h"
#include "interface/controls/text_label.h"

struct DateTimePickerPair {
    static constexpr int kFrameId = 10002;

    TextLabel frame{}; // parent of both controls
    HWND date = nullptr;
    HWND time = nullptr;
    PDate lastDate{0};   // 0: none read or set yet
    PTime lastTime{-1};  // -1: unset

    // The frame (242 x 30 at x 140, y) holding the date control
    // ("yyyy-MM-dd") and the time control ("HH:mm:ss"), 120 x 30 each.
    void Create(HWND parent, HINSTANCE instance, int y);
    // What the controls show now; kept as the last date and time.
    PDate GetDate();
    PTime GetTime();
    PDateTime GetDateTime();
    // Shows the moment in both controls (an unset time as 00:00:00); the
    // kept values stay.
    void SetDateTime(const PDateTime &when);
    // Show and keep.
    void SetDate(const PDate &day);
    void SetTime(const PTime &t);
    // The latest day the date control offers.
    void SetMaxDate(const PDate &day);
    DateTimePickerPair() = default;
    ~DateTimePickerPair() { Destroy(); }
    DateTimePickerPair(const DateTimePickerPair &) = delete;
    DateTimePickerPair &operator=(const DateTimePickerPair &) = delete;

    // Destroys the controls and the frame, once.
    void Destroy();
};
