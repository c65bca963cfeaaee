// The argument checks of HEVCD_Decode and the simplest flush.
#include "hevc_harness.h"

#include <gtest/gtest.h>

namespace decode_args_test {

using hevctest::Harness;

namespace {

// Both calls pass valid in and out structures, so only the handle can cause the refusal.
TEST(DecodeArguments, HandleChecksComeFirstWithoutMessage)
{
    HEVCD_INARGS in{};
    HEVCD_OUTARGS out{};
    EXPECT_EQ(HEVCD_Decode(nullptr, &in, &out), HEVCD_ERR_NULL_ARG);
    // The block is zeroed, as large as a decoder and 16-byte aligned, so a check that looks inside
    // the handle reads real memory and has to refuse it by what it finds.
    alignas(16) static uint8_t notADecoder[sizeof(HevcDecoder)] = {};
    EXPECT_EQ(HEVCD_Decode(notADecoder, &in, &out), HEVCD_ERR_NOT_LIVE);
}

// One refused call: which pointers to pass as null, the mode and length, then the exact code and
// log line expected. The name becomes the test's suffix, so gtest needs it unique and made of
// letters, digits or underscores.
struct ArgCase {
    const char *name;
    bool nullIn, nullOut, nullStream;
    int32_t mode, len;
    HEVCD_ERROR code;
    const char *message;
};

// The rows also pin the order of the checks: with both structures null, the input one is reported.
// Mode 5 shows that a null stream is refused outside mode 0 too, while a flush accepts it (see the
// flush test below). A negative length shares its code with the null structures, so only the
// message tells them apart.
const ArgCase kArgCases[] = {
    {"nullInArgs", true, false, false, 0, 4, HEVCD_ERR_NULL_ARG, "AVCD_Decode : pstInArgs is NULL !\n"},
    {"nullOutArgs", false, true, false, 0, 4, HEVCD_ERR_NULL_ARG, "AVCD_Decode : pstOutArgs is NULL !\n"},
    {"nullBoth", true, true, false, 0, 4, HEVCD_ERR_NULL_ARG, "AVCD_Decode : pstInArgs is NULL !\n"},
    {"nullStream", false, false, true, 0, 4, HEVCD_ERR_STREAM_NULL, "AVCD_Decode : pstInArgs->pStream is NULL !\n"},
    {"nullStreamOtherMode", false, false, true, 5, 4, HEVCD_ERR_STREAM_NULL,
     "AVCD_Decode : pstInArgs->pStream is NULL !\n"},
    {"negativeLength", false, false, false, 0, -1, HEVCD_ERR_NULL_ARG,
     "AVCD_Decode : pstInArgs->iStreamLen is less than 0 !\n"},
};

class DecodeArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(DecodeArgs, GiveCodeAndMessage)
{
    const ArgCase &c = GetParam();
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    const uint8_t bytes[4] = {0, 0, 1, 0x40};
    HEVCD_INARGS in{};
    in.pStream = c.nullStream ? nullptr : bytes;
    in.iStreamLen = c.len;
    in.eDecodeMode = c.mode;
    HEVCD_OUTARGS out{};
    // 77 is a marker: if a refused call wrote a status, it would be overwritten.
    out.eDecodeStatus = 77;
    EXPECT_EQ(HEVCD_Decode(handle, c.nullIn ? nullptr : &in, c.nullOut ? nullptr : &out), c.code);
    // This has to be an ASSERT, because the next lines index the first log entry.
    ASSERT_EQ(h.logs.size(), 1u);
    EXPECT_EQ(h.logs[0].level, 0);
    EXPECT_EQ(h.logs[0].text, c.message);
    EXPECT_EQ(out.eDecodeStatus, 77) << "a refused call writes nothing";
    // The refusal must come before any input is buffered.
    EXPECT_EQ(static_cast<HevcDecoder *>(handle)->iStreamBufLen, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeArgs, ::testing::ValuesIn(kArgCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeFlush, EmptyDecoderReportsFlushedAndNullStreamIsFine)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    // The second round shows that flushing an empty decoder leaves it usable and gives the same
    // answer again.
    for (int i = 0; i < 2; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        HEVCD_OUTARGS out{};
        out.uiReserved = 0xABCD;
        EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_OK);
        EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_FLUSHED);
        EXPECT_EQ(out.uiReserved, 0xABCDu);
    }
    EXPECT_TRUE(h.logs.empty());
}

TEST(DecodeNormal, EmptyInputAndPlainBytesNeedMoreData)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    // The five bytes hold no 0 0 1 start code, so no NAL unit can begin. Both lengths must still
    // count as fully consumed, which tells the caller not to send the bytes again.
    for (int32_t len : {0, 5}) {
        HEVCD_INARGS in{};
        in.pStream = bytes;
        in.iStreamLen = len;
        HEVCD_OUTARGS out{};
        EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_NEED_MORE_DATA);
        EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_NO_PICTURE);
        EXPECT_EQ(out.uiBytesConsumed, uint32_t(len));
    }
}

