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

enum HevcNalType : int32_t {
    kHevcNalRaslR = 9,
    kHevcNalBlaWLp = 16,
    kHevcNalCraNut = 21,
    kHevcNalVps = 32,
    kHevcNalSps = 33,
    kHevcNalPps = 34,
    kHevcNalEos = 36,
    kHevcNalEob = 37,
    kHevcNalPrefixSei = 39,
    kHevcNalSuffixSei = 40,
};

// Slice types that the decoder decodes (trailing to RASL, BLA to CRA); the
// reserved VCL types are not among them.
inline bool HevcIsDecodedSlice(int32_t type)
{
    return (type >= 0 && type <= kHevcNalRaslR) || (type >= kHevcNalBlaWLp && type <= kHevcNalCraNut);
}

// Result of HevcDecodeNalUnit when a slice opens a new picture.
constexpr HEVCD_ERROR kHevcPictureBoundary = 2;

HEVCD_ERROR HevcParseNalHeader(const uint8_t header[2], HevcNalHeader *out, void *pUserData, HEVCD_LOG_FXN logFxn);

// Copies the payload behind the two header bytes without its emulation-
// prevention bytes; dst may be nal + 2. Returns the bytes written.
int32_t HevcRemoveEmulationPrevention(const uint8_t *nal, int32_t len, uint8_t *dst);

// One NAL unit without its start code: 0, kHevcPictureBoundary or an error.
HEVCD_ERROR HevcDecodeNalUnit(HevcDecoder *dec, uint8_t *nal, int32_t len);
