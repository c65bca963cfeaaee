#!/usr/bin/env python3
"""A random but conforming H.265 Main-profile stream generator, for tests.

It makes the syntax that a stream of the chosen family may hold with random
decisions (splits, prediction modes, intra modes, motion vectors reaching
far outside the picture, coefficients, QP deltas, SAO, PCM samples) and
codes them with the CABAC encoder of tools/hevc_cabac.py. It reconstructs
nothing: the pictures are whatever a decoder makes of the stream, so a
stream is checked by comparing decoders with each other.

  hevcgen.py --family FAMILY --seed N -o OUT.265 [options]

Families (each also draws SAO, deblocking, QP deltas, sign hiding,
transform skip, AMP and the block sizes at random):
  tiles     tiles of uniform or explicit spacing, filtering across tiles on
            or off, slices and slice segments inside tiles or over whole
            tiles, entry points
  pcm       PCM coding units of 8 to 32 samples, PCM sample depths 1 to 8,
            pcm_loop_filter_disabled_flag
  wpp       wavefront rows with dependent slice segments, also starting
            inside a row
  slices    slices and dependent slice segments ending inside CTB rows
  lossless  transquant bypass coding units, scaling lists (explicit,
            default and predicted from other lists), constrained intra
            prediction flag
  inter     P and B pictures: long-term reference pictures (from the SPS
            list and coded, with and without MSB), reference list
            modification, log2_parallel_merge_level 3 to 6, 8x4 and 4x8
            PUs with merge candidates, constrained intra prediction beside
            inter coding units, temporal motion vector prediction

Options:
  --frames N          pictures (default 3; inter 8)
  --width W --height H  picture size in luma samples (default: random)
  --ctb N             CTB size 16, 32 or 64 (default: random)
  --min-cb N          minimum coding block 8, 16 or 32 (default: random)
  --tile-cols SPEC --tile-rows SPEC
                      tiles family: a count ("3", uniform spacing) or the
                      coded widths of all but the last column in CTBs
                      ("2,1": explicit; the last takes the rest, and a
                      stream whose last column or row has no CTB left is
                      written as asked, invalid)
  --pcm-log2 MIN,MAX  pcm family: log2 of the smallest and largest PCM
                      coding unit, written as asked even when invalid
  --order FILE        writes, per picture in decoding order, its index in
                      output order (one per line)
  --sao FILE          writes the SAO parameters, merges resolved: a line per
                      CTB, in output order and then raster order: picture,
                      CTB address, slice address, the slice's flag for
                      filtering across slices, then per component type (0
                      off, 1 band, 2 edge), edge class, band position and
                      the four signed offsets; and a line per transquant
                      bypass coding unit: picture, "bypass", its luma
                      position and size
  --set NAME=VALUE    overrides one of the drawn settings (a Python literal;
                      --describe lists them), e.g. --set sao=False
  --describe          prints the stream's choices to stderr
"""
import argparse
import ast
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hevc_cabac as cabac  # noqa: E402

FAMILIES = ("tiles", "pcm", "wpp", "slices", "lossless", "inter")

# Context indices of the CABAC encoder's layout (hevc_cabac_tables.py).
SAO_MERGE, SAO_TYPE, SPLIT_CU, TQ_BYPASS, SKIP, CU_QP_DELTA = 0, 1, 2, 5, 6, 9
PRED_MODE, PART_MODE, PREV_INTRA, CHROMA_PRED, MERGE_FLAG, MERGE_IDX = 12, 13, 17, 18, 20, 21
INTER_PRED_IDC, REF_IDX, MVD_GT0, MVD_GT1, MVP_FLAG, RQT_ROOT_CBF = 22, 27, 31, 34, 35, 36
SPLIT_TRANSFORM, CBF_LUMA, CBF_CHROMA = 37, 40, 42

NAL_TRAIL_R, NAL_IDR_W_RADL, NAL_VPS, NAL_SPS, NAL_PPS = 1, 19, 32, 33, 34
PART_2Nx2N, PART_2NxN, PART_Nx2N, PART_NxN, PART_2NxnU, PART_2NxnD, PART_nLx2N, PART_nRx2N = range(8)
SLICE_B, SLICE_P, SLICE_I = 0, 1, 2


def ceil_log2(v):
    return (v - 1).bit_length() if v > 1 else 0


class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits += [(v >> i) & 1 for i in range(n - 1, -1, -1)]

    def ue(self, v):
        code = v + 1
        n = code.bit_length()
        self.u(n - 1, 0)
        self.u(n, code)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def trailing(self):
        self.bits.append(1)
        while len(self.bits) % 8:
            self.bits.append(0)

    def data(self):
        assert len(self.bits) % 8 == 0
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def nal(nal_type, rbsp):
    return b"\x00\x00\x00\x01" + bytes([nal_type << 1, 1]) + escape(rbsp)


def ptl(w):
    w.u(2, 0)
    w.u(1, 0)
    w.u(5, 1)
    w.u(32, 0x60000000)
    w.u(4, 0x9)
    w.u(44, 0)
    w.u(8, 93)


# ---------------------------------------------------------------------------
# Stream parameters


