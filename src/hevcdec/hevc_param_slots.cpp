// Parameter-set slots: a slot is made when the stream first sends its id and
// stays with the decoder until it is deleted, so that creating a decoder
// costs no parameter-set memory and a decoder holds only the sets its stream
// uses.
#include "hevcdec/hevc_alloc.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

namespace {

constexpr size_t RoundUpBlock(size_t n)
{
    return (n + kHevcBlockAlign - 1) / kHevcBlockAlign * kHevcBlockAlign;
}

template <class T> T *Slot(HevcDecoder *dec, T **slot, size_t size)
{
    if (!*slot)
        *slot = static_cast<T *>(HevcTrackedAllocLate(&dec->stAllocTracker, size));
    return *slot;
}

} // namespace

HevcVps *HevcVpsSlot(HevcDecoder *dec, int id)
{
    return Slot(dec, &dec->apVps[id], sizeof(HevcVps));
}

HevcSps *HevcSpsSlot(HevcDecoder *dec, int id)
{
    return Slot(dec, &dec->apSps[id], sizeof(HevcSps));
}

HevcPps *HevcPpsSlot(HevcDecoder *dec, int id)
{
    if (dec->apPps[id])
        return dec->apPps[id];
    // One block: the set, its tile tables and their address maps for the
    // largest picture, in CTBs of 16.
    const size_t ctbs = size_t(dec->iMaxWidth / 16) * size_t(dec->iMaxHeight / 16);
    const size_t tilesAt = RoundUpBlock(sizeof(HevcPps)), mapsAt = tilesAt + RoundUpBlock(sizeof(HevcTileTables));
    auto *block = static_cast<uint8_t *>(
        HevcTrackedAllocLate(&dec->stAllocTracker, mapsAt + 3 * ctbs * sizeof(int32_t)));
    if (!block)
        return nullptr;
    auto *pps = reinterpret_cast<HevcPps *>(block);
    auto *tiles = reinterpret_cast<HevcTileTables *>(block + tilesAt);
    auto *maps = reinterpret_cast<int32_t *>(block + mapsAt);
    tiles->iCapacity = int32_t(ctbs);
    tiles->piCtbAddrRsToTs = maps;
    tiles->piCtbAddrTsToRs = maps + ctbs;
    tiles->piTileId = maps + 2 * ctbs;
    pps->pstTiles = tiles;
    return dec->apPps[id] = pps;
}
