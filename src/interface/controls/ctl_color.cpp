/*
 * Chooses colours by control id when Windows asks how to paint a static, button or edit control.
 * Each handler sets the device context's colours and then looks up the brush by colour in one
 * shared table, so SetCtlColorBrushes has to run first for a brush to be found.
 */
#include "interface/controls/ctl_color.h"

#include "interface/controls/record_type.h"

namespace {

constexpr COLORREF kStrip = 0x323232;
constexpr COLORREF kPanel = 0x5A5A5A;
constexpr COLORREF kDialog = 0x787878;
constexpr COLORREF kText = 0xC8C8C8;
// COLORREF keeps red in the low byte; the greys above have three equal bytes, so order does not
// matter there.
constexpr COLORREF kRed = 0x0000FF;
constexpr int kDarkEditId = 10005;


std::map<COLORREF, HBRUSH> &Brushes()
{
    // Never deleted, so the table is not torn down with other static objects at exit.
    static auto *brushes = new std::map<COLORREF, HBRUSH>;
    return *brushes;
}

// The colours a control id asks for; a text colour of kKeep leaves it.
struct Colours {
    bool known;
    COLORREF background;
    COLORREF text;
    COLORREF brush;
};
constexpr COLORREF kKeep = CLR_INVALID;

Colours ColoursOf(int id)
{
    const auto typeColour = [](int type) { return RecordTypeColour(RecordTypeToFlag(type)); };
    switch (id) {
    case 10000:
        return {true, kDialog, kText, kDialog};
    case 10001:
        return {true, kStrip, kText, kStrip};
    case 10002:
        return {true, kPanel, kText, kDialog};
    case 10003:
        return {true, kPanel, kText, kPanel};
    case 10006:
        return {true, kRed, kKeep, kRed};
    case kVolumeLevelId:
        // The volume's light fill over the strip colour of the strip.
        return {true, kText, kKeep, kText};
    }
    // The offset gives the record type, 1 to 6: id 2063 is written in the colour of type 3.
    if (id >= 2061 && id <= 2066)
        return {true, kDialog, typeColour(id - 2060), kDialog};
    // Here the type's colour fills the background: id 7005 is painted in the colour of type 5, and
    // its text colour is left alone.
    if (id >= 7001 && id <= 7019)
        return {true, typeColour(id - 7000), kKeep, typeColour(id - 7000)};
    if (id >= 7031 && id <= 7039)
        return {true, kPanel, kText, kPanel};
    return {false, 0, kKeep, 0};
}

} // namespace

void SetCtlColorBrushes(const std::map<COLORREF, HBRUSH> &brushes)
{
    Brushes() = brushes;
}

HBRUSH CtlColorBrush(COLORREF colour)
{
    auto it = Brushes().find(colour);
    return it == Brushes().end() ? nullptr : it->second;
}

HBRUSH OnCtlColorStatic(HDC dc, HWND control)
{
    const Colours c = ColoursOf(GetWindowLongA(control, GWL_ID));
    if (!c.known)
        return nullptr;
    SetBkColor(dc, c.background);
    if (c.text != kKeep)
        SetTextColor(dc, c.text);
    return CtlColorBrush(c.brush);
}

HBRUSH OnCtlColorButton(HDC dc, HWND control)
{
    if (GetWindowLongA(control, GWL_ID) != kVolumeStripId)
        return nullptr;
    SetBkColor(dc, kStrip);
    return CtlColorBrush(kStrip);
}

HBRUSH OnCtlColorEdit(HDC dc, HWND control)
{
    if (GetWindowLongA(control, GWL_ID) != kDarkEditId)
        return nullptr;
    SetBkColor(dc, kStrip);
    SetTextColor(dc, kText);
    return CtlColorBrush(kStrip);
}
