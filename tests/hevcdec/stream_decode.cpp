/*
 * Decodes an HEVC byte stream through the create, decode, flush and delete calls and compares the
 * pictures byte by byte with those of ffmpeg. Pictures from feeding and from flushing are both
 * packed without stride padding, in Y, U, V order. That matches the yuv420p output requested from
 * ffmpeg, so the two can be compared by offset alone.
 */
#include "stream_decode.h"

#include "hevc_harness.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace hevctest {

Frame PackFrame(const HEVCD_OUTARGS &out)
{
    Frame f;
    f.width = out.uiDecWidth;
    f.height = out.uiDecHeight;
    // Copies w bytes of each row and steps by the stride, which leaves out any padding at the row
    // ends.
    auto plane = [&](const uint8_t *p, uint32_t w, uint32_t h, uint32_t stride) {
        for (uint32_t y = 0; y < h; ++y)
            f.yuv.insert(f.yuv.end(), p + size_t(y) * stride, p + size_t(y) * stride + w);
    };
    plane(out.pY, f.width, f.height, out.uiYStride);
    plane(out.pU, f.width / 2, f.height / 2, out.uiUVStride);
    plane(out.pV, f.width / 2, f.height / 2, out.uiUVStride);
    return f;
}

namespace {

void Append(std::vector<Frame> &frames, const HEVCD_OUTARGS &out)
{
    frames.push_back(PackFrame(out));
}

} // namespace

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
        // HEVCD_OK with nothing consumed is allowed: a picture came out and the same bytes are
        // offered again. With any other code the loop would never advance, so it fails and stops.
        if (out.uiBytesConsumed == 0 && rc != HEVCD_OK) {
            ADD_FAILURE() << "nothing taken at " << offset;
            break;
        }
        // Advances by what was consumed, not by what was offered, so the rest of a chunk is
        // offered again.
        offset += out.uiBytesConsumed;
    }
    // Flushing decodes what is left: an error there is reported and the
    // flush goes on until the decoder says it is empty.
    bool flushed = false;
    // The bound of 64 calls ends the loop even if the decoder never reports that it is empty.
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

std::vector<uint8_t> FfmpegPictures(const std::string &path)
{
    int status = -1;
    const std::string out = kivotest::RunCommand(
        "ffmpeg -nostdin -loglevel error -i '" + path + "' -vsync passthrough -f rawvideo -pix_fmt yuv420p -", &status);
    EXPECT_EQ(status, 0) << "ffmpeg failed on " << path;
    return AsBytes(out);
}

std::string FirstDifference(const std::vector<Frame> &frames, const std::vector<uint8_t> &want)
{
    if (frames.empty())
        return "no pictures";
    const size_t size = frames[0].yuv.size();
    // Sizes are compared in total first, so a missing or extra picture is reported as such and the
    // indexing into want stays in range.
    if (want.size() != size * frames.size())
        return std::to_string(frames.size()) + " pictures of " + std::to_string(size) + " bytes, expected " +
               std::to_string(want.size()) + " bytes";
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        for (size_t b = 0; b < size; ++b)
            if (f.yuv[b] != want[i * size + b]) {
                const size_t luma = size_t(f.width) * f.height;
                // U and V each take a quarter of the luma size. At 416x240, bytes below 99840 are
                // Y, those below 124800 are U and the rest are V.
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

} // namespace hevctest