class Params:
    """Everything the parameter sets say, drawn from the family and seed."""

    def __init__(self, rng, args):
        f = args.family
        self.family = f
        r = rng
        inter = f == "inter"
        self.ctb_log2 = {16: 4, 32: 5, 64: 6}[args.ctb] if args.ctb else r.choice([4, 5, 5, 6] if f != "tiles"
                                                                                 else [4, 4, 5])
        if args.min_cb:
            self.min_cb_log2 = {8: 3, 16: 4, 32: 5}[args.min_cb]
        elif inter:
            self.min_cb_log2 = 3 if r.random() < 0.8 else 4
        else:
            self.min_cb_log2 = r.choice([3, 3, 4])
        self.min_cb_log2 = min(self.min_cb_log2, self.ctb_log2)
        self.min_tb_log2 = r.choice([2, 2, 3]) if self.min_cb_log2 > 3 else 2
        self.min_tb_log2 = min(self.min_tb_log2, self.min_cb_log2 - 1)
        self.max_tb_log2 = r.randint(max(self.min_tb_log2, 3), min(self.ctb_log2, 5))
        self.depth_intra = r.randint(0, min(3, self.ctb_log2 - self.min_tb_log2))
        self.depth_inter = r.randint(0, min(3, self.ctb_log2 - self.min_tb_log2))
        cb = 1 << self.min_cb_log2
        ctb = 1 << self.ctb_log2
        if args.width:
            self.width, self.height = args.width, args.height
        else:
            lo_w, lo_h = (3 * ctb, 2 * ctb) if f in ("tiles", "wpp") else (ctb, ctb)
            self.width = r.randrange(max(lo_w, 64), max(lo_w, 64) + 96, cb)
            self.height = r.randrange(max(lo_h, 48), max(lo_h, 48) + 64, cb)
        self.w_ctb = -(-self.width // ctb)
        self.h_ctb = -(-self.height // ctb)
        self.pic_ctbs = self.w_ctb * self.h_ctb
        # Cropping now and then, by even amounts.
        self.conf = None
        if r.random() < 0.25:
            self.conf = (r.randint(0, 2), r.randint(0, 3), r.randint(0, 2), r.randint(0, 3))
        self.amp = r.random() < 0.5
        self.sao = r.random() < 0.7
        self.strong_smoothing = r.random() < 0.5
        self.tmvp = inter and r.random() < 0.7
        # PCM
        self.pcm = f == "pcm" or (f != "lossless" and r.random() < 0.15)
        if self.pcm:
            self.pcm_depth_y = r.randint(1, 8)
            self.pcm_depth_c = r.randint(1, 8)
            hi = min(self.ctb_log2, 5)
            lo = max(self.min_cb_log2, 3)
            if args.pcm_log2:
                self.pcm_min, self.pcm_max = args.pcm_log2
            else:
                self.pcm_min = r.randint(lo, hi)
                self.pcm_max = r.randint(self.pcm_min, hi)
            self.pcm_loop_filter_disabled = r.random() < 0.5
        # Scaling lists
        self.scaling = f == "lossless" or r.random() < 0.15
        self.sps_lists = self.pps_lists = None
        if self.scaling:
            if r.random() < 0.7:
                self.sps_lists = scaling_lists(r)
            if r.random() < 0.6:
                self.pps_lists = scaling_lists(r)
        # PPS
        self.sign_hiding = r.random() < 0.5
        self.cabac_init_present = inter and r.random() < 0.5
        self.init_qp = r.randint(18, 42)
        self.constrained_intra = (f in ("lossless", "inter")) and r.random() < 0.6
        self.transform_skip = r.random() < 0.5
        self.cu_qp_delta = r.random() < 0.6
        self.diff_cu_qp_delta_depth = r.randint(0, self.ctb_log2 - self.min_cb_log2) if self.cu_qp_delta else 0
        self.cb_qp_offset = r.randint(-12, 12) if r.random() < 0.3 else 0
        self.cr_qp_offset = r.randint(-12, 12) if r.random() < 0.3 else 0
        self.slice_chroma_offsets = r.random() < 0.3
        self.transquant_bypass = f == "lossless" or r.random() < 0.1
        self.tiles = f == "tiles"
        self.wpp = f == "wpp" or (f in ("slices", "inter", "pcm", "lossless") and r.random() < 0.3)
        if self.tiles:
            self.tile_layout(r, args)
        self.loop_filter_across_tiles = r.random() < 0.5
        self.loop_filter_across_slices = r.random() < 0.5
        self.deblock_control = r.random() < 0.6
        self.deblock_override = self.deblock_control and r.random() < 0.5
        self.deblock_disabled = self.deblock_control and r.random() < 0.3
        self.beta = r.randint(-6, 6) if self.deblock_control and r.random() < 0.5 else 0
        self.tc = r.randint(-6, 6) if self.deblock_control and r.random() < 0.5 else 0
        self.lists_modification = inter and r.random() < 0.7
        self.par_merge_log2 = r.randint(2, min(6, self.ctb_log2)) if inter else r.randint(2, self.ctb_log2)
        if inter and r.random() < 0.8:
            self.par_merge_log2 = r.randint(min(3, self.ctb_log2), min(6, self.ctb_log2))
        self.dependent_slices = f in ("wpp", "slices", "tiles") or r.random() < 0.3
        self.num_ref_default = (r.randint(0, 3), r.randint(0, 3))
        self.long_term = inter
        self.log2_poc_lsb = 4
        self.dpb = 1
        self.reorder = 0
        self.st_sets_sps = []  # short-term RPS of the SPS: (negative, positive) lists of (delta, used)
        self.lt_sps = []  # (lsb, used)
        # A CTB (raster address) whose QP deltas are written as 27, past their
        # range: a decoder stops inside that CTB, so the contexts of a later
        # wavefront row come from before it. Later segments parse as meant
        # where nothing looks into the CTBs never parsed: no split flags
        # across CTBs (CTB and minimum CB alike), no SAO merges.
        self.bad_qp_delta_ctb = None

    def tile_layout(self, r, args):
        def spec(text, total, count_hint):
            if text is None:
                n = r.randint(1, min(count_hint, total))
                if r.random() < 0.5:
                    return n, True, None
                widths, left = [], total
                for i in range(n - 1):
                    w = r.randint(1, left - (n - 1 - i))
                    widths.append(w)
                    left -= w
                return n, False, widths
            if "," not in text:
                n = int(text)
                return n, True, None
            widths = [int(v) for v in text.split(",")]
            return len(widths) + 1, False, widths
        self.tile_cols, self.tile_uniform_c, self.col_coded = spec(args.tile_cols, self.w_ctb, 4)
        self.tile_rows, self.tile_uniform_r, self.row_coded = spec(args.tile_rows, self.h_ctb, 3)
        if self.tile_cols == 1 and self.tile_rows == 1:
            if self.w_ctb > 1:
                self.tile_cols, self.tile_uniform_c, self.col_coded = 2, True, None
            else:
                self.tile_rows, self.tile_uniform_r, self.row_coded = 2, True, None
        # The spacing flag is one for both directions: explicit spacing codes
        # uniform sizes explicitly.
        self.tile_uniform = self.tile_uniform_c and self.tile_uniform_r
        if not self.tile_uniform:
            if self.col_coded is None:
                self.col_coded = uniform_sizes(self.w_ctb, self.tile_cols)[:-1]
            if self.row_coded is None:
                self.row_coded = uniform_sizes(self.h_ctb, self.tile_rows)[:-1]


def uniform_sizes(total, n):
    return [((i + 1) * total) // n - (i * total) // n for i in range(n)]


def scaling_lists(r):
    """scaling_list_data as a list of (sizeId, matrixId, mode, value):
    ('pred', delta) copies a list (delta 0: the default), ('explicit', dc,
    coefficients)."""
    out = []
    for size_id in range(4):
        for matrix_id in range(2 if size_id == 3 else 6):
            if r.random() < 0.45:
                out.append((size_id, matrix_id, "pred", r.randint(0, matrix_id)))
            else:
                n = min(64, 1 << (4 + 2 * size_id))
                coefs = [r.randint(1, 255) if r.random() < 0.3 else r.randint(8, 40) for _ in range(n)]
                dc = r.randint(1, 255) if size_id > 1 else None
                out.append((size_id, matrix_id, "explicit", (dc, coefs)))
    return out


def write_scaling_lists(w, lists):
    for size_id, matrix_id, mode, value in lists:
        if mode == "pred":
            w.u(1, 0)
            w.ue(value)
            continue
        w.u(1, 1)
        dc, coefs = value
        nxt = 8
        if size_id > 1:
            w.se(dc - 8)
            nxt = dc
        for c in coefs:
            d = (c - nxt) % 256
            if d > 127:
                d -= 256
            w.se(d)
            nxt = c


# ---------------------------------------------------------------------------
# Parameter sets


def vps_rbsp(p):
    w = BitWriter()
    w.u(4, 0)
    w.u(2, 3)
    w.u(6, 0)
    w.u(3, 0)
    w.u(1, 1)
    w.u(16, 0xFFFF)
    ptl(w)
    w.u(1, 1)
    w.ue(p.dpb - 1)
    w.ue(p.reorder)
    w.ue(0)
    w.u(6, 0)
    w.ue(0)
    w.u(1, 0)
    w.u(1, 0)
    w.trailing()
    return w.data()


def write_st_rps(w, idx, num_sets, rps):
    neg, pos = rps
    if idx != 0:
        w.u(1, 0)  # inter_ref_pic_set_prediction_flag
    w.ue(len(neg))
    w.ue(len(pos))
    prev = 0
    for delta, used in neg:
        w.ue(prev - delta - 1)
        w.u(1, used)
        prev = delta
    prev = 0
    for delta, used in pos:
        w.ue(delta - prev - 1)
        w.u(1, used)
        prev = delta


def sps_rbsp(p):
    w = BitWriter()
    w.u(4, 0)
    w.u(3, 0)
    w.u(1, 1)
    ptl(w)
    w.ue(0)
    w.ue(1)
    w.ue(p.width)
    w.ue(p.height)
    w.u(1, 1 if p.conf else 0)
    if p.conf:
        for v in p.conf:
            w.ue(v)
    w.ue(0)
    w.ue(0)
    w.ue(p.log2_poc_lsb - 4)
    w.u(1, 1)
    w.ue(p.dpb - 1)
    w.ue(p.reorder)
    w.ue(0)
    w.ue(p.min_cb_log2 - 3)
    w.ue(p.ctb_log2 - p.min_cb_log2)
    w.ue(p.min_tb_log2 - 2)
    w.ue(p.max_tb_log2 - p.min_tb_log2)
    w.ue(p.depth_inter)
    w.ue(p.depth_intra)
    w.u(1, 1 if p.scaling else 0)
    if p.scaling:
        w.u(1, 1 if p.sps_lists else 0)
        if p.sps_lists:
            write_scaling_lists(w, p.sps_lists)
    w.u(1, 1 if p.amp else 0)
    w.u(1, 1 if p.sao else 0)
    w.u(1, 1 if p.pcm else 0)
    if p.pcm:
        w.u(4, p.pcm_depth_y - 1)
        w.u(4, p.pcm_depth_c - 1)
        w.ue(p.pcm_min - 3)
        w.ue(p.pcm_max - p.pcm_min)
        w.u(1, 1 if p.pcm_loop_filter_disabled else 0)
    w.ue(len(p.st_sets_sps))
    for i, rps in enumerate(p.st_sets_sps):
        write_st_rps(w, i, len(p.st_sets_sps), rps)
    w.u(1, 1 if p.long_term else 0)
    if p.long_term:
        w.ue(len(p.lt_sps))
        for lsb, used in p.lt_sps:
            w.u(p.log2_poc_lsb, lsb)
            w.u(1, used)
    w.u(1, 1 if p.tmvp else 0)
    w.u(1, 1 if p.strong_smoothing else 0)
    w.u(1, 0)
    w.u(1, 0)
    w.trailing()
    return w.data()


def pps_rbsp(p):
    w = BitWriter()
    w.ue(0)
    w.ue(0)
    w.u(1, 1 if p.dependent_slices else 0)
    w.u(1, 0)
    w.u(3, 0)
    w.u(1, 1 if p.sign_hiding else 0)
    w.u(1, 1 if p.cabac_init_present else 0)
    w.ue(p.num_ref_default[0])
    w.ue(p.num_ref_default[1])
    w.se(p.init_qp - 26)
    w.u(1, 1 if p.constrained_intra else 0)
    w.u(1, 1 if p.transform_skip else 0)
    w.u(1, 1 if p.cu_qp_delta else 0)
    if p.cu_qp_delta:
        w.ue(p.diff_cu_qp_delta_depth)
    w.se(p.cb_qp_offset)
    w.se(p.cr_qp_offset)
    w.u(1, 1 if p.slice_chroma_offsets else 0)
    w.u(1, 0)
    w.u(1, 0)
    w.u(1, 1 if p.transquant_bypass else 0)
    w.u(1, 1 if p.tiles else 0)
    w.u(1, 1 if p.wpp else 0)
    if p.tiles:
        w.ue(p.tile_cols - 1)
        w.ue(p.tile_rows - 1)
        w.u(1, 1 if p.tile_uniform else 0)
        if not p.tile_uniform:
            for v in p.col_coded:
                w.ue(v - 1)
            for v in p.row_coded:
                w.ue(v - 1)
        w.u(1, 1 if p.loop_filter_across_tiles else 0)
    w.u(1, 1 if p.loop_filter_across_slices else 0)
    w.u(1, 1 if p.deblock_control else 0)
    if p.deblock_control:
        w.u(1, 1 if p.deblock_override else 0)
        w.u(1, 1 if p.deblock_disabled else 0)
        if not p.deblock_disabled:
            w.se(p.beta)
            w.se(p.tc)
    w.u(1, 1 if p.pps_lists else 0)
    if p.pps_lists:
        write_scaling_lists(w, p.pps_lists)
    w.u(1, 1 if p.lists_modification else 0)
    w.ue(p.par_merge_log2 - 2)
    w.u(1, 0)
    w.u(1, 0)
    w.trailing()
    return w.data()


# ---------------------------------------------------------------------------
# Tiles and slice segments


class Layout:
    """CTB addresses in raster and tile scan, tile ids."""

    def __init__(self, p):
        self.w, self.h = p.w_ctb, p.h_ctb
        cols, rows = [self.w], [self.h]
        if p.tiles:
            if p.tile_uniform:
                cols = uniform_sizes(self.w, p.tile_cols)
                rows = uniform_sizes(self.h, p.tile_rows)
            else:
                cols = fit_sizes(p.col_coded, self.w)
                rows = fit_sizes(p.row_coded, self.h)
        self.col_bd = [sum(cols[:i]) for i in range(len(cols) + 1)]
        self.row_bd = [sum(rows[:i]) for i in range(len(rows) + 1)]
        n = self.w * self.h
        self.rs_to_ts = [0] * n
        self.tile_of_rs = [0] * n
        for rs in range(n):
            x, y = rs % self.w, rs // self.w
            tx = max(i for i in range(len(cols)) if self.col_bd[i] <= x)
            ty = max(j for j in range(len(rows)) if self.row_bd[j] <= y)
            ts = sum(cols) * self.row_bd[ty] + rows[ty] * self.col_bd[tx]
            ts += (y - self.row_bd[ty]) * cols[tx] + x - self.col_bd[tx]
            self.rs_to_ts[rs] = ts
            self.tile_of_rs[rs] = ty * len(cols) + tx
        self.ts_to_rs = [0] * n
        for rs, ts in enumerate(self.rs_to_ts):
            self.ts_to_rs[ts] = rs
        self.tile_of_ts = [self.tile_of_rs[self.ts_to_rs[ts]] for ts in range(n)]

    def tile_start(self, ts):
        return ts == 0 or self.tile_of_ts[ts] != self.tile_of_ts[ts - 1]

    def tile_end(self, ts):
        """True when ts is one past the last CTB of a tile."""
        return ts == len(self.ts_to_rs) or self.tile_start(ts)


def fit_sizes(coded, total):
    """Explicit sizes as the tile tables use them; a layout that leaves the
    last column or row without a CTB (an invalid stream) is clipped."""
    sizes, left = [], total
    for v in coded:
        v = min(v, left - 1)
        if v <= 0:
            break
        sizes.append(v)
        left -= v
    return sizes + [left]


def segment_ok(lay, wpp, a, b):
    """Whether CTBs a..b-1 (tile scan) may form a slice or a slice segment."""
    if lay.tile_of_ts[a] != lay.tile_of_ts[b - 1]:
        if not (lay.tile_start(a) and lay.tile_end(b)):
            return False
    if wpp and a % lay.w != 0 and (b - 1) // lay.w != a // lay.w:
        return False
    return True


def plan_segments(rng, p, lay, max_segments):
    """Slice segments of a picture: a list of (start, end, dependent)."""
    n = lay.w * lay.h
    for _ in range(200):
        k = rng.randint(1, max_segments)
        starts = sorted(set([0] + [rng.randrange(1, n) for _ in range(k - 1)] if n > 1 else [0]))
        bounds = starts + [n]
        if not all(segment_ok(lay, p.wpp, bounds[i], bounds[i + 1]) for i in range(len(starts))):
            continue
        # Slices: the first segment and a random choice of the others.
        slice_starts = [s for i, s in enumerate(starts) if i == 0 or not p.dependent_slices or rng.random() < 0.4]
        sb = slice_starts + [n]
        if not all(segment_ok(lay, p.wpp, sb[i], sb[i + 1]) for i in range(len(slice_starts))):
            continue
        return [(bounds[i], bounds[i + 1], bounds[i] not in slice_starts) for i in range(len(starts))]
    return [(0, n, False)]


# ---------------------------------------------------------------------------
# Reference structure (inter family)


class PicturePlan:
    def __init__(self, poc, display, slice_type, nal_type):
        self.poc = poc
        self.display = display
        self.slice_type = slice_type
        self.nal_type = nal_type
        self.st = ([], [])  # negative, positive: (delta, used)
        self.lt = []  # (poc, used, msb present, from sps)
        self.st_idx = None  # SPS set index, or None: coded in the slice header


def plan_intra(rng, p, frames):
    pics = []
    poc = 0
    for i in range(frames):
        if i == 0 or rng.random() < 0.2:
            poc = 0
            pics.append(PicturePlan(0, i, SLICE_I, NAL_IDR_W_RADL))
        else:
            poc += rng.randint(1, 3)
            pics.append(PicturePlan(poc, i, SLICE_I, NAL_TRAIL_R))
    p.dpb, p.reorder, p.log2_poc_lsb = 1, 0, rng.randint(4, 8)
    # POC gaps stay below half the LSB range.
    return pics


def plan_inter(rng, p, frames):
    step = rng.randint(1, 3)
    order = [0]
    i = 1
    while i < frames:
        g = min(rng.randint(1, 3), frames - i)
        anchor = i + g - 1
        rest = list(range(i, anchor))
        rng.shuffle(rest)
        order += [anchor] + rest
        i += g
    pics = []
    short, long_, coded = [], [], []  # POCs kept short-term, long-term; all coded
    max_refs, max_diff = 0, 0
    lt_from = rng.randint(2, max(2, frames // 2))
    for n, disp in enumerate(order):
        poc = disp * step
        if n == 0:
            pic = PicturePlan(poc, disp, SLICE_I, NAL_IDR_W_RADL)
        else:
            kind = rng.random()
            st = SLICE_B if kind < 0.55 else SLICE_P if kind < 0.92 else SLICE_I
            pic = PicturePlan(poc, disp, st, NAL_TRAIL_R)
            max_diff = max(max_diff, abs(poc - pics[-1].poc))
            # The first picture turns long-term once, and maybe a second.
            if n == lt_from and 0 in short:
                short.remove(0)
                long_.append(0)
            # Only a picture that precedes every later one in output order,
            # so that each later MSB cycle counts forwards.
            later = min(order[n:]) * step
            early = [q for q in short if q < later]
            if n == lt_from + 2 and early and rng.random() < 0.6:
                q = rng.choice(early)
                short.remove(q)
                long_.append(q)
            # Keep at most three short-term pictures.
            while len(short) > 3:
                short.remove(min(short, key=lambda q: abs(q - poc)) if rng.random() < 0.2 else
                             max(short, key=lambda q: abs(q - poc)))
            used_any = False
            neg = sorted([q for q in short if q < poc], reverse=True)
            pos = sorted([q for q in short if q > poc])
            pic.st = ([(q - poc, rng.random() < 0.8) for q in neg], [(q - poc, rng.random() < 0.8) for q in pos])
            for q in long_:
                pic.lt.append([q, rng.random() < 0.7, None, None])
            used_any = any(u for _, u in pic.st[0] + pic.st[1]) or any(e[1] for e in pic.lt)
            if pic.slice_type != SLICE_I and not used_any:
                if pic.st[0] or pic.st[1]:
                    lst = pic.st[0] if pic.st[0] else pic.st[1]
                    lst[0] = (lst[0][0], True)
                else:
                    pic.lt[0][1] = True
            max_refs = max(max_refs, len(short) + len(long_))
        pics.append(pic)
        coded.append(poc)
        short.append(poc)
    # POC LSB: the smallest length that keeps every POC derivable, or more.
    bits = 4
    while (1 << (bits - 1)) <= max_diff:
        bits += 1
    p.log2_poc_lsb = bits + (1 if rng.random() < 0.3 else 0)
    lsb_mask = (1 << p.log2_poc_lsb) - 1
    # Long-term entries: MSB when another picture coded before shares the
    # LSB (or at random), from the SPS list or coded in the slice.
    lt_pocs = sorted({e[0] for pic in pics for e in pic.lt})
    for q in lt_pocs:
        p.lt_sps += [(q & lsb_mask, 1), (q & lsb_mask, 0)]
    if p.lt_sps:
        p.lt_sps.append((rng.randint(0, lsb_mask), rng.randint(0, 1)))
        rng.shuffle(p.lt_sps)
    for n, pic in enumerate(pics):
        before = [x.poc for x in pics[:n]]
        for e in pic.lt:
            clash = sum(1 for q in before if (q & lsb_mask) == (e[0] & lsb_mask)) > 1
            e[2] = clash or rng.random() < 0.3
            e[3] = rng.random() < 0.5
    # Reorder: pictures before in decoding order and after in output order.
    reorder = 0
    for n, pic in enumerate(pics):
        reorder = max(reorder, sum(1 for x in pics[:n] if x.display > pic.display))
    p.reorder = reorder
    p.dpb = min(16, max_refs + reorder + 2)
    # Some short-term sets go into the SPS.
    for pic in pics:
        if pic.nal_type != NAL_IDR_W_RADL and rng.random() < 0.5 and len(p.st_sets_sps) < 6:
            key = (list(pic.st[0]), list(pic.st[1]))
            if key not in p.st_sets_sps:
                p.st_sets_sps.append(key)
            pic.st_idx = p.st_sets_sps.index(key)
    return pics


# ---------------------------------------------------------------------------
# Slice data


class Sub:
    """A substream: its own CABAC encoder (states carried over by the caller)."""

    def __init__(self, states):
        self.enc = cabac.Encoder()
        self.enc.states = list(states)


class PictureCoder:
    def __init__(self, rng, p, lay, plan, pps_lists_active):
        self.r = rng
        self.p = p
        self.lay = lay
        self.plan = plan
        n4w, n4h = (p.width + 3) // 4, (p.height + 3) // 4
        self.n4w, self.n4h = n4w, n4h
        size = n4w * n4h
        self.coded = [False] * size
        self.depth = [0] * size
        self.skip = [0] * size
        self.intra = [False] * size
        self.pcm = [False] * size
        self.mode = [1] * size
        self.slice_of = [-1] * size
        self.tile_of = [-1] * size
        self.wpp_states = None
        self.ds_states = None
        # Per CTB in raster order, merges resolved: per component (type,
        # eo class, band position, four signed offsets), the slice address
        # and the slice's slice_loop_filter_across_slices_enabled_flag.
        self.sao_params = {}
        self.bypass_cus = []  # (x0, y0, size) of transquant bypass CUs

    # -- neighbour access

    def cell(self, x, y):
        return (y >> 2) * self.n4w + (x >> 2)

    def available(self, x, y):
        if x < 0 or y < 0 or x >= self.p.width or y >= self.p.height:
            return False
        c = self.cell(x, y)
        return self.coded[c] and self.slice_of[c] == self.slice_addr and self.tile_of[c] == self.tile_id

    def mark(self, x0, y0, size, **values):
        for y in range(y0, min(y0 + size[1], self.p.height), 4):
            for x in range(x0, min(x0 + size[0], self.p.width), 4):
                c = self.cell(x, y)
                for k, v in values.items():
                    getattr(self, k)[c] = v

    # -- binarisations

    def ctx(self, idx, b):
        self.enc.decision(idx, b)

    def bypass(self, b):
        self.enc.bypass(b)

    def bypass_bits(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bypass((v >> i) & 1)

    def tr_bypass(self, v, cmax):
        for _ in range(v):
            self.bypass(1)
        if v < cmax:
            self.bypass(0)

    # -- the picture

    def code_segment(self, hdr, start, end, states_init):
        """Slice data of one segment: returns the substreams' bytes."""
        p, lay = self.p, self.lay
        self.slice_addr = hdr.slice_addr
        self.hdr = hdr
        subs = []
        self.qp_y = hdr.slice_qp
        stopped = False  # a decoder parses nothing of this segment from the bad CTB on
        for ts in range(start, end):
            rs = lay.ts_to_rs[ts]
            rx, ry = rs % lay.w, rs // lay.w
            self.tile_id = lay.tile_of_ts[ts]
            x0, y0 = rx << p.ctb_log2, ry << p.ctb_log2
            new_sub = ts == start or lay.tile_start(ts) or (p.wpp and rx == 0)
            if new_sub:
                states = self.init_states(ts, rs, start, hdr, states_init)
                subs.append(Sub(states))
                self.enc = subs[-1].enc
            self.ctu(rs, rx, ry, x0, y0, ts)
            if stopped:  # never parsed: not there for later neighbours
                ctb = 1 << p.ctb_log2
                self.mark(x0, y0, (ctb, ctb), coded=False)
            stopped = stopped or rs == p.bad_qp_delta_ctb
            if p.wpp and not stopped and (rx == 1 or (lay.w == 1 and False)):
                self.wpp_states = list(self.enc.states)
            last = ts == end - 1
            self.enc.terminate(1 if last else 0)
            if last:
                if p.dependent_slices:
                    self.ds_states = list(self.enc.states)
            elif lay.tile_start(ts + 1) or (p.wpp and lay.ts_to_rs[ts + 1] % lay.w == 0):
                self.enc.terminate(1)
        return [s.enc.data() for s in subs]

    def init_states(self, ts, rs, start, hdr, states_init):
        p, lay = self.p, self.lay
        if lay.tile_start(ts):
            return states_init
        if p.wpp and rs % lay.w == 0:
            ctb = 1 << p.ctb_log2
            x0, y0 = 0, (rs // lay.w) * ctb
            if self.available_ctb(x0 + ctb, y0 - ctb):
                return list(self.wpp_states)
            return states_init
        if ts == start and hdr.dependent:
            return list(self.ds_states)
        return states_init

    def available_ctb(self, x, y):
        # Before the CTB starts, tile_id is the one of the CTB about to start.
        if x < 0 or y < 0 or x >= self.p.width or y >= self.p.height:
            return False
        c = self.cell(x, y)
        return self.coded[c] and self.slice_of[c] == self.slice_addr

    # -- coding tree unit

    def ctu(self, rs, rx, ry, x0, y0, ts):
        p, lay, hdr = self.p, self.lay, self.hdr
        self.rs = rs
        self.sao_params[rs] = [(0, 0, 0, (0, 0, 0, 0))] * 3
        if hdr.sao_luma or hdr.sao_chroma:
            self.sao(rs, rx, ry, ts)
        self.sao_params[rs] = (self.sao_params[rs], hdr.slice_addr, int(hdr.across_slices))
        self.coding_quadtree(x0, y0, p.ctb_log2, 0)

    def sao(self, rs, rx, ry, ts):
        lay, hdr, r = self.lay, self.hdr, self.r
        merge = 0
        if rx > 0:
            left_in_slice = rs > hdr.slice_addr
            left_in_tile = lay.tile_of_ts[ts] == lay.tile_of_rs[rs - 1]
            if left_in_slice and left_in_tile:
                merge = 1 if r.random() < 0.3 else 0
                self.ctx(SAO_MERGE, merge)
        merge_left = merge
        if ry > 0 and not merge:
            up_in_slice = rs - lay.w >= hdr.slice_addr
            up_in_tile = lay.tile_of_ts[ts] == lay.tile_of_rs[rs - lay.w]
            if up_in_slice and up_in_tile:
                merge = 1 if r.random() < 0.3 else 0
                self.ctx(SAO_MERGE, merge)
        if merge:
            self.sao_params[rs] = list(self.sao_params[rs - 1 if merge_left else rs - lay.w][0])
            return
        sao_type, eo_class = 0, 0
        for c in range(3):
            if not ((hdr.sao_luma and c == 0) or (hdr.sao_chroma and c > 0)):
                continue
            if c < 2:
                sao_type = r.choice([0, 1, 2, 2])
                self.ctx(SAO_TYPE, 1 if sao_type else 0)
                if sao_type:
                    self.bypass(sao_type - 1)
            if sao_type == 0:
                continue
            offsets = [r.randint(0, 7) for _ in range(4)]
            for o in offsets:
                self.tr_bypass(o, 7)
            band = 0
            if sao_type == 1:
                signed = []
                for o in offsets:
                    neg = r.randint(0, 1) if o else 0
                    if o:
                        self.bypass(neg)
                    signed.append(-o if neg else o)
                band = r.randint(0, 31)
                self.bypass_bits(5, band)
            else:
                signed = [offsets[0], offsets[1], -offsets[2], -offsets[3]]
                if c < 2:
                    eo_class = r.randint(0, 3)
                    self.bypass_bits(2, eo_class)
            self.sao_params[rs][c] = (sao_type, eo_class, band, tuple(signed))

    def coding_quadtree(self, x0, y0, log2, depth):
        p = self.p
        size = 1 << log2
        if x0 + size <= p.width and y0 + size <= p.height and log2 > p.min_cb_log2:
            n = 0
            if self.available(x0 - 1, y0) and self.depth[self.cell(x0 - 1, y0)] > depth:
                n += 1
            if self.available(x0, y0 - 1) and self.depth[self.cell(x0, y0 - 1)] > depth:
                n += 1
            split = 1 if self.r.random() < (0.75 if log2 > 4 else 0.45) else 0
            self.ctx(SPLIT_CU + n, split)
        else:
            split = 1 if log2 > p.min_cb_log2 else 0
        if p.cu_qp_delta and log2 >= p.ctb_log2 - p.diff_cu_qp_delta_depth:
            self.qp_delta_coded = False
        if split:
            half = size >> 1
            for dy in (0, half):
                for dx in (0, half):
                    if x0 + dx < p.width and y0 + dy < p.height:
                        self.coding_quadtree(x0 + dx, y0 + dy, log2 - 1, depth + 1)
        else:
            self.coding_unit(x0, y0, log2, depth)

    def coding_unit(self, x0, y0, log2, depth):
        p, r, hdr = self.p, self.r, self.hdr
        size = 1 << log2
        self.bypass_cu = False
        if p.transquant_bypass:
            self.bypass_cu = r.random() < (0.5 if p.family == "lossless" else 0.2)
            self.ctx(TQ_BYPASS, int(self.bypass_cu))
            if self.bypass_cu:
                self.bypass_cus.append((x0, y0, size))
        self.mark(x0, y0, (size, size), coded=True, depth=depth, slice_of=self.slice_addr, tile_of=self.tile_id,
                  skip=0, intra=False, pcm=False, mode=1)
        inter_slice = hdr.slice_type != SLICE_I
        if inter_slice:
            n = 0
            for x, y in ((x0 - 1, y0), (x0, y0 - 1)):
                # The CU itself is marked already; its neighbours lie outside.
                if self.available(x, y) and self.skip[self.cell(x, y)]:
                    n += 1
            skip = 1 if r.random() < 0.2 else 0
            self.ctx(SKIP + n, skip)
            if skip:
                self.mark(x0, y0, (size, size), skip=1)
                self.merge_idx()
                return
        intra = True
        if inter_slice:
            intra = r.random() < 0.25
            self.ctx(PRED_MODE, int(intra))
        part = PART_2Nx2N
        if not intra or log2 == p.min_cb_log2:
            part = self.part_mode(intra, log2)
        if intra:
            self.mark(x0, y0, (size, size), intra=True)
            if (part == PART_2Nx2N and p.pcm and p.pcm_min <= log2 <= p.pcm_max):
                pcm = r.random() < (0.5 if p.family == "pcm" else 0.2)
                self.enc.terminate(int(pcm))
                if pcm:
                    self.mark(x0, y0, (size, size), pcm=True)
                    self.pcm_sample(log2)
                    return
            self.intra_modes(x0, y0, log2, part)
            self.transform_tree(x0, y0, x0, y0, log2, 0, 0, True, part == PART_NxN, part, (1, 1))
            return
        merge_2n = self.prediction_units(x0, y0, log2, part)
        if not (part == PART_2Nx2N and merge_2n):
            root = 1 if r.random() < 0.7 else 0
            self.ctx(RQT_ROOT_CBF, root)
            if not root:
                return
        self.transform_tree(x0, y0, x0, y0, log2, 0, 0, False, False, part, (1, 1))

    def part_mode(self, intra, log2):
        p, r = self.p, self.r
        if intra:
            part = PART_NxN if r.random() < 0.4 else PART_2Nx2N
            self.ctx(PART_MODE, int(part == PART_2Nx2N))
            return part
        if log2 == p.min_cb_log2:
            choices = [PART_2Nx2N, PART_2NxN, PART_Nx2N] + ([PART_NxN] if log2 > 3 else [])
            if log2 == 3:
                choices += [PART_2NxN, PART_Nx2N]  # 8x4 and 4x8 often
            part = r.choice(choices)
            self.ctx(PART_MODE, int(part == PART_2Nx2N))
            if part == PART_2Nx2N:
                return part
            self.ctx(PART_MODE + 1, int(part == PART_2NxN))
            if part == PART_2NxN:
                return part
            if log2 > 3:
                self.ctx(PART_MODE + 2, int(part == PART_Nx2N))
            return part
        if not p.amp:
            part = r.choice([PART_2Nx2N, PART_2NxN, PART_Nx2N])
            self.ctx(PART_MODE, int(part == PART_2Nx2N))
            if part != PART_2Nx2N:
                self.ctx(PART_MODE + 1, int(part == PART_2NxN))
            return part
        part = r.choice([PART_2Nx2N, PART_2NxN, PART_Nx2N, PART_2NxnU, PART_2NxnD, PART_nLx2N, PART_nRx2N])
        self.ctx(PART_MODE, int(part == PART_2Nx2N))
        if part == PART_2Nx2N:
            return part
        horizontal = part in (PART_2NxN, PART_2NxnU, PART_2NxnD)
        self.ctx(PART_MODE + 1, int(horizontal))
        self.ctx(PART_MODE + 3, int(part in (PART_2NxN, PART_Nx2N)))
        if part not in (PART_2NxN, PART_Nx2N):
            self.bypass(int(part in (PART_2NxnD, PART_nRx2N)))
        return part

    def pcm_sample(self, log2):
        p, r = self.p, self.r
        n = 1 << log2
        bits = []
        for depth, count in ((p.pcm_depth_y, n * n), (p.pcm_depth_c, n * n // 2)):
            for _ in range(count):
                v = r.randrange(1 << depth)
                bits += [(v >> i) & 1 for i in range(depth - 1, -1, -1)]
        assert len(bits) % 8 == 0
        data = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        self.enc.raw(data)

    def intra_modes(self, x0, y0, log2, part):
        p, r = self.p, self.r
        size = 1 << log2
        nparts = 4 if part == PART_NxN else 1
        pb = size >> 1 if nparts == 4 else size
        chosen = []
        for i in range(nparts):
            x, y = x0 + (i & 1) * pb, y0 + (i >> 1) * pb
            cands = self.mpm(x, y)
            mode = r.choice(cands) if r.random() < 0.4 else r.randint(0, 34)
            chosen.append((mode, cands))
            self.mark(x, y, (pb, pb), mode=mode)
        for mode, cands in chosen:
            self.ctx(PREV_INTRA, int(mode in cands))
        for mode, cands in chosen:
            if mode in cands:
                self.tr_bypass(cands.index(mode), 2)
            else:
                self.bypass_bits(5, mode - sum(1 for c in cands if c < mode))
        chroma = r.randint(0, 4)
        self.ctx(CHROMA_PRED, int(chroma != 4))
        if chroma != 4:
            self.bypass_bits(2, chroma)
        luma = chosen[0][0]
        if chroma == 4:
            self.chroma_mode = luma
        else:
            m = [0, 26, 10, 1][chroma]
            self.chroma_mode = 34 if m == luma else m
        self.luma_modes = [c[0] for c in chosen]

    def mpm(self, x, y):
        p = self.p

        def cand(xn, yn, above):
            if not self.available(xn, yn):
                return 1
            c = self.cell(xn, yn)
            if not self.intra[c] or self.pcm[c]:
                return 1
            if above and yn < ((y >> p.ctb_log2) << p.ctb_log2):
                return 1
            return self.mode[c]
        a, b = cand(x - 1, y, False), cand(x, y - 1, True)
        if a == b:
            if a < 2:
                return [0, 1, 26]
            return [a, 2 + ((a + 29) % 32), 2 + ((a - 2 + 1) % 32)]
        c = 0 if 0 not in (a, b) else 1 if 1 not in (a, b) else 26
        return [a, b, c]

    def merge_idx(self):
        n = self.hdr.max_merge
        if n > 1:
            v = self.r.randrange(n)
            self.ctx(MERGE_IDX, int(v > 0))
            if v > 0:
                self.tr_bypass(v - 1, n - 2)

    def prediction_units(self, x0, y0, log2, part):
        s = 1 << log2
        h, q = s >> 1, s >> 2
        boxes = {
            PART_2Nx2N: [(0, 0, s, s)],
            PART_2NxN: [(0, 0, s, h), (0, h, s, h)],
            PART_Nx2N: [(0, 0, h, s), (h, 0, h, s)],
            PART_NxN: [(0, 0, h, h), (h, 0, h, h), (0, h, h, h), (h, h, h, h)],
            PART_2NxnU: [(0, 0, s, q), (0, q, s, s - q)],
            PART_2NxnD: [(0, 0, s, s - q), (0, s - q, s, q)],
            PART_nLx2N: [(0, 0, q, s), (q, 0, s - q, s)],
            PART_nRx2N: [(0, 0, s - q, s), (s - q, 0, q, s)],
        }[part]
        first_merge = False
        for i, (dx, dy, w, hh) in enumerate(boxes):
            merge = self.prediction_unit(w, hh, log2)
            if i == 0:
                first_merge = merge
        return first_merge

    def prediction_unit(self, w, h, log2):
        r, hdr = self.r, self.hdr
        merge = 1 if r.random() < 0.4 else 0
        self.ctx(MERGE_FLAG, merge)
        if merge:
            self.merge_idx()
            return True
        idc = 0  # PRED_L0
        if hdr.slice_type == SLICE_B:
            if w + h == 12:
                idc = r.randint(0, 1)
                self.ctx(INTER_PRED_IDC + 4, idc)
            else:
                idc = r.choice([0, 1, 2, 2])
                self.ctx(INTER_PRED_IDC + self.cqt_depth_of(log2), int(idc == 2))
                if idc != 2:
                    self.ctx(INTER_PRED_IDC + 4, idc)
        for lx in (0, 1):
            if (lx == 0 and idc == 1) or (lx == 1 and idc == 0):
                continue
            nref = hdr.num_ref[lx]
            if nref > 1:
                v = r.randrange(nref)
                self.ctx(REF_IDX, int(v > 0))
                if v > 0 and nref > 2:
                    self.ctx(REF_IDX + 1, int(v > 1))
                    if v > 1:
                        self.tr_bypass(v - 2, nref - 3)
            if not (lx == 1 and hdr.mvd_l1_zero and idc == 2):
                self.mvd()
            self.ctx(MVP_FLAG, r.randint(0, 1))
        return False

    def cqt_depth_of(self, log2):
        return self.p.ctb_log2 - log2

    def mvd(self):
        r = self.r

        def value():
            k = r.random()
            if k < 0.3:
                return 0
            if k < 0.8:
                return r.randint(-16, 16)
            if k < 0.95:
                return r.randint(-600, 600)
            return r.randint(-30000, 30000)
        v = [value(), value()]
        a = [abs(x) for x in v]
        self.ctx(MVD_GT0, int(a[0] > 0))
        self.ctx(MVD_GT0, int(a[1] > 0))
        for x in a:
            if x > 0:
                self.ctx(MVD_GT1, int(x > 1))
        for x, s in zip(a, v):
            if x > 0:
                if x > 1:
                    cabac.egk(self.enc, x - 2, 1)
                self.bypass(int(s < 0))

    # -- transform tree

    def transform_tree(self, x0, y0, xb, yb, log2, depth, blk, intra, intra_split, part, parent_cbf):
        p, r = self.p, self.r
        max_depth = (p.depth_intra + int(intra_split)) if intra else p.depth_inter
        inter_split = p.depth_inter == 0 and not intra and part != PART_2Nx2N and depth == 0
        if log2 <= p.max_tb_log2 and log2 > p.min_tb_log2 and depth < max_depth and not (intra_split and depth == 0):
            split = 1 if r.random() < 0.4 else 0
            self.ctx(SPLIT_TRANSFORM + 5 - log2, split)
        else:
            split = int(log2 > p.max_tb_log2 or (intra_split and depth == 0) or inter_split)
        cbf_c = list(parent_cbf)
        if log2 > 2:
            for c in range(2):
                if depth == 0 or parent_cbf[c]:
                    cbf_c[c] = 1 if r.random() < 0.5 else 0
                    self.ctx(CBF_CHROMA + depth, cbf_c[c])
                else:
                    cbf_c[c] = 0
        if split:
            half = 1 << (log2 - 1)
            for i in range(4):
                self.transform_tree(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0, log2 - 1, depth + 1, i,
                                    intra, intra_split, part, cbf_c)
            return
        cbf_l = 1
        if intra or depth != 0 or cbf_c[0] or cbf_c[1]:
            cbf_l = 1 if r.random() < 0.6 else 0
            self.ctx(CBF_LUMA + (1 if depth == 0 else 0), cbf_l)
        self.transform_unit(x0, y0, xb, yb, log2, blk, cbf_l, cbf_c, intra)

    def transform_unit(self, x0, y0, xb, yb, log2, blk, cbf_l, cbf_c, intra):
        p, r = self.p, self.r
        if not (cbf_l or cbf_c[0] or cbf_c[1]):
            return
        if p.cu_qp_delta and not self.qp_delta_coded:
            v = r.randint(-26, 25) if r.random() < 0.2 else r.randint(-4, 4)
            if self.rs == p.bad_qp_delta_ctb:
                v = 27
            a = abs(v)
            prefix = min(a, 5)
            for i in range(prefix):
                self.ctx(CU_QP_DELTA + (0 if i == 0 else 1), 1)
            if prefix < 5:
                self.ctx(CU_QP_DELTA + (0 if prefix == 0 else 1), 0)
            else:
                cabac.egk(self.enc, a - 5, 0)
            if a:
                self.bypass(int(v < 0))
            self.qp_delta_coded = True
        if cbf_l:
            self.residual(x0, y0, log2, 0, intra)
        if log2 > 2:
            for c in range(2):
                if cbf_c[c]:
                    self.residual(x0, y0, log2 - 1, c + 1, intra)
        elif blk == 3:
            for c in range(2):
                if cbf_c[c]:
                    self.residual(xb, yb, 2, c + 1, intra)

    def residual(self, x0, y0, log2, c_idx, intra):
        p, r = self.p, self.r
        n = 1 << log2
        scan = 0
        if intra and (log2 == 2 or (log2 == 3 and c_idx == 0)):
            mode = self.mode[self.cell(x0, y0)] if c_idx == 0 else self.chroma_mode
            scan = 2 if 6 <= mode <= 14 else 1 if 22 <= mode <= 30 else 0
        tskip = -1
        if p.transform_skip and not self.bypass_cu and log2 == 2:
            tskip = r.randint(0, 1)
        levels = [0] * (n * n)
        count = r.choice([1, 1, 2, 3, 5, 8, 16, n * n // 2])
        for _ in range(count):
            fx = int(n * r.random() ** 2.5)
            fy = int(n * r.random() ** 2.5)
            k = r.random()
            mag = (1 if k < 0.5 else r.randint(2, 4) if k < 0.8 else r.randint(5, 40) if k < 0.97
                   else r.randint(41, 3000))
            levels[fy * n + fx] = mag if r.random() < 0.5 else -mag
        hiding = p.sign_hiding and not self.bypass_cu
        if hiding:
            self.hide_signs(levels, log2, scan)
        cabac.residual(self.enc, log2, c_idx, scan, 1 if hiding else 0, tskip, levels)

    @staticmethod
    def hide_signs(levels, log2, scan):
        n = 1 << log2
        sb_order = cabac.scan_order(n >> 2, scan)
        in_order = cabac.scan_order(4, scan)
        for xs, ys in sb_order:
            pos = [(ys * 4 + yp) * n + xs * 4 + xp for xp, yp in in_order]
            sig = [k for k, q in enumerate(pos) if levels[q]]
            if sig and sig[-1] - sig[0] > 3:
                total = sum(abs(levels[q]) for q in pos)
                q = pos[sig[0]]
                levels[q] = -abs(levels[q]) if total % 2 else abs(levels[q])


# ---------------------------------------------------------------------------
# Slice headers


class SliceHeader:
    pass


def write_slice_header(p, lay, plan, hdr, entry_sizes):
    w = BitWriter()
    w.u(1, int(hdr.start == 0))
    if 16 <= plan.nal_type <= 23:
        w.u(1, 0)
    w.ue(0)
    if hdr.start != 0:
        if p.dependent_slices:
            w.u(1, int(hdr.dependent))
        w.u(ceil_log2(lay.w * lay.h), lay.ts_to_rs[hdr.start])
    if not hdr.dependent:
        w.ue(hdr.slice_type)
        if plan.nal_type not in (19, 20):
            w.u(p.log2_poc_lsb, plan.poc & ((1 << p.log2_poc_lsb) - 1))
            if plan.st_idx is not None:
                w.u(1, 1)
                if len(p.st_sets_sps) > 1:
                    w.u(ceil_log2(len(p.st_sets_sps)), plan.st_idx)
            else:
                w.u(1, 0)
                write_st_rps(w, len(p.st_sets_sps), len(p.st_sets_sps), plan.st)
            if p.long_term:
                write_long_term(w, p, plan)
            if p.tmvp:
                w.u(1, int(hdr.tmvp))
        if p.sao:
            w.u(1, int(hdr.sao_luma))
            w.u(1, int(hdr.sao_chroma))
        if hdr.slice_type != SLICE_I:
            w.u(1, int(hdr.override))
            if hdr.override:
                w.ue(hdr.num_ref[0] - 1)
                if hdr.slice_type == SLICE_B:
                    w.ue(hdr.num_ref[1] - 1)
            if p.lists_modification and hdr.num_curr > 1:
                for lx in range(2 if hdr.slice_type == SLICE_B else 1):
                    entries = hdr.list_entry[lx]
                    w.u(1, int(entries is not None))
                    if entries is not None:
                        for e in entries:
                            w.u(ceil_log2(hdr.num_curr), e)
            if hdr.slice_type == SLICE_B:
                w.u(1, int(hdr.mvd_l1_zero))
            if p.cabac_init_present:
                w.u(1, int(hdr.cabac_init))
            if hdr.tmvp:
                if hdr.slice_type == SLICE_B:
                    w.u(1, int(hdr.col_l0))
                if hdr.num_ref[0 if hdr.col_l0 else 1] > 1:
                    w.ue(hdr.col_ref)
            w.ue(5 - hdr.max_merge)
        w.se(hdr.slice_qp - p.init_qp)
        if p.slice_chroma_offsets:
            w.se(hdr.cb)
            w.se(hdr.cr)
        if p.deblock_override:
            w.u(1, int(hdr.deblock_override))
        if hdr.deblock_override:
            w.u(1, int(hdr.deblock_disabled))
            if not hdr.deblock_disabled:
                w.se(hdr.beta)
                w.se(hdr.tc)
        if p.loop_filter_across_slices and (hdr.sao_luma or hdr.sao_chroma or not hdr.deblock_disabled):
            w.u(1, int(hdr.across_slices))
    if p.tiles or p.wpp:
        w.ue(len(entry_sizes))
        if entry_sizes:
            bits = max(max(s - 1 for s in entry_sizes).bit_length(), 1)
            w.ue(bits - 1)
            for s in entry_sizes:
                w.u(bits, s - 1)
    w.trailing()  # byte_alignment()
    return w.data()


def write_long_term(w, p, plan):
    lsb_mask = (1 << p.log2_poc_lsb) - 1
    from_sps, coded = [], []
    for poc, used, msb, sps in plan.lt:
        entry = (poc, used, msb)
        if sps and (poc & lsb_mask, int(used)) in p.lt_sps:
            from_sps.append(entry)
        else:
            coded.append(entry)
    cur_msb = plan.poc - (plan.poc & lsb_mask)

    def cycles(entries):
        # Entries without MSB first: the cycle is summed over the group.
        entries.sort(key=lambda e: (e[2], (cur_msb - (e[0] - (e[0] & lsb_mask))) if e[2] else 0))
        return entries
    if p.lt_sps:
        w.ue(len(from_sps))
    w.ue(len(coded))
    for group, is_sps in ((cycles(from_sps), True), (cycles(coded), False)):
        prev = 0
        for poc, used, msb in group:
            if is_sps:
                if len(p.lt_sps) > 1:
                    w.u(ceil_log2(len(p.lt_sps)), p.lt_sps.index((poc & lsb_mask, int(used))))
            else:
                w.u(p.log2_poc_lsb, poc & lsb_mask)
                w.u(1, int(used))
            w.u(1, int(msb))
            if msb:
                cyc = (cur_msb - (poc - (poc & lsb_mask))) >> p.log2_poc_lsb
                w.ue(cyc - prev)
                prev = cyc


def make_header(rng, p, plan, start, dependent, lay, base):
    """A segment's header fields; the slices of a picture share most of them."""
    h = SliceHeader()
    h.start = start
    h.dependent = dependent
    h.slice_addr = lay.ts_to_rs[start]
    if dependent:
        for k, v in vars(base).items():
            if k not in ("start", "dependent", "slice_addr"):
                setattr(h, k, v)
        h.slice_addr = base.slice_addr
        return h
    h.slice_type = plan.slice_type
    h.sao_luma = p.sao and rng.random() < 0.8
    h.sao_chroma = p.sao and rng.random() < 0.7
    h.slice_qp = max(0, min(51, p.init_qp + rng.randint(-6, 6)))
    # The sums with the PPS offsets stay within -12..12.
    h.cb = rng.randint(max(-4, -12 - p.cb_qp_offset), min(4, 12 - p.cb_qp_offset)) if p.slice_chroma_offsets else 0
    h.cr = rng.randint(max(-4, -12 - p.cr_qp_offset), min(4, 12 - p.cr_qp_offset)) if p.slice_chroma_offsets else 0
    h.deblock_override = p.deblock_override and rng.random() < 0.5
    h.deblock_disabled = p.deblock_disabled
    h.beta, h.tc = p.beta, p.tc
    if h.deblock_override:
        h.deblock_disabled = rng.random() < 0.3
        h.beta, h.tc = rng.randint(-6, 6), rng.randint(-6, 6)
    h.across_slices = rng.random() < 0.5 if p.loop_filter_across_slices else False
    h.tmvp = False
    h.num_ref = [0, 0]
    h.num_curr = 0
    if plan.slice_type != SLICE_I or p.tmvp:
        pic_shared = getattr(plan, "shared", None)
        if pic_shared is None:
            pic_shared = plan.shared = inter_fields(rng, p, plan)
        for k, v in pic_shared.items():
            setattr(h, k, v)
    return h


def inter_fields(rng, p, plan):
    """Header fields every slice of an inter picture repeats (the collocated
    picture must be the same in all of them)."""
    f = {}
    # Every picture but the IDR one enables it, so that no picture forbids
    # its followers the motion of earlier ones.
    f["tmvp"] = p.tmvp and plan.nal_type != NAL_IDR_W_RADL
    if plan.slice_type == SLICE_I:
        return {"tmvp": f["tmvp"]}
    num_curr = sum(1 for _, u in plan.st[0] + plan.st[1] if u) + sum(1 for e in plan.lt if e[1])
    f["num_curr"] = num_curr
    default = [p.num_ref_default[0] + 1, p.num_ref_default[1] + 1]
    f["override"] = rng.random() < 0.6
    num_ref = [rng.randint(1, 4), rng.randint(1, 4)] if f["override"] else default
    if plan.slice_type == SLICE_P:
        num_ref[1] = 0
    f["num_ref"] = num_ref
    entries = [None, None]
    if p.lists_modification and num_curr > 1:
        for lx in range(2 if plan.slice_type == SLICE_B else 1):
            if rng.random() < 0.6:
                entries[lx] = [rng.randrange(num_curr) for _ in range(num_ref[lx])]
    f["list_entry"] = entries
    f["mvd_l1_zero"] = rng.random() < 0.3
    f["cabac_init"] = rng.random() < 0.5 and p.cabac_init_present
    f["col_l0"] = plan.slice_type == SLICE_P or rng.random() < 0.5
    f["col_ref"] = rng.randrange(num_ref[0 if f["col_l0"] else 1])
    f["max_merge"] = rng.randint(1, 5)
    return f


# ---------------------------------------------------------------------------
# The stream


def init_type(hdr):
    if hdr.slice_type == SLICE_I:
        return 0
    if hdr.slice_type == SLICE_P:
        return 2 if getattr(hdr, "cabac_init", False) else 1
    return 1 if getattr(hdr, "cabac_init", False) else 2


def generate(args):
    rng = random.Random(args.seed * 7919 + FAMILIES.index(args.family))
    p = Params(rng, args)
    for item in args.set or []:
        name, value = item.split("=", 1)
        if not hasattr(p, name):
            sys.exit(f"hevcgen.py: no setting {name}")
        setattr(p, name, ast.literal_eval(value))
    frames = args.frames or (8 if p.family == "inter" else 3)
    plans = plan_inter(rng, p, frames) if p.family == "inter" else plan_intra(rng, p, frames)
    lay = Layout(p)
    out = bytearray()
    out += nal(NAL_VPS, vps_rbsp(p))
    out += nal(NAL_SPS, sps_rbsp(p))
    out += nal(NAL_PPS, pps_rbsp(p))
    max_segments = {"slices": 6, "wpp": 6, "tiles": 6}.get(p.family, 3)
    for plan in plans:
        coder = PictureCoder(rng, p, lay, plan, p.pps_lists)
        segments = plan_segments(rng, p, lay, max_segments)
        plan.segments = segments
        base = None
        for start, end, dependent in segments:
            hdr = make_header(rng, p, plan, start, dependent, lay, base)
            if not dependent:
                base = hdr
            probe = cabac.Encoder()
            probe.init(init_type(hdr), hdr.slice_qp)
            subs = coder.code_segment(hdr, start, end, probe.states)
            sizes = [len(escape(s)) for s in subs[:-1]]
            header = write_slice_header(p, lay, plan, hdr, sizes)
            out += b"\x00\x00\x01" + bytes([plan.nal_type << 1, 1]) + escape(header + b"".join(subs))
        plan.sao = coder.sao_params
        plan.bypass_cus = coder.bypass_cus
    if args.describe:
        desc = {k: v for k, v in vars(p).items() if not k.startswith("_")}
        print(desc, file=sys.stderr)
        for pl in plans:
            print(f"poc {pl.poc} display {pl.display} type {pl.slice_type} st {pl.st} lt {pl.lt} "
                  f"segments {pl.segments}",
                  file=sys.stderr)
    return bytes(out), plans


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0], epilog=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter, usage=argparse.SUPPRESS)
    ap.add_argument("--family", choices=FAMILIES, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--frames", type=int)
    ap.add_argument("--width", type=int)
    ap.add_argument("--height", type=int)
    ap.add_argument("--ctb", type=int, choices=(16, 32, 64))
    ap.add_argument("--min-cb", type=int, choices=(8, 16, 32))
    ap.add_argument("--tile-cols")
    ap.add_argument("--tile-rows")
    ap.add_argument("--pcm-log2", type=lambda s: tuple(int(v) for v in s.split(",")))
    ap.add_argument("--order")
    ap.add_argument("--sao")
    ap.add_argument("--describe", action="store_true")
    ap.add_argument("--set", action="append")
    args = ap.parse_args()
    if (args.width is None) != (args.height is None):
        ap.error("--width and --height go together")
    data, plans = generate(args)
    with open(args.output, "wb") as f:
        f.write(data)
    if args.order:
        with open(args.order, "w") as f:
            f.write("".join(f"{pl.display}\n" for pl in plans))
    if args.sao:
        with open(args.sao, "w") as f:
            for pl in sorted(plans, key=lambda pl: pl.display):
                for rs in sorted(pl.sao):
                    comps, addr, across = pl.sao[rs]
                    f.write(f"{pl.display} {rs} {addr} {across}")
                    for t, eo, band, offs in comps:
                        f.write(f" {t} {eo} {band} " + " ".join(map(str, offs)))
                    f.write("\n")
                for x0, y0, size in pl.bypass_cus:
                    f.write(f"{pl.display} bypass {x0} {y0} {size}\n")


if __name__ == "__main__":
    main()
