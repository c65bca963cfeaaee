// Sixteen decoders open at once, as in a sixteen-pane player, each fed its
// own stream a chunk at a time in turn: every decoder hands out exactly the
// pictures a decoder alone gives for its stream. Decoders share nothing but
// code and constant tables, and each makes its parameter-set slots and
// clears its picture memory as its own stream first needs them.
#include "hevc_harness.h"
#include "stream_decode.h"
#include "stream_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace many_decoders_test {

using namespace hevctest;

namespace {

// Rows of different tools, structures and parameter-set habits.
const char *const kRows[] = {
    "a1_default",  "a2_ctu16_min8_tu4_d1", "a3_scaling_file", "a4_lossless",        "b2_slices3",
    "b2_sao_only", "c1_recorder",          "c2_ref4",         "c2_weightp",         "c2_slices3",
    "d1_b3_ref3_pyramid", "d2_open_gop_keyint4", "d2_opt_qp_pps", "d2_temporal_layers", "e_join_sizes",
    "e_crop",
};

struct Pane {
    std::vector<uint8_t> data;
    size_t offset = 0;
    bool flushed = false;
    HEVCD_HANDLE handle = nullptr;
    Decoded got;
};

// One turn of a pane: a chunk of its stream, or a flush call once it is
// all taken; false once the decoder is empty.
bool Turn(Pane &p, size_t chunk)
{
    HEVCD_INARGS in{};
    HEVCD_OUTARGS out{};
    if (p.offset < p.data.size()) {
        in.pStream = p.data.data() + p.offset;
        in.iStreamLen = int32_t(std::min(chunk, p.data.size() - p.offset));
    } else {
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
    }
    const HEVCD_ERROR rc = HEVCD_Decode(p.handle, &in, &out);
    if (rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE)
        p.got.frames.push_back(PackFrame(out));
    else if (rc != HEVCD_OK && rc != HEVCD_NEED_MORE_DATA)
        p.got.errors.push_back(rc);
    if (in.eDecodeMode == HEVCD_DECODE_FLUSH)
        return !(rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_FLUSHED) && rc == HEVCD_OK;
    p.offset += out.uiBytesConsumed;
    return true;
}

} // namespace

TEST(ManyDecoders, SixteenOpenAtOnceEachGiveWhatOneAloneGives)
{
    Harness h;
    std::vector<Pane> panes(std::size(kRows));
    for (size_t i = 0; i < panes.size(); ++i) {
        panes[i].data = ReadBytes(StreamTableFile(kRows[i], ".hevc"));
        ASSERT_FALSE(panes[i].data.empty()) << kRows[i];
        HEVCD_INIT_PARAM param = h.Param(416, 240, HEVCD_MAX_REF_NUM);
        param.eOutputOrder = HEVCD_DISPLAY_ORDER;
        ASSERT_EQ(HEVCD_Create(&panes[i].handle, &param), HEVCD_OK);
    }
    // Turns in order, chunks of a size no row's units line up with; each
    // stream's flush ends when its decoder is empty. Bounded: every turn
    // takes input or ends a flush call, and a flush hands out at most what
    // the stream holds.
    bool busy = true;
    for (int turn = 0; busy && turn < 100000; ++turn) {
        busy = false;
        for (Pane &p : panes)
            if (!p.flushed) {
                p.flushed = !Turn(p, 997);
                busy = true;
            }
    }
    EXPECT_FALSE(busy) << "decoders did not empty";
    for (size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(kRows[i]);
        EXPECT_EQ(HEVCD_Delete(panes[i].handle), HEVCD_OK);
        const Decoded alone = Decode(panes[i].data, HEVCD_DISPLAY_ORDER, [](size_t) { return size_t(1 << 20); });
        EXPECT_EQ(panes[i].got.errors, alone.errors);
        ASSERT_EQ(panes[i].got.frames.size(), alone.frames.size());
        ASSERT_FALSE(alone.frames.empty());
        for (size_t k = 0; k < alone.frames.size(); ++k) {
            EXPECT_EQ(panes[i].got.frames[k].width, alone.frames[k].width) << "picture " << k;
            EXPECT_TRUE(panes[i].got.frames[k].yuv == alone.frames[k].yuv) << "picture " << k;
        }
    }
}

} // namespace many_decoders_test