// The stamp of the first input is taken at once; later ones move up one input
// behind, since a picture's first slice is only complete with the next input.
TEST(DecodeTimeStamps, FollowTheInputsOneBehind)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    auto *dec = static_cast<HevcDecoder *>(handle);
    const uint8_t bytes[1] = {7};
    // Captures the handle by reference, so reassigning it later redirects the feed to another
    // decoder. The return code is ignored, since only the stamps matter here.
    auto feed = [&](uint32_t lo, uint32_t hi, int32_t mode) {
        HEVCD_INARGS in{};
        in.pStream = bytes;
        in.iStreamLen = 1;
        in.ulTimeStamp[0] = lo;
        in.ulTimeStamp[1] = hi;
        in.eDecodeMode = mode;
        HEVCD_OUTARGS out{};
        HEVCD_Decode(handle, &in, &out);
    };
    feed(10, 1, 0);
    EXPECT_EQ(dec->ulCurTimeStamp[0], 10u);
    EXPECT_EQ(dec->ulCurTimeStamp[1], 1u);
    feed(20, 1, 0);
    EXPECT_EQ(dec->ulCurTimeStamp[0], 10u);
    EXPECT_EQ(dec->ulLastTimeStamp[0], 20u);
    // The high word alone differs, which is enough to make a new stamp: the current one becomes
    // the previous input's (20, 1) and the last one (20, 2).
    feed(20, 2, 0);
    EXPECT_EQ(dec->ulCurTimeStamp[0], 20u);
    EXPECT_EQ(dec->ulCurTimeStamp[1], 1u);
    feed(20, 2, 0);
    EXPECT_EQ(dec->ulCurTimeStamp[1], 1u) << "same stamp again: unchanged";
    // The flush moves the waiting (20, 2) up to current, and its own 99, 99 must appear nowhere.
    feed(99, 99, HEVCD_DECODE_FLUSH);
    EXPECT_EQ(dec->ulCurTimeStamp[1], 2u);
    EXPECT_EQ(dec->ulLastTimeStamp[0], 20u) << "a flush does not set the last stamp";
    EXPECT_EQ(dec->ulLastTimeStamp[1], 2u);

    // Only a stamp of all ones in both words counts as none yet.
    Harness h2;
    dec = static_cast<HevcDecoder *>(handle = h2.Create());
    // Here one word is all ones and the other is 5. If that counted as no stamp yet, the next
    // input would be taken at once and the current low word would read 6.
    feed(5, UINT32_MAX, 0);
    feed(6, 0, 0);
    EXPECT_EQ(dec->ulCurTimeStamp[0], 5u);
}

TEST(DecodeFlush, ALoneByteIsDroppedAndTheDecoderIsEmpty)
{
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    const uint8_t byte = 0;
    HEVCD_INARGS in{};
    in.pStream = &byte;
    in.iStreamLen = 1;
    HEVCD_OUTARGS out{};
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_NEED_MORE_DATA);
    // The structure still carries the byte's pointer and length, so this flush is handed a stream
    // as well and must report flushed all the same.
    in.eDecodeMode = HEVCD_DECODE_FLUSH;
    EXPECT_EQ(HEVCD_Decode(handle, &in, &out), HEVCD_OK);
    EXPECT_EQ(out.eDecodeStatus, HEVCD_STATUS_FLUSHED);
}

} // namespace

} // namespace decode_args_test
