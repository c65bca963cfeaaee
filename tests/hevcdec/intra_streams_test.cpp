// Intra streams without loop filters decode bit-exactly: every picture of
// the A rows of the stream table equals the encoder's reconstruction and
// ffmpeg's decoding, in both output orders and whatever the input chunks.
// The other rows decode without error.
#include "annexb.h"
#include "hevc_harness.h"
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace hevctest;

namespace {

// One handed-out picture, planes packed without padding.
struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> yuv;
};

void Append(std::vector<Frame> &frames, const HEVCD_OUTARGS &out)
{
    Frame f;
    f.width = out.uiDecWidth;
    f.height = out.uiDecHeight;
    auto plane = [&](const uint8_t *p, uint32_t w, uint32_t h, uint32_t stride) {
        for (uint32_t y = 0; y < h; ++y)
            f.yuv.insert(f.yuv.end(), p + size_t(y) * stride, p + size_t(y) * stride + w);
    };
    plane(out.pY, f.width, f.height, out.uiYStride);
    plane(out.pU, f.width / 2, f.height / 2, out.uiUVStride);
    plane(out.pV, f.width / 2, f.height / 2, out.uiUVStride);
    frames.push_back(std::move(f));
}

struct Decoded {
    std::vector<Frame> frames;
    std::vector<HEVCD_ERROR> errors;
};

// Feeds the stream in chunks of chunk(offset) bytes and flushes.
Decoded Decode(const std::vector<uint8_t> &data, int32_t order, const std::function<size_t(size_t)> &chunk)
{
    Decoded d;
    Harness h;
    HEVCD_INIT_PARAM param = h.Param(416, 240, HEVCD_MAX_REF_NUM);
    param.eOutputOrder = order;
    HEVCD_HANDLE handle = nullptr;
    if (HEVCD_Create(&handle, &param) != HEVCD_OK) {
        ADD_FAILURE() << "create failed";
        return d;
    }
    size_t offset = 0;
    while (offset < data.size()) {
        HEVCD_INARGS in{};
        in.pStream = data.data() + offset;
        in.iStreamLen = int32_t(std::min(chunk(offset), data.size() - offset));
        HEVCD_OUTARGS out{};
        const HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        if (rc == HEVCD_OK)
            Append(d.frames, out);
        else if (rc != HEVCD_NEED_MORE_DATA)
            d.errors.push_back(rc);
        if (out.uiBytesConsumed == 0 && rc != HEVCD_OK) {
            ADD_FAILURE() << "nothing taken at " << offset;
            break;
        }
        offset += out.uiBytesConsumed;
    }
    // Flushing decodes what is left: an error there is reported and the
    // flush goes on until the decoder says it is empty.
    bool flushed = false;
    for (int i = 0; i < 64 && !flushed; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        HEVCD_OUTARGS out{};
        const HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        if (rc != HEVCD_OK)
            d.errors.push_back(rc);
        else if (out.eDecodeStatus == HEVCD_STATUS_PICTURE)
            Append(d.frames, out);
        else
            flushed = out.eDecodeStatus == HEVCD_STATUS_FLUSHED;
    }
    EXPECT_TRUE(flushed) << "the flush never reported an empty decoder";
    HEVCD_Delete(handle);
    return d;
}

std::vector<uint8_t> AsBytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Where two picture sequences first differ, or "" when they are equal.
std::string FirstDifference(const std::vector<Frame> &frames, const std::vector<uint8_t> &want)
{
    if (frames.empty())
        return "no pictures";
    const size_t size = frames[0].yuv.size();
    if (want.size() != size * frames.size())
        return std::to_string(frames.size()) + " pictures of " + std::to_string(size) + " bytes, expected " +
               std::to_string(want.size()) + " bytes";
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        for (size_t b = 0; b < size; ++b)
            if (f.yuv[b] != want[i * size + b]) {
                const size_t luma = size_t(f.width) * f.height;
                const char *plane = b < luma ? "Y" : b < luma * 5 / 4 ? "U" : "V";
                const size_t off = b < luma ? b : b < luma * 5 / 4 ? b - luma : b - luma * 5 / 4;
                const size_t w = b < luma ? f.width : f.width / 2;
                return "picture " + std::to_string(i) + " plane " + plane + " x " + std::to_string(off % w) +
                       " y " + std::to_string(off / w) + ": " + std::to_string(f.yuv[b]) + " vs " +
                       std::to_string(want[i * size + b]);
            }
    }
    return "";
}

