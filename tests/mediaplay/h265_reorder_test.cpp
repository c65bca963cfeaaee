// The H.265 adapter's reading of the reorder depth from sequence parameter
// sets: x265's sets against ffmpeg's own trace of them, and written sets
// with the fields that move the depth's position.
#include "mediaplay/video/h265_reorder.h"
#include "hevcdec/bit_writer.h"
#include "support/test_support.h"
#include "video_clip_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace h265_reorder_test {

using namespace videotest;

namespace {

// ffmpeg's trace of the clip's headers: the last value of the per-layer
// field (sps_max_num_reorder_pics, ...) of the highest sub-layer, or -1.
int TracedLayerField(const std::string &clip, const std::string &field)
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -i " + clip + " -c copy -bsf:v trace_headers -f null - 2>&1";
    const std::string text = kivotest::RunCommand(command);
    // Lines read "... sps_max_num_reorder_pics[L]   <bits> = D". Parsed by
    // hand: std::regex trips GCC's uninitialised-use warning under ASan.
    const std::string key = field + "[";
    int layer = -1, depth = -1;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t eol = text.find('\n', at);
        const std::string row = text.substr(at + key.size(), eol == std::string::npos ? std::string::npos : eol - at - key.size());
        const size_t eq = row.find(" = ");
        if (eq == std::string::npos)
            continue;
        const int l = std::atoi(row.c_str());
        if (l >= layer) {
            layer = l;
            depth = std::atoi(row.c_str() + eq + 3);
        }
    }
    return depth;
}

struct SpsFields {
    int subLayersMinus1;
    bool orderingPerLayer;
    unsigned profilePresent, levelPresent; // bit i: sub-layer i
    int chromaFormat;
    bool window;
    int reorder[7]; // per sub-layer
};

// A sequence parameter set NAL unit (header included, escaped, no start code).
Bytes WriteSps(const SpsFields &f)
{
    hevctest::BitWriter w;
    w.U(16, 0x4201); // type 33, layer 0, temporal id plus 1 = 1
    w.U(4, 0);
    w.U(3, uint64_t(f.subLayersMinus1));
    w.U(1, 1);
    hevctest::WriteMainPtl(w);
    for (int i = 0; i < f.subLayersMinus1; ++i) {
        w.U(1, (f.profilePresent >> i) & 1);
        w.U(1, (f.levelPresent >> i) & 1);
    }
    if (f.subLayersMinus1 > 0)
        w.U(2 * (8 - f.subLayersMinus1), 0);
    for (int i = 0; i < f.subLayersMinus1; ++i) {
        if ((f.profilePresent >> i) & 1) {
            w.U(44, 0x0FFFFFFFFFF); // ones, so that a misplaced read shows
            w.U(44, 0x0FFFFFFFFFF);
        }
        if ((f.levelPresent >> i) & 1)
            w.U(8, 0xFF);
    }
    w.Ue(0); // set id
    w.Ue(uint64_t(f.chromaFormat));
    if (f.chromaFormat == 3)
        w.U(1, 0);
    w.Ue(320);
    w.Ue(240);
    w.U(1, f.window);
    if (f.window) {
        for (int v : {0, 4, 0, 8})
            w.Ue(uint64_t(v));
    }
    w.Ue(0);
    w.Ue(0);
    w.Ue(4);
    w.U(1, f.orderingPerLayer);
    for (int i = f.orderingPerLayer ? 0 : f.subLayersMinus1; i <= f.subLayersMinus1; ++i) {
        w.Ue(uint64_t(f.reorder[i]) + 1 + uint64_t(i)); // buffering minus 1: its own per sub-layer
        w.Ue(uint64_t(f.reorder[i]));
        w.Ue(0);
    }
    w.U(32, 0); // the rest of a real set: zeros to escape
    w.Trailing();
    Bytes escaped;
    int zeros = 0;
    for (uint8_t b : w.Bytes()) {
        if (zeros == 2 && b <= 3) {
            escaped.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        escaped.push_back(b);
    }
    return escaped;
}

Bytes Framed(const Bytes &nal)
{
    Bytes stream = {0, 0, 0, 1};
    stream.insert(stream.end(), nal.begin(), nal.end());
    return stream;
}

} // namespace

