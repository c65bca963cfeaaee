// The colours of the static controls by control id, and the record-type
// colours they use.
#include "interface/controls/ctl_color.h"
#include "interface/controls/record_type.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace ctl_color_test {

namespace {

// The value is not a key of the brush table, and the cases also use it to mean "left alone", so a
// case can tell an untouched colour from one set to black.
constexpr COLORREF kUnset = 0x010203; // what the test leaves in the context

// The brushes the main frame makes, as distinct handle values.
const std::map<COLORREF, HBRUSH> kBrushes = {
    {0x323232, reinterpret_cast<HBRUSH>(1)}, {0x5A5A5A, reinterpret_cast<HBRUSH>(2)},
    {0x787878, reinterpret_cast<HBRUSH>(3)}, {0x0000FF, reinterpret_cast<HBRUSH>(4)},
    {0x00FFFF, reinterpret_cast<HBRUSH>(5)}, {0xFF0000, reinterpret_cast<HBRUSH>(6)},
    {0x00FF00, reinterpret_cast<HBRUSH>(7)}, {0xFFFF00, reinterpret_cast<HBRUSH>(8)},
    {0xC8C8C8, reinterpret_cast<HBRUSH>(9)},
};

} // namespace

// COLORREF keeps red in the low byte: 0x0000FF is red and 0xFF0000 blue. The handles are small
// numbers that are compared and never painted with.
TEST(UICtlColor, StaticsAreColouredByTheirControlId)
{
    SetCtlColorBrushes(kBrushes);
    wintest::TestWindow tw;
    HWND parent = wintest::Make(tw, WS_POPUP, 0, 0, 100, 100);
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        int id;
        COLORREF background, text;
        COLORREF brush; // kUnset: none (0)
    };
    // Many rows sit at the two sides of a range's end, such as 2060 and 2061, 7019 and 7020, or
    // 7039 and 7040. Id 10002 has a brush that differs from its text background, and 7006 sets a
    // black background but gets no brush, as the table has no black.
    const Case cases[] = {
        {10000, 0x787878, 0xC8C8C8, 0x787878}, {10001, 0x323232, 0xC8C8C8, 0x323232},
        {10002, 0x5A5A5A, 0xC8C8C8, 0x787878}, {10003, 0x5A5A5A, 0xC8C8C8, 0x5A5A5A},
        {10004, kUnset, kUnset, kUnset},       {10006, 0x0000FF, kUnset, 0x0000FF},
        {10007, 0xC8C8C8, kUnset, 0xC8C8C8},   {10008, kUnset, kUnset, kUnset},
        {9999, kUnset, kUnset, kUnset},        {2060, kUnset, kUnset, kUnset},
        {2061, 0x787878, 0x00FF00, 0x787878},  {2063, 0x787878, 0x0000FF, 0x787878},
        {2065, 0x787878, 0xFFFF00, 0x787878},  {2066, 0x787878, 0x000000, 0x787878},
        {2067, kUnset, kUnset, kUnset},        {7000, kUnset, kUnset, kUnset},
        {7001, 0x00FF00, kUnset, 0x00FF00},    {7002, 0xFF0000, kUnset, 0xFF0000},
        {7004, 0x00FFFF, kUnset, 0x00FFFF},    {7005, 0xFFFF00, kUnset, 0xFFFF00},
        {7006, 0x000000, kUnset, kUnset},      {7019, 0x000000, kUnset, kUnset},
        {7020, kUnset, kUnset, kUnset},        {7030, kUnset, kUnset, kUnset},
        {7031, 0x5A5A5A, 0xC8C8C8, 0x5A5A5A},  {7039, 0x5A5A5A, 0xC8C8C8, 0x5A5A5A},
        {7040, kUnset, kUnset, kUnset},
    };
    for (const Case &c : cases) {
        HWND control = CreateWindowExA(0, "static", "", WS_CHILD, 0, 0, 10, 10, parent,
                                       reinterpret_cast<HMENU>(intptr_t(c.id)), nullptr, nullptr);
        // The context is shared by every round, so both colours are put back first; otherwise a
        // case that sets nothing would show the colours of the one before.
        SetBkColor(dc, kUnset);
        SetTextColor(dc, kUnset);
        const HBRUSH brush = OnCtlColorStatic(dc, control);
        // The lookup throws when a row names a brush colour missing from the table, so a new
        // colour in the cases must be added there too.
        EXPECT_EQ(brush, c.brush == kUnset ? nullptr : kBrushes.at(c.brush)) << c.id;
        // SetBkColor returns the colour it replaces, which makes setting 0 a way to read what the
        // handler left.
        EXPECT_EQ(SetBkColor(dc, 0), c.background) << c.id;
        EXPECT_EQ(SetTextColor(dc, 0), c.text) << c.id;
        DestroyWindow(control);
    }
    // A colour the table lacks answers no brush.
    SetCtlColorBrushes({});
    // Id 10001 got a brush in the loop above, so the null answer here comes from the emptied table
    // and not from the id.
    HWND strip = CreateWindowExA(0, "static", "", WS_CHILD, 0, 0, 10, 10, parent,
                                 reinterpret_cast<HMENU>(intptr_t(10001)), nullptr, nullptr);
    EXPECT_EQ(OnCtlColorStatic(dc, strip), nullptr);
    DeleteDC(dc);
    DestroyWindow(parent);
}

