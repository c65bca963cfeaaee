// Start codes, emulation prevention, the NAL unit header and the dispatch.
#include "hevc_harness.h"

#include "hevcdec/hevc_nal.h"
#include "hevcdec/hevc_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace nal_unit_test {

using hevctest::Harness;
using Bytes = std::vector<uint8_t>;

namespace {

// One scan of a whole buffer. In the rows with a find, pos + len is the index just behind the 01
// byte, where the NAL unit begins. With len 0 the pos field is not compared and stays 0.
struct StartCodeCase {
    Bytes data;
    int32_t pos, len; // len 0: none
};

// A zero directly before 00 00 01 belongs to the start code and makes it four bytes long; any
// earlier zeros stay outside it. In {7, 0, 0, 0, 1} the code therefore starts at 1 with length 4,
// while {7, 0, 0, 1, 9} has no spare zero and gives length 3.
const StartCodeCase kStartCodes[] = {
    {{}, 0, 0},
    {{0, 0}, 0, 0},
    {{0, 0, 1}, 0, 3},
    {{0, 0, 0}, 0, 0},
    {{0, 0, 0, 1}, 0, 4},
    {{0, 0, 0, 0, 1}, 1, 4}, // a zero run: the last zero before 00 00 01 starts it
    {{0, 0, 0, 0, 0, 0, 1, 9}, 3, 4},
    {{7, 0, 0, 1, 9}, 1, 3},
    {{7, 0, 0, 0, 1}, 1, 4},
    {{9, 9, 0, 0, 1}, 2, 3}, // only three bytes left: the three-byte code
    {{0, 0, 2, 0, 0, 1}, 3, 3},
    {{0, 1, 0, 0, 1}, 2, 3},
    {{0, 0, 3, 0, 0, 3}, 0, 0},
    {{1, 1, 1, 1, 1, 1, 0, 0}, 0, 0},
    {{0, 0, 1, 0, 0, 0, 1}, 0, 3}, // the first one wins
    {{0, 0, 0, 0}, 0, 0},
};

TEST(StartCodes, TableOfPatterns)
{
    for (const StartCodeCase &c : kStartCodes) {
        // The rows have no titles, so the trace shows the bytes in decimal to tell which one
        // failed.
        std::string name;
        for (uint8_t b : c.data)
            name += std::to_string(b) + " ";
        SCOPED_TRACE(name);
        // Starts at -1 so that a find reported without its position and length being written fails
        // the comparison below.
        HevcStartCode found{-1, -1};
        // The empty row passes a pointer that must not be read, as data() of an empty vector may
        // even be null; the size of 0 has to stop the scan.
        bool any = HevcFindStartCode(c.data.data(), int32_t(c.data.size()), &found);
        EXPECT_EQ(any, c.len != 0);
        // If the result and the row disagree, the check above has already failed and comparing
        // positions would only add noise.
        if (any && c.len) {
            EXPECT_EQ(found.iPos, c.pos);
            EXPECT_EQ(found.iLen, c.len);
        }
    }
}

// The expected bytes leave the header out, because the function skips it and writes the payload
// alone.
struct EpCase {
    Bytes payload; // behind the two header bytes
    Bytes expected;
};

// A 03 is dropped when exactly two zeros stand before it, whatever byte follows: 4 and 9 behind it
// work as well as 1. Dropping resets the zero count, so in {0, 0, 3, 0, 3} the second 03 has one
// zero before it and stays.
const EpCase kEpCases[] = {
    {{}, {}},
    {{0, 0, 3, 1}, {0, 0, 1}},
    {{0, 0, 3}, {0, 0}}, // 00 00 03 last: dropped, nothing read beyond
    {{0, 0, 3, 3}, {0, 0, 3}}, // the count restarts after a dropped byte
    {{0, 0, 3, 0, 0, 3, 2}, {0, 0, 0, 0, 2}},
    {{0, 0, 3, 0, 3}, {0, 0, 0, 3}},
    {{0, 0, 0, 3}, {0, 0, 0, 3}}, // three zeros: not the escape pattern
    {{0, 3, 0, 0}, {0, 3, 0, 0}},
    {{5, 0, 0, 3, 0, 0, 3, 0, 0, 3, 9}, {5, 0, 0, 0, 0, 0, 0, 9}},
    {{0, 1, 0, 0, 3, 4}, {0, 1, 0, 0, 4}},
};

TEST(EmulationPrevention, TableOfPatternsInPlaceAndApart)
{
    for (const EpCase &c : kEpCases) {
        // The second header byte is not zero, so no run of zeros can reach from the header into
        // the payload.
        Bytes nal{0x40, 0x01};
        nal.insert(nal.end(), c.payload.begin(), c.payload.end());
        // The spare byte keeps the buffer non-empty for the empty payload. The filler 0xEE occurs
        // in no expected row, so a byte that is counted but not written shows up.
        Bytes apart(c.payload.size() + 1, 0xEE);
        int32_t n = HevcRemoveEmulationPrevention(nal.data(), int32_t(nal.size()), apart.data());
        apart.resize(size_t(n));
        EXPECT_EQ(apart, c.expected);
        // Unescaping in place works because the output never gets ahead of the input. This call
        // has to come second, as it overwrites the source the first one reads.
        n = HevcRemoveEmulationPrevention(nal.data(), int32_t(nal.size()), nal.data() + 2);
        // Only the first n bytes are the result; what follows them in the buffer is left over from
        // the escaped payload.
        EXPECT_EQ(Bytes(nal.begin() + 2, nal.begin() + 2 + n), c.expected);
    }
}

// Entry points count the removed bytes: the list of where they stood maps
// every escaped offset to the unescaped one and back, a removed byte to the
// byte after it; a list that could not keep every byte maps nothing.
TEST(EmulationPrevention, RemovedBytesMapOffsetsBothWays)
{
    // Escaped payload: 00 00 03 01 | 00 00 03 00 00 03 | 07, removed bytes at 2, 6 and 9.
    const Bytes nal = {0x40, 0x01, 0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 7};
    int32_t kept[4] = {};
    // The caller owns the storage; the 4 is its capacity and the 0 the count that the call fills
    // in. Three removed bytes fit.
    HevcEscapes escapes{kept, 4, 0};
    Bytes out(nal.size());
    // Eleven payload bytes less three removed ones. The checks below rest on this pass, so a
    // mismatch ends the test.
    ASSERT_EQ(HevcRemoveEmulationPrevention(nal.data(), int32_t(nal.size()), out.data(), &escapes), 8);
    ASSERT_EQ(escapes.iCount, 3);
    // Positions count from the first payload byte, not from the header, and in escaped offsets:
    // the earlier removals are not subtracted.
    EXPECT_EQ(std::vector<int32_t>(kept, kept + 3), (std::vector<int32_t>{2, 6, 9}));
    // escaped offset -> unescaped offset (a removed byte: the byte after it)
    const int32_t unescaped[11] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 7};
    // The result is the offset less the number of removed bytes before it: 7 has those at 2 and 6
    // before it and maps to 5, and so does the removed byte 6 itself, with one before it.
    for (int32_t e = 0; e < 11; ++e)
        EXPECT_EQ(HevcUnescapedOffset(escapes, e), unescaped[e]) << e;
    const int64_t escaped[9] = {0, 1, 3, 4, 5, 7, 8, 10, 11};
    // The loop runs one past the eight unescaped bytes: offset 8 is the end of the payload and
    // maps to 11, the escaped length, so that an end position can be converted too.
    for (int32_t u = 0; u < 9; ++u)
        EXPECT_EQ(HevcEscapedOffset(escapes, u), escaped[u]) << u;
    // Room for two of the three positions. The count still goes up to 3, and a count above the
    // capacity marks the list as incomplete. Both lookups then refuse even offset 5, which lies
    // before the position that was lost at 9.
    HevcEscapes full{kept, 2, 0};
    HevcRemoveEmulationPrevention(nal.data(), int32_t(nal.size()), out.data(), &full);
    EXPECT_EQ(full.iCount, 3);
    EXPECT_EQ(HevcUnescapedOffset(full, 5), -1);
    EXPECT_EQ(HevcEscapedOffset(full, 5), -1);
}