// Recorders' streams (no B pictures) and streams with B pictures, one
// with two temporal sub-layers: the depth and the pictures kept that ffmpeg
// reads from the same set.
TEST(H265ReorderDepth, EqualsFfmpegsReadingOfX265Sets)
{
    const char *const params[] = {"bframes=0:ref=1", "bframes=1:b-adapt=0:b-pyramid=0:ref=1", "bframes=3:ref=3",
                                  "bframes=1:b-adapt=0:ref=1:temporal-layers=1", "bframes=0:ref=6",
                                  "bframes=4:ref=4"};
    for (const char *p : params) {
        kivotest::TempDir dir;
        const std::string clip = dir.File("clip.hevc");
        ASSERT_TRUE(MakeClip(clip, 320, 240, 2,
                             std::string("-c:v libx265 -preset ultrafast -x265-params ") + p +
                                 ":log-level=error -pix_fmt yuv420p -f hevc"))
            << p;
        const int traced = TracedLayerField(clip, "sps_max_num_reorder_pics");
        const int bufferingMinus1 = TracedLayerField(clip, "sps_max_dec_pic_buffering_minus1");
        ASSERT_GE(traced, 0) << p;
        ASSERT_GE(bufferingMinus1, 0) << p;
        const Bytes stream = ReadFile(clip);
        uint32_t depth = 99;
        ASSERT_TRUE(videodec::H265ReorderDepth(stream.data(), stream.size(), &depth)) << p;
        EXPECT_EQ(depth, uint32_t(traced)) << p;
        videodec::h265_sequence_needs needs{};
        ASSERT_TRUE(videodec::H265SequenceNeeds(stream.data(), stream.size(), &needs)) << p;
        EXPECT_EQ(needs.reorderDepth, uint32_t(traced)) << p;
        EXPECT_EQ(needs.bufferedPictures, uint32_t(bufferingMinus1) + 1) << p;
        // The first frame's packet alone carries the set.
        const std::vector<Bytes> packets = SplitPackets(stream, Codec::HEVC);
        ASSERT_FALSE(packets.empty());
        depth = 99;
        EXPECT_TRUE(videodec::H265ReorderDepth(packets[0].data(), packets[0].size(), &depth)) << p;
        EXPECT_EQ(depth, uint32_t(traced)) << p;
        if (packets.size() > 1) { // a later frame has no set
            EXPECT_FALSE(videodec::H265ReorderDepth(packets[1].data(), packets[1].size(), &depth)) << p;
        }
    }
}

// The depth is that of the highest sub-layer, found behind sub-layer
// profile and level entries, the 4:4:4 flag and the conformance window.
TEST(H265ReorderDepth, WrittenSetsGiveTheHighestSubLayersDepth)
{
    const SpsFields sets[] = {
        {0, true, 0, 0, 1, false, {0}},
        {0, false, 0, 0, 1, false, {3}},
        {0, true, 0, 0, 3, true, {5}},
        {1, true, 1, 0, 1, false, {0, 2}},
        {1, false, 0, 1, 1, true, {7, 1}},
        {2, true, 3, 1, 3, false, {1, 1, 4}},
        {6, true, 0x3F, 0x2A, 1, true, {0, 0, 1, 1, 2, 2, 6}},
        {6, false, 0x15, 0x3F, 1, false, {0, 0, 0, 0, 0, 0, 2}},
    };
    for (size_t i = 0; i < std::size(sets); ++i) {
        const SpsFields &f = sets[i];
        uint32_t depth = 99;
        const Bytes stream = Framed(WriteSps(f));
        ASSERT_TRUE(videodec::H265ReorderDepth(stream.data(), stream.size(), &depth)) << "set " << i;
        EXPECT_EQ(depth, uint32_t(f.reorder[f.subLayersMinus1])) << "set " << i;
        videodec::h265_sequence_needs needs{};
        ASSERT_TRUE(videodec::H265SequenceNeeds(stream.data(), stream.size(), &needs)) << "set " << i;
        EXPECT_EQ(needs.bufferedPictures, uint32_t(f.reorder[f.subLayersMinus1] + 2 + f.subLayersMinus1)) << "set " << i;
    }
}

// Damaged or foreign input is refused and leaves the depth alone: a set cut
// anywhere before its last ordering field, eight sub-layers, other units.
TEST(H265ReorderDepth, RefusesWhatIsNoReadableSet)
{
    const SpsFields f = {1, true, 1, 1, 1, true, {1, 2}};
    const Bytes nal = WriteSps(f);
    const size_t full = nal.size();
    uint32_t depth = 7;
    bool cutRefused = true;
    // The 32 zero bits and the trailing byte behind the fields: 4 bytes
    // escaped at least once, then the trailing byte.
    for (size_t cut = 2; cut + 6 < full; ++cut) {
        const Bytes stream = Framed(Bytes(nal.begin(), nal.begin() + long(cut)));
        cutRefused = cutRefused && !videodec::H265ReorderDepth(stream.data(), stream.size(), &depth);
    }
    EXPECT_TRUE(cutRefused);
    EXPECT_EQ(depth, 7u);

    Bytes eight = nal;
    eight[2] = uint8_t((eight[2] & 0xF1) | (7 << 1)); // sub-layers minus 1 = 7
    Bytes otherType = nal;
    otherType[0] = 34 << 1; // a picture parameter set
    for (const Bytes &unit : {eight, otherType, Bytes{}, Bytes{0x42}}) {
        const Bytes stream = Framed(unit);
        EXPECT_FALSE(videodec::H265ReorderDepth(stream.data(), stream.size(), &depth));
    }
    EXPECT_FALSE(videodec::H265ReorderDepth(nal.data(), nal.size(), &depth)) << "no start code";
    EXPECT_FALSE(videodec::H265ReorderDepth(nullptr, 0, &depth));
    EXPECT_EQ(depth, 7u);

    // Two sets in one frame: the last one counts; three-byte start codes too.
    SpsFields second = f;
    second.reorder[1] = 4;
    Bytes both = Framed(nal);
    const Bytes next = WriteSps(second);
    both.insert(both.end(), {0, 0, 1});
    both.insert(both.end(), next.begin(), next.end());
    ASSERT_TRUE(videodec::H265ReorderDepth(both.data(), both.size(), &depth));
    EXPECT_EQ(depth, 4u);
}

} // namespace h265_reorder_test
