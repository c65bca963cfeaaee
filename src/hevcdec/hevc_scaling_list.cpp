// Scaling lists: the standard's defaults and the coded lists.
#include "hevcdec/hevc_bit_reader.h"
#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_param_sets.h"

#include <cstring>

namespace {

// The 8x8 defaults in coded order.
const uint8_t kIntraDefault[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18,
                                   17, 18, 18, 17, 18, 21, 19, 20, 21, 20, 19, 21, 24, 22, 22, 24,
                                   24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29, 31, 35, 35, 31,
                                   29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
// Like the intra table this is in coded order, the order in which HevcParseScalingList stores its
// values, so both kinds of list can be used alike.
const uint8_t kInterDefault[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18,
                                   18, 18, 18, 18, 18, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                   24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28, 28, 28, 28, 28,
                                   28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

int Coefficients(int sizeId)
{
    return sizeId == 0 ? 16 : 64;
}

} // namespace

// Fills the list and its DC value together, so that a default replaces whatever an earlier parse
// left in both.
void HevcDefaultScalingList(HevcScalingList *list, int sizeId, int matrixId)
{
    uint8_t *l = list->aaList[sizeId][matrixId];
    list->aaDc[sizeId][matrixId] = 16;
    if (sizeId == 0) {
        memset(l, 16, 16);
        return;
    }
    // The 32x32 size has just two matrices, 0 intra and 1 inter; the other sizes have three of
    // each, intra first.
    bool intra = sizeId == 3 ? matrixId == 0 : matrixId < 3;
    memcpy(l, intra ? kIntraDefault : kInterDefault, 64);
}

// Reads the lists in coded order straight into list, since later matrices may copy earlier ones of
// the same size. Returns 0, or -1 at the first value out of range, with the lists before it
// already overwritten.
int HevcParseScalingList(HevcScalingList *list, HevcBitReader *r, void *user, HEVCD_LOG_FXN log)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
            uint8_t *l = list->aaList[sizeId][matrixId];
            uint8_t &dc = list->aaDc[sizeId][matrixId];
            if (!HevcReadBit(r)) { // scaling_list_pred_mode_flag
                uint32_t delta = HevcReadUe(r);
                // Compared unsigned before any conversion to int, so a huge delta cannot pass. It
                // keeps ref at 0 or above, and thus on a matrix this call has already filled.
                if (delta > uint32_t(matrixId)) {
                    log(user, kHevcLogError,
                        "HEVCD_Decode : the value of scaling_list_pred_matrix_id_delta should be in the range of "
                        "0~iMatrixId !\n");
                    return -1;
                }
                if (delta == 0) {
                    HevcDefaultScalingList(list, sizeId, matrixId);
                } else {
                    // Matrix 4 with delta 3 copies matrix 1, its DC value included.
                    int ref = matrixId - int(delta);
                    memcpy(l, list->aaList[sizeId][ref], 64);
                    dc = list->aaDc[sizeId][ref];
                }
            } else {
                // The first coefficient is coded as a difference from this start value: 8 for the
                // two small sizes, the DC value for the larger ones.
                int next = 8;
                if (sizeId > 1) {
                    // Widened to 64 bits so that adding 8 cannot overflow. The remainder keeps the
                    // sign in C++, so negatives are lifted by 256: a coded -10 gives -2 and then
                    // 254, while -8 gives 0 and is refused.
                    int64_t value = (int64_t(HevcReadSe(r)) + 8) % 256; // scaling_list_dc_coef_minus8
                    next = int(value < 0 ? value + 256 : value);
                    dc = uint8_t(next);
                    if (dc == 0) {
                        log(user, kHevcLogError,
                            "HEVCD_Decode : the value of scaling_list_dc_coef should be in the range of 1~255 !\n");
                        return -1;
                    }
                }
                for (int i = 0; i < Coefficients(sizeId); ++i) {
                    int32_t delta = HevcReadSe(r);
                    if (delta < -128 || delta > 127) {
                        log(user, kHevcLogError,
                            "HEVCD_Decode : the value of scaling_list_delta_coef should be in the range of -128~127 !\n");
                        return -1;
                    }
                    // Each coefficient is the previous one plus delta, modulo 256: 200 with delta
                    // 100 becomes 44. As next is 1 to 255 and delta at least -128, adding 256
                    // keeps the sum positive before the remainder is taken.
                    next = (next + delta + 256) % 256;
                    if (next == 0) {
                        log(user, kHevcLogError, "HEVCD_Decode : the value of ScalingList should be bigger than 0 !\n");
                        return -1;
                    }
                    l[i] = uint8_t(next);
                }
            }
            if (sizeId > 1 && dc == 0) {
                log(user, kHevcLogError, "HEVCD_Decode : the value of scaling_list_dc_coef should be in the range of 1~255 !\n");
                return -1;
            }
        }
    }
    return 0;
}
