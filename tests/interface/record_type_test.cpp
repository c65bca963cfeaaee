// The rest of the record-type vocabulary: names, the colours and layers of
// drawn bars, and a record turned into a bar.
#include "common/helper.h"
#include "interface/controls/record_type.h"
#include "interface/time_bar_support.h"

#include <gtest/gtest.h>

namespace record_type_test {

namespace {

std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}

// Precedence is not bit order: 0x3 is named after manual (0x1) although schedule (0x2) is the
// higher bit, and 0xC after motion (0x4) rather than sensor (0x8).
TEST(UIRecordType, NamesTakeTheLastFlagPresent)
{
    // If every lookup gave the same text, the cases below could not tell one name from another.
    EXPECT_NE(Text("IDCS_MANUAL_VIDEO"), Text("IDCS_NO_SUCH_KEY")) << "the keys are in the table";
    const struct {
        uint32_t flags;
        const char *key; // null: empty
    } cases[] = {{0x1, "IDCS_MANUAL_VIDEO"},   {0x2, "IDCS_SCHEDULE_VIDEO"},       {0x8, "IDCS_SENSOR_VIDEO"},
                 {0x4, "IDCS_MOTION_DETECT"},  {0x100, "IDCS_INTELIGENCE_DETECTION"}, {0x3, "IDCS_MANUAL_VIDEO"},
                 {0xC, "IDCS_MOTION_DETECT"},  {0x102, "IDCS_INTELIGENCE_DETECTION"}, {0, nullptr},
                 {0x2000, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(RecordTypeName(c.flags), c.key ? Text(c.key) : "") << std::hex << c.flags;
}

// The sensor flag 0x8 outranks the others in the layer and the drawn colour, but SegmentColour
// ignores it. So 0xC gives motion's 0x00FFFF as segment colour, yet its bar is 0x0000FF on layer
// 2.
TEST(UIRecordType, ABarTakesTheColourAndLayerOfTheFlagThatColoursIt)
{
    // COLORREF holds its bytes as 0x00BBGGRR, so 0x0000FF is red and 0xFF0000 is blue.
    const struct {
        uint32_t flags;
        COLORREF segment; // without the sensor test
        COLORREF bar;     // as drawn
        int layer;
    } cases[] = {
        {0x1, 0x00FF00, 0x00FF00, 1}, {0x2, 0xFF0000, 0xFF0000, 5}, {0x3, 0xFF0000, 0xFF0000, 5},
        {0x4, 0x00FFFF, 0x00FFFF, 4}, {0x5, 0x00FFFF, 0x00FFFF, 4}, {0x6, 0x00FFFF, 0x00FFFF, 4},
        {0x7, 0x00FFFF, 0x00FFFF, 4}, {0x8, 0, 0x0000FF, 2},        {0xC, 0x00FFFF, 0x0000FF, 2},
        {0x100, 0xFFFF00, 0xFFFF00, 3}, {0x109, 0x00FF00, 0x0000FF, 2}, {0, 0, 0, 0},
        {0x2000, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SegmentColour(c.flags), c.segment) << std::hex << c.flags;
        EXPECT_EQ(SegmentLayer(c.flags), c.layer) << std::hex << c.flags;
        const record_bar bar = record_bar::Of(uitest::Record(100, 160, c.flags), nullptr, 21);
        EXPECT_EQ(bar.colour, c.bar) << std::hex << c.flags;
        EXPECT_EQ(bar.layer, c.layer) << std::hex << c.flags;
    }
    const record_bar bar = record_bar::Of(uitest::Record(100, 160, 0x2), nullptr, 21);
    EXPECT_EQ(bar.start, 100);
    EXPECT_EQ(bar.duration, 60);
    EXPECT_EQ(bar.height, 21);
    EXPECT_EQ(bar.top, 0);
    // A record that ends before it starts is kept but never drawn.
    const record_bar back = record_bar::Of(uitest::Record(160, 100, 0x2), nullptr, 21);
    // The duration is held at 0 instead of 100 - 160 = -60, and layer 0 is the one that flags
    // without a colour get too.
    EXPECT_EQ(back.duration, 0);
    EXPECT_EQ(back.layer, 0);
    // An empty record keeps its flag's layer, so layer 0 above comes from the reversed times, not
    // from the zero duration.
    EXPECT_EQ(record_bar::Of(uitest::Record(160, 160, 0x2), nullptr, 21).layer, 5);
}

} // namespace

} // namespace record_type_test
