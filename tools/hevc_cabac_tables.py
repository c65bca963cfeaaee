"""The standard's CABAC tables as the decoder lays out its context states:
one initValue per context index for each initType, the LPS ranges and the
state transitions. Shared by the CABAC encoder (tools/hevc_cabac.py) and
the generator of the decoder's table source."""

# (first index, values for initType 0, 1, 2); inter-only contexts hold 154
# in initType 0.
_ELEMENTS = [
    (0, [153], [153], [153]),  # sao_merge_left/up_flag
    (1, [200], [185], [160]),  # sao_type_idx
    (2, [139, 141, 157], [107, 139, 126], [107, 139, 126]),  # split_cu_flag
    (5, [154], [154], [154]),  # cu_transquant_bypass_flag
    (6, [154, 154, 154], [197, 185, 201], [197, 185, 201]),  # cu_skip_flag
    (9, [154, 154, 154], [154, 154, 154], [154, 154, 154]),  # cu_qp_delta_abs
    (12, [154], [149], [134]),  # pred_mode_flag
    (13, [184, 154, 154, 154], [154, 139, 154, 154], [154, 139, 154, 154]),  # part_mode
    (17, [184], [154], [183]),  # prev_intra_luma_pred_flag
    (18, [63, 154], [152, 154], [152, 154]),  # intra_chroma_pred_mode
    (20, [154], [110], [154]),  # merge_flag
    (21, [154], [122], [137]),  # merge_idx
    (22, [154] * 5, [95, 79, 63, 31, 31], [95, 79, 63, 31, 31]),  # inter_pred_idc
    (27, [154] * 4, [153, 153, 154, 154], [153, 153, 154, 154]),  # ref_idx
    (31, [154] * 3, [140, 154, 154], [169, 154, 154]),  # abs_mvd_greater0_flag
    (34, [154], [198], [198]),  # abs_mvd_greater1_flag
    (35, [154], [168], [168]),  # mvp_lx_flag
    (36, [154], [79], [79]),  # rqt_root_cbf
    (37, [153, 138, 138], [124, 138, 94], [224, 167, 122]),  # split_transform_flag
    (40, [111, 141], [153, 111], [153, 111]),  # cbf_luma
    (42, [94, 138, 182, 154], [149, 107, 167, 154], [149, 92, 167, 154]),  # cbf_cb, cbf_cr
    (46, [139, 139], [139, 139], [139, 139]),  # transform_skip_flag
]
_LAST = ([110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63],
         [125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108],
         [125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93])
_ELEMENTS += [(48, *_LAST), (66, *_LAST)]
_ELEMENTS += [
    (84, [91, 171, 134, 141], [121, 140, 61, 154], [121, 140, 61, 154]),  # coded_sub_block_flag
    (88, [111, 111, 125, 110, 110, 94, 124, 108, 124, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153,
          125, 107, 125, 141, 179, 153, 125, 140, 139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136,
          139, 111],
     [155, 154, 139, 153, 139, 123, 123, 63, 153, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153,
      154, 166, 183, 140, 136, 153, 154, 170, 153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151,
      183, 140],
     [170, 154, 139, 153, 139, 123, 123, 63, 124, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153,
      154, 166, 183, 140, 136, 153, 154, 170, 153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151,
      183, 140]),  # sig_coeff_flag
    (130, [140, 92, 137, 138, 140, 152, 138, 139, 153, 74, 149, 92, 139, 107, 122, 152, 140, 179, 166, 182,
           140, 227, 122, 197],
     [154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 137, 169, 194, 166, 167,
      154, 167, 137, 182],
     [154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 122, 169, 208, 166, 167,
      154, 152, 167, 182]),  # coeff_abs_level_greater1_flag
    (154, [138, 153, 136, 167, 152, 152], [107, 167, 91, 122, 107, 167], [107, 167, 91, 107, 107, 167]),
]

CTX_INIT = 183
CTX_USED = 160


def init_values():
    rows = [[0] * CTX_INIT for _ in range(3)]
    for first, *per_type in _ELEMENTS:
        for t in range(3):
            for i, v in enumerate(per_type[t]):
                rows[t][first + i] = v
    return rows


