// A picture that lost a slice: the filters still finish the slices it has.
#include "annexb.h"
#include "slice_trace.h"
#include "stream_decode.h"
#include "stream_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lost_slice_test {

using namespace hevctest;

namespace {

// A lost slice: the second picture of b2_slices3 without its middle slice
// (CTB row 1, whose offsets are never parsed) is still shown, as ffmpeg shows
// it, with its other slices as the row has them away from the hole; the
// pictures around it are the row's own.
TEST(LostSlice, PictureThatLostASliceKeepsItsOtherSlices)
{
    const std::string row = "b2_slices3";
    Bytes stream;
    int pictures = 0, slice = 0;
    for (const SeenNal &u : SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")))) {
        if (IsFirstSlice(u))
            ++pictures, slice = 0;
        if (IsSlice(u) && slice++ == 1 && pictures == 2)
            continue;
        AppendNal(stream, u, true);
    }
    ASSERT_EQ(pictures, 3);
    const std::vector<uint8_t> want = FfmpegPictures(StreamTableFile(row, ".hevc"));
    const size_t w = 416, luma = w * 240, size = luma * 3 / 2;
    ASSERT_EQ(want.size(), 3 * size);
    // Rows the hole (64..127) and the filters across its edges can reach.
    auto near = [&](size_t at) {
        const size_t y = at < luma ? at / w : ((at - luma) % (luma / 4)) / (w / 2) * 2;
        return y >= 60 && y < 132;
    };
    for (int32_t order : {HEVCD_DISPLAY_ORDER, HEVCD_DECODE_ORDER}) {
        SCOPED_TRACE(order);
        const Decoded d = Decode(stream, order, [](size_t) { return size_t(1500); });
        EXPECT_TRUE(d.errors.empty());
        ASSERT_EQ(d.frames.size(), 3u);
        for (size_t i : {0, 2})
            EXPECT_TRUE(std::equal(d.frames[i].yuv.begin(), d.frames[i].yuv.end(), want.begin() + ptrdiff_t(i * size)));
        size_t differ = 0;
        for (size_t at = 0; at < size; ++at)
            if (!near(at))
                differ += d.frames[1].yuv[at] != want[size + at];
        EXPECT_EQ(differ, 0u);
    }
}

} // namespace

} // namespace lost_slice_test