bool IntraRow(const std::string &row)
{
    return row.rfind("a", 0) == 0;
}

TEST(IntraStreams, RowsADecodeBitExactly)
{
    std::mt19937 rng(4121);
    int rows = 0;
    for (const std::string &row : StreamTableRows()) {
        if (!IntraRow(row))
            continue;
        SCOPED_TRACE(row);
        ++rows;
        const std::vector<uint8_t> stream = ReadBytes(StreamTableFile(row, ".hevc"));
        const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
        const std::string ffmpeg = kivotest::RunCommand("ffmpeg -v error -i '" + StreamTableFile(row, ".hevc") +
                                                        "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
        ASSERT_EQ(AsBytes(ffmpeg), recon) << "the encoder's and ffmpeg's pictures differ";
        const std::function<size_t(size_t)> chunkings[] = {
            [&](size_t) { return stream.size(); },
            [&](size_t) { return size_t(rng() % 700) + 1; },
        };
        for (int32_t order : {HEVCD_DECODE_ORDER, HEVCD_DISPLAY_ORDER})
            for (size_t c = 0; c < std::size(chunkings); ++c) {
                const Decoded d = Decode(stream, order, chunkings[c]);
                EXPECT_TRUE(d.errors.empty()) << "order " << order << " chunking " << c;
                EXPECT_EQ(FirstDifference(d.frames, recon), "") << "order " << order << " chunking " << c;
            }
    }
    EXPECT_GT(rows, 0);
}

// The second picture's slice loses the end of its data: that picture fails
// and is not handed out, and the third decodes as before.
TEST(IntraStreams, FailedSliceDropsOnlyItsPicture)
{
    const std::string row = "a1_default";
    const std::vector<uint8_t> recon = ReadBytes(StreamTableFile(row, ".yuv"));
    std::vector<SeenNal> units = SplitAnnexB(ReadBytes(StreamTableFile(row, ".hevc")));
    Bytes stream;
    int slices = 0;
    for (SeenNal u : units) {
        if (u.type < 32 && slices++ == 1)
            u.payload.resize(u.payload.size() / 3);
        AppendNal(stream, u, true);
    }
    ASSERT_EQ(slices, 3);
    const Decoded d = Decode(stream, HEVCD_DECODE_ORDER, [&](size_t) { return stream.size(); });
    EXPECT_EQ(d.errors, std::vector<HEVCD_ERROR>{0xF0404006u});
    ASSERT_EQ(d.frames.size(), 2u);
    const size_t size = recon.size() / 3;
    EXPECT_TRUE(std::equal(d.frames[0].yuv.begin(), d.frames[0].yuv.end(), recon.begin()));
    EXPECT_TRUE(std::equal(d.frames[1].yuv.begin(), d.frames[1].yuv.end(), recon.begin() + ptrdiff_t(2 * size)));
}

TEST(IntraStreams, OtherRowsDecodeWithoutError)
{
    for (const std::string &row : StreamTableRows()) {
        if (IntraRow(row) || row.rfind("r_", 0) == 0)
            continue;
        SCOPED_TRACE(row);
        const Decoded d = Decode(ReadBytes(StreamTableFile(row, ".hevc")), HEVCD_DISPLAY_ORDER,
                                 [](size_t) { return size_t(4096); });
        EXPECT_TRUE(d.errors.empty());
        EXPECT_FALSE(d.frames.empty());
    }
}

} // namespace