// The return code and the message are checked apart, since a warning of level 1 goes with
// HEVCD_OK. The parsed fields are compared for each row, the failing one included.
struct HeaderCase {
    uint8_t b0, b1;
    HevcNalHeader fields;
    HEVCD_ERROR code;
    int level; // -1 no message
    const char *message; // after "HEVCD_Decode : "
};

// The first byte holds the forbidden bit, six bits of type and the top bit of the layer id; the
// second holds the other five layer bits and the temporal id plus one. 41 F9 is type 32, layer 32
// + 31 = 63 and temporal id 1 - 1 = 0. The warning ranges are tested at their edges: types 16 and
// 23 warn at temporal id 1, types 15 and 24 do not.
const HeaderCase kHeaders[] = {
    {0x40, 0x01, {0, 32, 0, 0}, HEVCD_OK, -1, ""},
    {0x7E, 0x07, {0, 63, 0, 6}, HEVCD_OK, -1, ""},
    {0xC0, 0x01, {1, 32, 0, 0}, HEVCD_OK, 1, "The value of forbidden_zero_bit is 1, should be 0!\n"},
    {0x41, 0xF9, {0, 32, 63, 0}, HEVCD_OK, 1, "The value of nuh_layer_id is 63, should be equal to 0!\n"},
    {0x40, 0x00, {0, 32, 0, -1}, HEVCD_ERR_NAL_HEADER, 0,
     "The value of nuh_temporal_id is -1, should be in the range of 0~6!\n"},
    {0x26, 0x02, {0, 19, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should be equal to 0 when nal_unit_type is in the range of "
     "BLA_W_LP~RSV_IRAP_VCL23!\n"},
    {0x2E, 0x02, {0, 23, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should be equal to 0 when nal_unit_type is in the range of "
     "BLA_W_LP~RSV_IRAP_VCL23!\n"},
    {0x20, 0x02, {0, 16, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should be equal to 0 when nal_unit_type is in the range of "
     "BLA_W_LP~RSV_IRAP_VCL23!\n"},
    {0x30, 0x02, {0, 24, 0, 1}, HEVCD_OK, -1, ""},
    {0x1E, 0x02, {0, 15, 0, 1}, HEVCD_OK, -1, ""},
    {0x06, 0x01, {0, 3, 0, 0}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 0, it should not be equal to 0 when nal_unit_type is in the range of "
     "TSA_R~STSA_N!\n"},
    {0x08, 0x01, {0, 4, 0, 0}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 0, it should not be equal to 0 when nal_unit_type is in the range of "
     "TSA_R~STSA_N!\n"},
    {0x04, 0x01, {0, 2, 0, 0}, HEVCD_OK, -1, ""},
    {0x0A, 0x01, {0, 5, 0, 0}, HEVCD_OK, -1, ""},
    {0x06, 0x02, {0, 3, 0, 1}, HEVCD_OK, -1, ""},
    {0x42, 0x03, {0, 33, 0, 2}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 2, it should not be equal to 0 when nal_unit_type is equal to VPS_NUT or "
     "SPS_NUT or EOS_NUT or EOB_NUT!\n"},
    {0x40, 0x02, {0, 32, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should not be equal to 0 when nal_unit_type is equal to VPS_NUT or "
     "SPS_NUT or EOS_NUT or EOB_NUT!\n"},
    {0x48, 0x02, {0, 36, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should not be equal to 0 when nal_unit_type is equal to VPS_NUT or "
     "SPS_NUT or EOS_NUT or EOB_NUT!\n"},
    {0x4A, 0x02, {0, 37, 0, 1}, HEVCD_OK, 1,
     "The value of nuh_temporal_id is 1, it should not be equal to 0 when nal_unit_type is equal to VPS_NUT or "
     "SPS_NUT or EOS_NUT or EOB_NUT!\n"},
    {0x44, 0x02, {0, 34, 0, 1}, HEVCD_OK, -1, ""},
};

TEST(NalHeader, TableOfHeaders)
{
    for (const HeaderCase &c : kHeaders) {
        char name[16];
        snprintf(name, sizeof(name), "%02X %02X", c.b0, c.b1);
        SCOPED_TRACE(name);
        // A new harness for each row, so that the log holds that row's messages alone.
        Harness h;
        const uint8_t bytes[2] = {c.b0, c.b1};
        HevcNalHeader out{};
        EXPECT_EQ(HevcParseNalHeader(bytes, &out, &h, &Harness::Log), c.code);
        EXPECT_EQ(out.forbidden_zero_bit, c.fields.forbidden_zero_bit);
        EXPECT_EQ(out.nal_unit_type, c.fields.nal_unit_type);
        EXPECT_EQ(out.nuh_layer_id, c.fields.nuh_layer_id);
        EXPECT_EQ(out.nuh_temporal_id, c.fields.nuh_temporal_id);
        if (c.level < 0) {
            // The streamed logs[0] is evaluated only if the expectation fails, and then the log
            // has an entry.
            EXPECT_TRUE(h.logs.empty()) << h.logs[0].text;
        } else {
            ASSERT_EQ(h.logs.size(), 1u);
            EXPECT_EQ(h.logs[0].level, c.level);
            EXPECT_EQ(h.logs[0].text, std::string("HEVCD_Decode : ") + c.message);
        }
    }
}

// Every type from 0 to 63 against the standard's table, the edges of each
// range with their neighbours: I IRAP, D IDR, B BLA, R RASL, A no POC
// anchor, N sub-layer non-reference, S a slice the decoder decodes.
TEST(NalTypes, PictureTypeTestsFollowTheTable)
{
    // Indexed by type, sixteen to a line; the order of letters in a string has no meaning. Type 8
    // is "ANRS": no POC anchor, non-reference, RASL and decoded.
    const char *const kinds[64] = {
        "ANS",  "S",  "NS", "S",  "NS", "S",  "ANS", "AS", "ANRS", "ARS", "AN",  "A",  "AN",  "A",  "AN", "",
        "IBS",  "IBS", "IBS", "IDS", "IDS", "IS", "I",  "I",   "",     "",    "",    "",   "",    "",   "",   "",
        "",     "",   "",   "",   "",   "",   "",   "",    "",     "",    "",    "",   "",    "",   "",   "",
        "",     "",   "",   "",   "",   "",   "",   "",    "",     "",    "",    "",   "",    "",   "",   ""};
    for (int32_t type = 0; type < 64; ++type) {
        SCOPED_TRACE(type);
        const std::string k = kinds[type];
        // A missing letter demands false, so each predicate is checked for all 64 types in both
        // directions.
        auto has = [&](char c) { return k.find(c) != std::string::npos; };
        EXPECT_EQ(HevcIsIrap(type), has('I'));
        EXPECT_EQ(HevcIsIdr(type), has('D'));
        EXPECT_EQ(HevcIsBla(type), has('B'));
        EXPECT_EQ(HevcIsRasl(type), has('R'));
        EXPECT_EQ(HevcIsPocAnchorless(type), has('A'));
        EXPECT_EQ(HevcIsSubLayerNonRef(type), has('N'));
        EXPECT_EQ(HevcIsDecodedSlice(type), has('S'));
    }
}

// A decoder with a recorder on its dispatcher, for single NAL units.
struct Dispatch {
    // The order of these members matters: each initialiser uses the one before it, and destruction
    // in reverse order takes the recorder down before the harness.
    Harness h;
    HEVCD_HANDLE handle = h.Create();
    HevcDecoder *dec = static_cast<HevcDecoder *>(handle);
    hevctest::NalRecorder rec{handle};

    // Taken by value, so the decoder gets a writable copy and a caller can feed the same bytes
    // again.
    HEVCD_ERROR Decode(Bytes nal) { return HevcDecodeNalUnit(dec, nal.data(), int32_t(nal.size())); }
};

// The inverse of the header layout, with two payload bytes. Nal(19, 0x80, 1) begins 26 09: type 19
// shifted up by one, then layer 1 shifted by three with temporal id 0 stored as 1.
Bytes Nal(int type, uint8_t firstPayload, int layer = 0, int tid = 0)
{
    return {uint8_t(type << 1 | layer >> 5), uint8_t((layer & 31) << 3 | (tid + 1)), firstPayload, 0x80};
}

TEST(NalDispatch, UnitsTooShortForTheirHeaderOrSliceAreErrors)
{
    Dispatch d;
    EXPECT_EQ(d.Decode({}), HEVCD_ERR_NAL_HEADER);
    EXPECT_EQ(d.Decode({0x40}), HEVCD_ERR_NAL_HEADER);
    EXPECT_EQ(d.Decode({0x02, 0x01}), HEVCD_ERR_NAL_HEADER) << "trailing slice with no data";
    EXPECT_EQ(d.Decode({0x2A, 0x01}), HEVCD_ERR_NAL_HEADER) << "CRA slice with no data";
    ASSERT_EQ(d.h.logs.size(), 4u);
    for (const auto &l : d.h.logs)
        EXPECT_EQ(l.level, 0);
    EXPECT_EQ(d.h.logs[1].text, "HEVCD_Decode : The NAL unit has 1 bytes, shorter than its header!\n");
    EXPECT_EQ(d.h.logs[2].text, "HEVCD_Decode : The slice NAL unit of type 1 has no data!\n");
    // None of the four short units got as far as the dispatcher.
    EXPECT_TRUE(d.rec.seen.empty());
    // Other units may be empty behind their header.
    EXPECT_EQ(d.Decode({0x4E, 0x01}), HEVCD_OK) << "SEI";
    EXPECT_EQ(d.Decode({0x5C, 0x01}), HEVCD_OK) << "reserved VCL type 14";
    ASSERT_EQ(d.rec.seen.size(), 2u);
    EXPECT_TRUE(d.rec.seen[0].payload.empty());
}

TEST(NalDispatch, OnlyDecodedSliceTypesOpenAPicture)
{
    for (int type = 0; type < 64; ++type) {
        SCOPED_TRACE(type);
        Dispatch d;
        // With the flag at 0, the next slice that opens a picture is reported as a boundary; the
        // report sets it to 1, and the refeed passes because of that and clears it.
        d.dec->bBoundaryPending = 0;
        const int tid = type == 3 || type == 4 ? 1 : 0; // no header warning
        HEVCD_ERROR r = d.Decode(Nal(type, 0x80, 0, tid));
        // Types 22 and 23 are IRAP but not decoded, so they open no picture.
        bool decoded = (type <= 9) || (type >= 16 && type <= 21);
        if (decoded) {
            EXPECT_EQ(r, kHevcPictureBoundary);
            EXPECT_EQ(d.dec->bBoundaryPending, 1);
            EXPECT_TRUE(d.rec.seen.empty()) << "a boundary leaves the unit untouched";
            // The refeed goes through to the slice header, which names no PPS.
            EXPECT_EQ(d.Decode(Nal(type, 0x80, 0, tid)), HEVCD_ERR_SLICE_HEADER);
            EXPECT_EQ(d.dec->bBoundaryPending, 0);
        } else {
            // The payload is no valid parameter set, so the result for types 32 to 34 is left open
            // here.
            if (type < 32 || type > 34) {
                EXPECT_EQ(r, HEVCD_OK);
            }
            EXPECT_EQ(d.dec->bBoundaryPending, 0);
        }
        // One entry for either kind: a decoded slice is recorded on its refeed only, any other
        // unit on its single call.
        ASSERT_EQ(d.rec.seen.size(), 1u);
        EXPECT_EQ(d.rec.seen[0].type, type);
        if (type >= 32 && type <= 34)
            continue; // parameter sets have tests of their own
        if (decoded) {
            // After the first-slice flag, 15 bits remain: seven zeros, a one and seven zeros, the
            // Exp-Golomb code of 127, which is out of range. The IRAP's extra flag takes one zero,
            // leaving six zeros, a one and six more: 63, in range but naming no stored PPS. The
            // boundary report itself logs nothing.
            ASSERT_EQ(d.h.logs.size(), 1u);
            // 0x80 0x80: the PPS id is 127, or 63 behind the IRAP's extra flag.
            EXPECT_EQ(d.h.logs[0].text,
                      type >= 16 ? "HEVCD_Decode : The ID of PPS that current SliceHeader refered is 63, which is not "
                                   "exist!\n"
                                 : "HEVCD_Decode : the value of slice_pic_parameter_set_id is 127, it should be in the "
                                   "range of 0~63!\n");
            continue;
        }
        // These types are accepted silently; the rest that get here, such as 35 and 38, are
        // reported as unsupported and still return HEVCD_OK.
        bool quiet = type == 36 || type == 37 || type == 39 || type == 40;
        if (quiet) {
            EXPECT_TRUE(d.h.logs.empty()) << d.h.logs[0].text;
        } else {
            ASSERT_EQ(d.h.logs.size(), 1u);
            EXPECT_EQ(d.h.logs[0].level, 1);
            EXPECT_EQ(d.h.logs[0].text, "HEVCD_Decode : The NAL type " + std::to_string(type) + " is not support !\n");
        }
    }
}

TEST(NalDispatch, SliceWithoutFirstFlagIsNoBoundary)
{
    Dispatch d;
    d.dec->bBoundaryPending = 0;
    // 0x7F clears the first-slice flag; the next bit, a one, codes PPS id 0, which does not exist.
    // The unit is dispatched on the first call, with no refeed.
    EXPECT_EQ(d.Decode(Nal(1, 0x7F)), HEVCD_ERR_SLICE_HEADER) << "its header fails: no PPS";
    EXPECT_EQ(d.dec->bBoundaryPending, 0);
    EXPECT_EQ(d.rec.seen.size(), 1u);
}

TEST(NalDispatch, OtherLayersAreDroppedBeforeTheBoundaryTest)
{
    Dispatch d;
    d.dec->bBoundaryPending = 0;
    // The payload has the first-slice flag set, so on layer 0 this unit would be a boundary.
    EXPECT_EQ(d.Decode(Nal(19, 0x80, 1)), HEVCD_OK);
    EXPECT_EQ(d.Decode(Nal(33, 0x80, 2)), HEVCD_OK);
    EXPECT_TRUE(d.rec.seen.empty());
    EXPECT_EQ(d.dec->bBoundaryPending, 0);
    ASSERT_EQ(d.h.logs.size(), 2u);
    EXPECT_EQ(d.h.logs[0].text, "HEVCD_Decode : The value of nuh_layer_id is 1, should be equal to 0!\n");
}

TEST(NalDispatch, EndOfSequenceAndBitstreamStartANewSequence)
{
    for (int type : {36, 37}) {
        Dispatch d;
        // Cleared first, so that the 1 below can only come from the unit.
        d.dec->bNewSequence = 0;
        EXPECT_EQ(d.Decode({uint8_t(type << 1), 0x01}), HEVCD_OK);
        EXPECT_EQ(d.dec->bNewSequence, 1);
    }
    Dispatch d;
    d.dec->bNewSequence = 0;
    // An SEI unit passes through the same dispatch and must leave the flag alone.
    EXPECT_EQ(d.Decode(Nal(39, 0x05)), HEVCD_OK);
    EXPECT_EQ(d.dec->bNewSequence, 0);
}

TEST(NalDispatch, PayloadReachesTheDispatcherUnescaped)
{
    Dispatch d;
    // Eight payload bytes, with a 03 to remove in the middle and another as the very last byte.
    EXPECT_EQ(d.Decode({0x4E, 0x01, 0x11, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03}), HEVCD_OK);
    ASSERT_EQ(d.rec.seen.size(), 1u);
    EXPECT_EQ(d.rec.seen[0].payload, (Bytes{0x11, 0x00, 0x00, 0x01, 0x00, 0x00}));
    // The reader covers the six unescaped payload bytes, without the header.
    EXPECT_EQ(d.dec->stBitReader.iSize, 6);
    // This length counts the ten bytes as fed, header and both removed bytes included, plus 4.
    EXPECT_EQ(d.dec->stBitReader.iNalLen, 10 + 4);
}

} // namespace

} // namespace nal_unit_test