// Of the buttons only the volume strip, which has no picture, asks for a
// colour: the strip's own.
TEST(UICtlColor, TheVolumeStripIsTheOnlyButtonColoured)
{
    SetCtlColorBrushes(kBrushes);
    wintest::TestWindow tw;
    HWND parent = wintest::Make(tw, WS_POPUP, 0, 0, 100, 100);
    HDC dc = CreateCompatibleDC(nullptr);
    // Id 10001 is coloured as a static but not as a button: the two handlers do not share their
    // ids.
    for (const auto &[id, brush] : {std::pair{1041, reinterpret_cast<HBRUSH>(1)}, std::pair{1040, HBRUSH(nullptr)},
                                    std::pair{10001, HBRUSH(nullptr)}, std::pair{5001, HBRUSH(nullptr)}}) {
        HWND button = CreateWindowExA(0, "Button", "", WS_CHILD | BS_OWNERDRAW, 0, 0, 10, 10, parent,
                                      reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
        SetBkColor(dc, kUnset);
        EXPECT_EQ(OnCtlColorButton(dc, button), brush) << id;
        EXPECT_EQ(SetBkColor(dc, 0), brush ? 0x323232u : kUnset) << id;
        DestroyWindow(button);
    }
    DeleteDC(dc);
    DestroyWindow(parent);
}

TEST(UIRecordType, FlagsAndColours)
{
    // The index is the record type. Types 0 and 6 lie at the ends and give no flag, as does -1
    // below. 0x5F00 is several bits at once: 8 to 12 and 14, but not 13.
    const uint32_t flags[] = {0, 0x1, 0x2, 0x8, 0x4, 0x5F00, 0};
    for (int type = 0; type <= 6; ++type)
        EXPECT_EQ(RecordTypeToFlag(type), flags[type]) << type;
    EXPECT_EQ(RecordTypeToFlag(-1), 0u);
    struct Case {
        uint32_t flags;
        COLORREF colour;
    };
    // Where several flags are set, one colour wins in the order 0x8, 0x4, 0x2, 0x1, then the bits
    // of 0x5F00. So 0xC takes the colour of 0x8, 0x5 that of 0x4, and 0x101 that of 0x1. 0x2000 is
    // outside the mask and gives 0.
    const Case cases[] = {
        {0x8, 0x0000FF},   {0x4, 0x00FFFF},   {0x2, 0xFF0000},    {0x1, 0x00FF00}, {0x100, 0xFFFF00},
        {0x4000, 0xFFFF00}, {0x2000, 0}, {0x800, 0xFFFF00}, {0xC, 0x0000FF},    {0x3, 0xFF0000}, {0x5, 0x00FFFF},
        {0x101, 0x00FF00},  {0, 0},           {0xFFFFFFFF, 0x0000FF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordTypeColour(c.flags), c.colour) << std::hex << c.flags;
}

} // namespace ctl_color_test
