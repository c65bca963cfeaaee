// NAL units: the two-byte header, emulation prevention and the dispatch by type.
#pragma once

#include "hevcd.h"

#include <cstdint>

struct HevcDecoder;

struct HevcNalHeader {
    int32_t forbidden_zero_bit;
    int32_t nal_unit_type;
    int32_t nuh_layer_id;
    int32_t nuh_temporal_id; // nuh_temporal_id_plus1 - 1
};

// nal_unit_type values; the reserved ones are named where a rule takes them in.
enum HevcNalType : int32_t {
    kHevcNalTrailN = 0,
    kHevcNalTrailR = 1,
    kHevcNalTsaN = 2,
    kHevcNalTsaR = 3,
    kHevcNalStsaN = 4,
    kHevcNalStsaR = 5,
    kHevcNalRadlN = 6,
    kHevcNalRadlR = 7,
    kHevcNalRaslN = 8,
    kHevcNalRaslR = 9,
    kHevcNalRsvVclN14 = 14,
    kHevcNalBlaWLp = 16,
    kHevcNalBlaWRadl = 17,
    kHevcNalBlaNLp = 18,
    kHevcNalIdrWRadl = 19,
    kHevcNalIdrNLp = 20,
    kHevcNalCraNut = 21,
    kHevcNalRsvIrapVcl23 = 23,
    kHevcNalVps = 32,
    kHevcNalSps = 33,
    kHevcNalPps = 34,
    kHevcNalEos = 36,
    kHevcNalEob = 37,
    kHevcNalPrefixSei = 39,
    kHevcNalSuffixSei = 40,
};

// Intra random access point pictures, the reserved IRAP types included.
constexpr bool HevcIsIrap(int32_t type)
{
    return type >= kHevcNalBlaWLp && type <= kHevcNalRsvIrapVcl23;
}

constexpr bool HevcIsIdr(int32_t type)
{
    return type == kHevcNalIdrWRadl || type == kHevcNalIdrNLp;
}

constexpr bool HevcIsBla(int32_t type)
{
    return type >= kHevcNalBlaWLp && type <= kHevcNalBlaNLp;
}

constexpr bool HevcIsRasl(int32_t type)
{
    return type == kHevcNalRaslN || type == kHevcNalRaslR;
}

// Pictures that do not anchor the POC of the pictures after them: TRAIL_N,
// and RADL_N up to the reserved type 14 (RADL, RASL and reserved types).
constexpr bool HevcIsPocAnchorless(int32_t type)
{
    return type == kHevcNalTrailN || (type >= kHevcNalRadlN && type <= kHevcNalRsvVclN14);
}

// Sub-layer non-reference pictures: no picture of their own sub-layer
// predicts from them (the even types up to the reserved type 14).
constexpr bool HevcIsSubLayerNonRef(int32_t type)
{
    return type >= kHevcNalTrailN && type <= kHevcNalRsvVclN14 && type % 2 == 0;
}

// Slice types that the decoder decodes (trailing to RASL, BLA to CRA); the
// reserved VCL types are not among them.
constexpr bool HevcIsDecodedSlice(int32_t type)
{
    return (type >= kHevcNalTrailN && type <= kHevcNalRaslR) || (type >= kHevcNalBlaWLp && type <= kHevcNalCraNut);
}

// Result of HevcDecodeNalUnit when a slice opens a new picture.
constexpr HEVCD_ERROR kHevcPictureBoundary = 2;

HEVCD_ERROR HevcParseNalHeader(const uint8_t header[2], HevcNalHeader *out, void *pUserData, HEVCD_LOG_FXN logFxn);

// Where a payload's emulation-prevention bytes stood: their offsets in the
// escaped payload (behind the two header bytes), in order; iCount may exceed
// iCapacity, in which case the offsets past it are not kept.
struct HevcEscapes {
    int32_t *piPos;
    int32_t iCapacity;
    int32_t iCount;
};

// Copies the payload behind the two header bytes without its emulation-
// prevention bytes; dst may be nal + 2. Returns the bytes written. With
// escapes, also lists where the removed bytes stood.
int32_t HevcRemoveEmulationPrevention(const uint8_t *nal, int32_t len, uint8_t *dst, HevcEscapes *escapes = nullptr);

// The offset in the unescaped payload of the byte at offset escaped of the
// escaped payload (a removed byte maps to the byte after it), and the other
// way round; -1 when escapes did not keep every removed byte.
int32_t HevcUnescapedOffset(const HevcEscapes &escapes, int64_t escaped);
int64_t HevcEscapedOffset(const HevcEscapes &escapes, int32_t unescaped);

// One NAL unit without its start code: 0, kHevcPictureBoundary or an error.
HEVCD_ERROR HevcDecodeNalUnit(HevcDecoder *dec, uint8_t *nal, int32_t len);