RANGE_TAB_LPS = [
    (128, 176, 208, 240), (128, 167, 197, 227), (128, 158, 187, 216), (123, 150, 178, 205), (116, 142, 169, 195),
    (111, 135, 160, 185), (105, 128, 152, 175), (100, 122, 144, 166), (95, 116, 137, 158), (90, 110, 130, 150),
    (85, 104, 123, 142), (81, 99, 117, 135), (77, 94, 111, 128), (73, 89, 105, 122), (69, 85, 100, 116),
    (66, 80, 95, 110), (62, 76, 90, 104), (59, 72, 86, 99), (56, 69, 81, 94), (53, 65, 77, 89), (51, 62, 73, 85),
    (48, 59, 69, 80), (46, 56, 66, 76), (43, 53, 63, 72), (41, 50, 59, 69), (39, 48, 56, 65), (37, 45, 54, 62),
    (35, 43, 51, 59), (33, 41, 48, 56), (32, 39, 46, 53), (30, 37, 43, 50), (29, 35, 41, 48), (27, 33, 39, 45),
    (26, 31, 37, 43), (24, 30, 35, 41), (23, 28, 33, 39), (22, 27, 32, 37), (21, 26, 30, 35), (20, 24, 29, 33),
    (19, 23, 27, 31), (18, 22, 26, 30), (17, 21, 25, 28), (16, 20, 23, 27), (15, 19, 22, 25), (14, 18, 21, 24),
    (14, 17, 20, 23), (13, 16, 19, 22), (12, 15, 18, 21), (12, 14, 17, 20), (11, 14, 16, 19), (11, 13, 15, 18),
    (10, 12, 15, 17), (10, 12, 14, 16), (9, 11, 13, 15), (9, 11, 12, 14), (8, 10, 12, 14), (8, 9, 11, 13),
    (7, 9, 11, 12), (7, 9, 10, 12), (7, 8, 10, 11), (6, 8, 9, 11), (6, 7, 9, 10), (6, 7, 8, 9), (2, 2, 2, 2)]

TRANS_IDX_LPS = [0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12, 13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21,
                 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33, 33, 33, 34,
                 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63]


def trans_idx_mps(p):
    return p if p >= 62 else p + 1


def cpp_source():
    """The decoder's table source (src/hevcdec/hevc_cabac_tables.cpp)."""
    def rows(values, per_line=16):
        return "\n".join("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ","
                         for i in range(0, len(values), per_line))
    lps = [0] * 512
    trans = [0] * 256
    for p in range(64):
        for m in range(2):
            s = 2 * p + m
            for q in range(4):
                lps[128 * q + s] = RANGE_TAB_LPS[p][q]
            trans[128 + s] = 2 * trans_idx_mps(p) + m
            trans[128 - 1 - s] = 2 * TRANS_IDX_LPS[p] + (1 - m if p == 0 else m)
    shift = [9] + [8 - (i.bit_length() - 1) for i in range(1, 256)] + [0] * 256
    # What one context-coded bin reads, packed so that one load brings it.
    packed = [lps[i] | shift[lps[i]] << 8 | trans[128 + (i & 127)] << 16 | trans[127 - (i & 127)] << 24
              for i in range(512)]
    out = ["// Made by tools/hevc_cabac_tables.py --cpp; edit that file instead.",
           '#include "hevcdec/hevc_cabac.h"', "",
           "const uint8_t kHevcCabacInitValues[3][kHevcCtxInit] = {"]
    for row in init_values():
        out += ["    {", rows(row), "    },"]
    out += ["};", "", "const uint8_t kHevcLpsRange[512] = {", rows(lps), "};", "",
            "// 8 - floor(log2 i) for 1..255: the shift that brings a range back to 256..511.",
            "const uint8_t kHevcNormShift[512] = {", rows(shift), "};", "",
            "namespace {", "const uint8_t kTransitions[256] = {", rows(trans), "};", "} // namespace", "",
            "const uint8_t *const kHevcStateTransition = kTransitions + 128;", "",
            "const uint32_t kHevcBinTable[512] = {", rows(["0x%08X" % v for v in packed], 8), "};", ""]
    return "\n".join(out)


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["--cpp"]:
        sys.stdout.write(cpp_source())
