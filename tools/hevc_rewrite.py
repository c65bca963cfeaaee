#!/usr/bin/env python3
"""Rewrites the headers of an H.265 stream of the stream table
(tools/hevc_streams.py): parses and re-emits its VPS, SPS, PPS and slice
segment headers and copies the byte-aligned slice data, to make streams with
header features the encoder never writes.

  hevc_rewrite.py VARIANT IN OUT [--seed N]   writes OUT and OUT.order
  hevc_rewrite.py --list                      prints the variants

OUT.order lists the pictures that leave the decoder, in decoding order, one
"SEQ POC" line each (SEQ counts coded video sequences), so that a test can
put pictures of the display order into decoding order.

Variants:
  ids               other VPS, SPS and PPS ids (3, 5 and 41)
  extra_bits        num_extra_slice_header_bits 2 with random reserved flags
  header_extension  slice header extensions of 0 to 5 random bytes
  pic_output        output_flag_present_flag; every third picture pic_output_flag 0
  bla16 bla17 bla18 each CRA after the first picture becomes a BLA of that
                    type behind an end-of-sequence unit; leading pictures the
                    type does not allow are left out
  deblock_override  deblocking overrides: per slice disabled or random offsets
  cabac_init        cabac_init_present_flag with cabac_init_flag 0
  lf_across_slices  per-slice slice_loop_filter_across_slices_enabled_flag;
                    lf_across_pictures the same per picture, lf_across_all0
                    and lf_across_all1 the same everywhere
  chroma_qp_offsets random slice_cb_qp_offset and slice_cr_qp_offset
  no_output_prior   no_output_of_prior_pics_flag 1 on every IRAP picture
  rps_pad0 rps_pad1 rps_pad2
                    each slice's short-term set coded in the slice and
                    filled with unused pictures far back up to
                    sps_max_dec_pic_buffering_minus1 + 0, 1 or 2 pictures
  reserved_nals     NAL units of reserved and unspecified types inserted
  layer1            copies of parameter sets and slices with nuh_layer_id 1 inserted
  trail_n           TRAIL_R pictures become TRAIL_N, still references by their sets
  ids_far           SPS ids 0 and 15 in turn from one IDR or BLA to the next,
                    each PPS sent as ids 0 and 63 over the SPS just sent (63
                    with another initial QP, made up in its slices'
                    slice_qp_delta), pictures naming 0 and 63 in turn: every
                    id is sent again with new contents, no picture changes
  pps_mid_picture   (damaged) slices after a picture's first name another PPS
  repeated_slices   (damaged) every slice segment after the first sent twice
"""
import argparse
import random
import sys


# ---------------------------------------------------------------- bits

class Reader:
    def __init__(self, data):
        self.bits = "".join(f"{b:08b}" for b in data)
        self.pos = 0

    def u(self, n):
        if n == 0:
            return 0
        if self.pos + n > len(self.bits):
            raise ValueError("read past the end")
        v = int(self.bits[self.pos:self.pos + n], 2)
        self.pos += n
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def raw(self, start):
        return self.bits[start:self.pos]

    def stop_bit(self):
        """Position of the rbsp_stop_one_bit: the last 1 bit."""
        return self.bits.rindex("1")


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        if n:
            assert 0 <= v < (1 << n), (n, v)
            self.bits.append(format(v, f"0{n}b"))

    def ue(self, v):
        assert v >= 0
        code = format(v + 1, "b")
        self.bits.append("0" * (len(code) - 1) + code)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def raw(self, bits):
        self.bits.append(bits)

    def trailing(self):
        """rbsp_trailing_bits or byte_alignment: a one, then zeros to a byte."""
        self.bits.append("1")
        n = len("".join(self.bits))
        self.bits.append("0" * (-n % 8))

    def data(self):
        s = "".join(self.bits)
        assert len(s) % 8 == 0
        return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))


def ceil_log2(n):
    return (n - 1).bit_length() if n > 1 else 0


# ---------------------------------------------------------------- NAL units

def split(stream):
    """(type, layer, tid, rbsp) of each NAL unit."""
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        while k + 1 < len(starts) and end > s and stream[end - 1] == 0:
            end -= 1
        if end - s < 2:
            continue
        h0, h1 = stream[s], stream[s + 1]
        rbsp, zeros = bytearray(), 0
        for b in stream[s + 2:end]:
            if zeros >= 2 and b == 3:
                zeros = 0
                continue
            zeros = zeros + 1 if b == 0 else 0
            rbsp.append(b)
        units.append({"type": (h0 >> 1) & 63, "layer": (h0 & 1) << 5 | h1 >> 3, "tid": (h1 & 7) - 1,
                      "rbsp": bytes(rbsp)})
    return units


def join(units):
    out = bytearray()
    for u in units:
        out += b"\x00\x00\x00\x01"
        out += bytes([u["type"] << 1 | u["layer"] >> 5, (u["layer"] & 31) << 3 | (u["tid"] + 1)])
        zeros = 0
        for b in u["rbsp"]:
            if zeros == 2 and b <= 3:
                out.append(3)
                zeros = 0
            out.append(b)
            zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def is_slice(t):
    return t <= 9 or 16 <= t <= 21


def is_irap(t):
    return 16 <= t <= 23


# ---------------------------------------------------------------- parameter sets

def profile_tier_level(r, max_sub_layers_minus1):
    r.u(88)
    r.u(8)
    present = []
    for _ in range(max_sub_layers_minus1):
        present.append((r.u(1), r.u(1)))
    if max_sub_layers_minus1 > 0:
        for _ in range(max_sub_layers_minus1, 8):
            r.u(2)
    for profile, level in present:
        if profile:
            r.u(88)
        if level:
            r.u(8)


def scaling_list_data(r):
    for size in range(4):
        for _ in range(0, 6, 3 if size == 3 else 1):
            if not r.u(1):
                r.ue()
            else:
                n = min(64, 1 << (4 + (size << 1)))
                if size > 1:
                    r.se()
                for _ in range(n):
                    r.se()


def st_ref_pic_set(r, idx, sets):
    """Parses one short-term set; returns its negative and its positive
    entries, nearest first, as (delta POC, used by the current picture)."""
    if idx != 0 and r.u(1):
        delta_idx = r.ue() + 1 if idx == len(sets) else 1
        sign, abs_minus1 = r.u(1), r.ue()
        delta_rps = (1 - 2 * sign) * (abs_minus1 + 1)
        ref = sets[idx - delta_idx]
        ref_all = [d for d, _ in ref[0] + ref[1]] + [0]
        new = []
        for d in ref_all:
            used = r.u(1)
            if used or r.u(1):
                new.append((d + delta_rps, used))
        return (sorted([e for e in new if e[0] < 0], reverse=True), sorted(e for e in new if e[0] > 0))
    num_neg, num_pos = r.ue(), r.ue()
    sides = []
    for n, step in ((num_neg, -1), (num_pos, 1)):
        side, poc = [], 0
        for _ in range(n):
            poc += step * (r.ue() + 1)
            side.append((poc, r.u(1)))
        sides.append(side)
    return sides[0], sides[1]


def write_st_ref_pic_set(w, idx, neg, pos):
    """An explicit set (not predicted from another)."""
    if idx != 0:
        w.u(1, 0)
    w.ue(len(neg))
    w.ue(len(pos))
    for side in (neg, pos):
        prev = 0
        for d, used in side:
            w.ue(abs(d - prev) - 1)
            w.u(1, used)
            prev = d


def parse_vps(rbsp):
    return {"id": rbsp[0] >> 4}


def rewrite_vps(rbsp, new_id):
    return bytes([(new_id << 4) | (rbsp[0] & 15)]) + rbsp[1:]


def parse_sps(rbsp):
    r = Reader(rbsp)
    s = {"vps": r.u(4)}
    sub = r.u(3)
    r.u(1)
    profile_tier_level(r, sub)
    s["id_at"] = r.pos
    s["id"] = r.ue()
    s["id_end"] = r.pos
    s["chroma"] = r.ue()
    if s["chroma"] == 3:
        r.u(1)
    w, h = r.ue(), r.ue()
    if r.u(1):
        for _ in range(4):
            r.ue()
    r.ue()
    r.ue()
    s["log2_poc"] = r.ue() + 4
    ordering = r.u(1)
    for _ in range(0 if ordering else sub, sub + 1):
        s["max_dec_minus1"] = r.ue()  # that of the highest sub-layer remains
        r.ue()
        r.ue()
    min_cb = r.ue() + 3
    ctb = min_cb + r.ue()
    r.ue()
    r.ue()
    r.ue()
    r.ue()
    if r.u(1) and r.u(1):
        scaling_list_data(r)
    r.u(1)
    s["sao"] = r.u(1)
    if r.u(1):
        r.u(8)
        r.ue()
        r.ue()
        r.u(1)
    sets = []
    for i in range(r.ue()):
        sets.append(st_ref_pic_set(r, i, sets))
    s["st_sets"] = sets
    s["lt_present"] = r.u(1)
    s["num_lt_sps"] = 0
    if s["lt_present"]:
        s["num_lt_sps"] = r.ue()
        for _ in range(s["num_lt_sps"]):
            r.u(s["log2_poc"])
            r.u(1)
    s["tmvp"] = r.u(1)
    size = 1 << ctb
    s["ctbs"] = ((w + size - 1) // size) * ((h + size - 1) // size)
    s["rbsp"] = rbsp
    return s


def rewrite_sps(s, vps_id, sps_id):
    r = Reader(s["rbsp"])
    w = Writer()
    w.u(4, vps_id)
    w.raw(r.bits[4:s["id_at"]])
    w.ue(sps_id)
    w.raw(r.bits[s["id_end"]:r.stop_bit()])
    w.trailing()
    return w.data()


PPS_FLAGS_A = ["dependent_slice_segments_enabled_flag", "output_flag_present_flag"]
PPS_FLAGS_B = ["sign_data_hiding_enabled_flag", "cabac_init_present_flag"]


def parse_pps(rbsp):
    r = Reader(rbsp)
    p = {"id": r.ue(), "sps": r.ue()}
    for f in PPS_FLAGS_A:
        p[f] = r.u(1)
    p["num_extra_slice_header_bits"] = r.u(3)
    for f in PPS_FLAGS_B:
        p[f] = r.u(1)
    p["l0_default"] = r.ue() + 1
    p["l1_default"] = r.ue() + 1
    p["init_qp_minus26"] = r.se()
    p["constrained_intra_pred_flag"] = r.u(1)
    p["transform_skip_enabled_flag"] = r.u(1)
    p["cu_qp_delta_enabled_flag"] = r.u(1)
    if p["cu_qp_delta_enabled_flag"]:
        p["diff_cu_qp_delta_depth"] = r.ue()
    p["cb_qp_offset"] = r.se()
    p["cr_qp_offset"] = r.se()
    for f in ["slice_chroma_qp_offsets_present", "weighted_pred_flag", "weighted_bipred_flag",
              "transquant_bypass_enabled_flag", "tiles_enabled_flag", "entropy_coding_sync_enabled_flag"]:
        p[f] = r.u(1)
    if p["tiles_enabled_flag"]:
        start = r.pos
        cols, rows = r.ue(), r.ue()
        if not r.u(1):
            for _ in range(cols + rows):
                r.ue()
        r.u(1)
        p["tiles_raw"] = r.raw(start)
    p["lf_across_slices"] = r.u(1)
    p["deblocking_control"] = r.u(1)
    p["override_enabled"] = p["deblocking_disabled"] = p["beta"] = p["tc"] = 0
    if p["deblocking_control"]:
        p["override_enabled"] = r.u(1)
        p["deblocking_disabled"] = r.u(1)
        if not p["deblocking_disabled"]:
            p["beta"], p["tc"] = r.se(), r.se()
    p["scaling_raw"] = None
    if r.u(1):
        start = r.pos
        scaling_list_data(r)
        p["scaling_raw"] = r.raw(start)
    p["lists_modification_present_flag"] = r.u(1)
    p["log2_parallel_merge_level_minus2"] = r.ue()
    p["header_extension"] = r.u(1)
    p["tail"] = r.bits[r.pos:r.stop_bit()]  # pps_extension_present_flag and what it brings
    return p


def write_pps(p):
    w = Writer()
    w.ue(p["id"])
    w.ue(p["sps"])
    for f in PPS_FLAGS_A:
        w.u(1, p[f])
    w.u(3, p["num_extra_slice_header_bits"])
    for f in PPS_FLAGS_B:
        w.u(1, p[f])
    w.ue(p["l0_default"] - 1)
    w.ue(p["l1_default"] - 1)
    w.se(p["init_qp_minus26"])
    w.u(1, p["constrained_intra_pred_flag"])
    w.u(1, p["transform_skip_enabled_flag"])
    w.u(1, p["cu_qp_delta_enabled_flag"])
    if p["cu_qp_delta_enabled_flag"]:
        w.ue(p["diff_cu_qp_delta_depth"])
    w.se(p["cb_qp_offset"])
    w.se(p["cr_qp_offset"])
    for f in ["slice_chroma_qp_offsets_present", "weighted_pred_flag", "weighted_bipred_flag",
              "transquant_bypass_enabled_flag", "tiles_enabled_flag", "entropy_coding_sync_enabled_flag"]:
        w.u(1, p[f])
    if p["tiles_enabled_flag"]:
        w.raw(p["tiles_raw"])
    w.u(1, p["lf_across_slices"])
    w.u(1, p["deblocking_control"])
    if p["deblocking_control"]:
        w.u(1, p["override_enabled"])
        w.u(1, p["deblocking_disabled"])
        if not p["deblocking_disabled"]:
            w.se(p["beta"])
            w.se(p["tc"])
    w.u(1, p["scaling_raw"] is not None)
    if p["scaling_raw"] is not None:
        w.raw(p["scaling_raw"])
    w.u(1, p["lists_modification_present_flag"])
    w.ue(p["log2_parallel_merge_level_minus2"])
    w.u(1, p["header_extension"])
    w.raw(p["tail"])
    w.trailing()
    return w.data()


# ---------------------------------------------------------------- slice segment headers

def parse_slice(u, ppss, spss):
    """The slice segment header as fields (parts that are only copied kept
    as raw bits) and the slice data bytes behind it."""
    r = Reader(u["rbsp"])
    t = u["type"]
    h = {"first": r.u(1)}
    if is_irap(t):
        h["no_output_of_prior_pics_flag"] = r.u(1)
    h["pps"] = r.ue()
    p = ppss[h["pps"]]
    s = spss[p["sps"]]
    h["dependent"] = 0
    if not h["first"]:
        if p["dependent_slice_segments_enabled_flag"]:
            h["dependent"] = r.u(1)
        h["address"] = r.u(ceil_log2(s["ctbs"]))
    if not h["dependent"]:
        h["extra"] = [r.u(1) for _ in range(p["num_extra_slice_header_bits"])]
        h["slice_type"] = r.ue()
        h["pic_output_flag"] = r.u(1) if p["output_flag_present_flag"] else 1
        h["poc_lsb"], h["strps"], h["strps_raw"], h["lt_raw"], h["tmvp_flag"] = None, ([], []), "", "", 0
        if t not in (19, 20):
            h["poc_lsb"] = r.u(s["log2_poc"])
            start = r.pos
            if not r.u(1):
                h["strps"] = st_ref_pic_set(r, len(s["st_sets"]), s["st_sets"])
            else:
                h["strps"] = s["st_sets"][r.u(ceil_log2(len(s["st_sets"])))]
            h["strps_raw"] = r.raw(start)
            start = r.pos
            if s["lt_present"]:
                n_sps = r.ue() if s["num_lt_sps"] > 0 else 0
                n_pics = r.ue()
                for i in range(n_sps + n_pics):
                    if i < n_sps:
                        if s["num_lt_sps"] > 1:
                            r.u(ceil_log2(s["num_lt_sps"]))
                    else:
                        r.u(s["log2_poc"])
                        r.u(1)
                    if r.u(1):
                        r.ue()
            h["lt_raw"] = r.raw(start)
            if s["tmvp"]:
                h["tmvp_flag"] = r.u(1)
        h["sao"] = (r.u(1), r.u(1)) if s["sao"] else (0, 0)
        start = r.pos
        if h["slice_type"] != 2:
            # The reference part is only copied: it keeps its meaning while
            # the PPS fields it depends on stay.
            n0, n1 = p["l0_default"], p["l1_default"]
            if r.u(1):
                n0 = r.ue() + 1
                if h["slice_type"] == 0:
                    n1 = r.ue() + 1
            if p["lists_modification_present_flag"]:
                raise ValueError("list modification is not rewritten")
            if h["slice_type"] == 0:
                r.u(1)
            h["inter_raw"] = r.raw(start)
            h["cabac_init_flag"] = r.u(1) if p["cabac_init_present_flag"] else 0
            start = r.pos
            if h["tmvp_flag"]:
                col_l0 = r.u(1) if h["slice_type"] == 0 else 1
                if (col_l0 and n0 > 1) or (not col_l0 and n1 > 1):
                    r.ue()
            if (p["weighted_pred_flag"] and h["slice_type"] == 1) or (p["weighted_bipred_flag"] and h["slice_type"] == 0):
                pred_weight_table(r, s, h["slice_type"], n0, n1)
            r.ue()
            h["inter_raw2"] = r.raw(start)
        h["qp_delta"] = r.se()
        h["cb"] = h["cr"] = 0
        if p["slice_chroma_qp_offsets_present"]:
            h["cb"], h["cr"] = r.se(), r.se()
        h["override"] = 0
        h["deblocking_disabled"], h["beta"], h["tc"] = p["deblocking_disabled"], p["beta"], p["tc"]
        if p["override_enabled"]:
            h["override"] = r.u(1)
        if h["override"]:
            h["deblocking_disabled"] = r.u(1)
            if not h["deblocking_disabled"]:
                h["beta"], h["tc"] = r.se(), r.se()
        h["lf_across"] = p["lf_across_slices"]
        if p["lf_across_slices"] and (h["sao"][0] or h["sao"][1] or not h["deblocking_disabled"]):
            h["lf_across"] = r.u(1)
    start = r.pos
    if p["tiles_enabled_flag"] or p["entropy_coding_sync_enabled_flag"]:
        n = r.ue()
        if n:
            bits = r.ue() + 1
            for _ in range(n):
                r.u(bits)
    h["entry_raw"] = r.raw(start)
    h["extension"] = b""
    if p["header_extension"]:
        h["extension"] = bytes(r.u(8) for _ in range(r.ue()))
    # byte_alignment(): a one, then zeros.
    if r.u(1) != 1:
        raise ValueError("no alignment bit")
    while r.pos % 8:
        r.u(1)
    h["data"] = u["rbsp"][r.pos // 8:]
    return h


def pred_weight_table(r, s, slice_type, n0, n1):
    r.ue()
    if s["chroma"]:
        r.se()
    for n in [n0] + ([n1] if slice_type == 0 else []):
        luma = [r.u(1) for _ in range(n)]
        chroma = [r.u(1) for _ in range(n)] if s["chroma"] else [0] * n
        for i in range(n):
            if luma[i]:
                r.se()
                r.se()
            if chroma[i]:
                for _ in range(4):
                    r.se()


def write_slice(u, h, p, s):
    w = Writer()
    w.u(1, h["first"])
    if is_irap(u["type"]):
        w.u(1, h["no_output_of_prior_pics_flag"])
    w.ue(p["id"])
    if not h["first"]:
        if p["dependent_slice_segments_enabled_flag"]:
            w.u(1, h["dependent"])
        w.u(ceil_log2(s["ctbs"]), h["address"])
    if not h["dependent"]:
        for b in h["extra"][:p["num_extra_slice_header_bits"]]:
            w.u(1, b)
        w.ue(h["slice_type"])
        if p["output_flag_present_flag"]:
            w.u(1, h["pic_output_flag"])
        if h["poc_lsb"] is not None:
            w.u(s["log2_poc"], h["poc_lsb"])
            if "strps_new" in h:
                w.u(1, 0)
                write_st_ref_pic_set(w, len(s["st_sets"]), *h["strps_new"])
            else:
                w.raw(h["strps_raw"])
            w.raw(h["lt_raw"])
            if s["tmvp"]:
                w.u(1, h["tmvp_flag"])
        if s["sao"]:
            w.u(1, h["sao"][0])
            w.u(1, h["sao"][1])
        if h["slice_type"] != 2:
            w.raw(h["inter_raw"])
            if p["cabac_init_present_flag"]:
                w.u(1, h["cabac_init_flag"])
            w.raw(h["inter_raw2"])
        w.se(h["qp_delta"])
        if p["slice_chroma_qp_offsets_present"]:
            w.se(h["cb"])
            w.se(h["cr"])
        if p["override_enabled"]:
            w.u(1, h["override"])
        if h["override"]:
            w.u(1, h["deblocking_disabled"])
            if not h["deblocking_disabled"]:
                w.se(h["beta"])
                w.se(h["tc"])
        if p["lf_across_slices"] and (h["sao"][0] or h["sao"][1] or not h["deblocking_disabled"]):
            w.u(1, h["lf_across"])
    w.raw(h["entry_raw"])
    if p["header_extension"]:
        w.ue(len(h["extension"]))
        for b in h["extension"]:
            w.u(8, b)
    w.trailing()
    return w.data() + h["data"]


# ---------------------------------------------------------------- variants

class Rewriter:
    """Goes through a stream keeping the old and the new parameter sets."""

    def __init__(self, rng):
        self.rng = rng
        self.old_sps, self.old_pps = {}, {}
        self.new_sps, self.new_pps = {}, {}
        self.vps_id = lambda v: v
        self.sps_id = lambda v: v
        self.pps_id = lambda v: v

    def pps_change(self, p):
        pass

    def slice_change(self, u, h, p):
        pass

    def run(self, units):
        out = []
        for u in units:
            u = dict(u)
            t = u["type"]
            if t == 32:
                u["rbsp"] = rewrite_vps(u["rbsp"], self.vps_id(parse_vps(u["rbsp"])["id"]))
            elif t == 33:
                s = parse_sps(u["rbsp"])
                self.old_sps[s["id"]] = s
                u["rbsp"] = rewrite_sps(s, self.vps_id(s["vps"]), self.sps_id(s["id"]))
                self.new_sps[self.sps_id(s["id"])] = s
            elif t == 34:
                p = parse_pps(u["rbsp"])
                self.old_pps[p["id"]] = p
                n = dict(p)
                n["id"], n["sps"] = self.pps_id(p["id"]), self.sps_id(p["sps"])
                self.pps_change(n)
                self.new_pps[p["id"]] = n
                u["rbsp"] = write_pps(n)
            elif is_slice(t):
                h = parse_slice(u, self.old_pps, self.old_sps)
                p = self.new_pps[h["pps"]]
                self.slice_change(u, h, p)
                u["rbsp"] = write_slice(u, h, p, self.old_sps[self.old_pps[h["pps"]]["sps"]])
            out.append(u)
        return self.units_change(out)

    def units_change(self, units):
        return units


def variant(name, units, rng):
    rw = Rewriter(rng)
    if name == "identity":
        pass
    elif name == "ids":
        rw.vps_id, rw.sps_id, rw.pps_id = (lambda v: 3), (lambda v: 5), (lambda v: 41)
    elif name == "extra_bits":
        def pps(p):
            p["num_extra_slice_header_bits"] = 2

        def sl(u, h, p):
            h["extra"] = [rng.randrange(2) for _ in range(2)]
        rw.pps_change, rw.slice_change = pps, sl
    elif name == "header_extension":
        def pps(p):
            p["header_extension"] = 1

        def sl(u, h, p):
            h["extension"] = bytes(rng.randrange(256) for _ in range(rng.randrange(6)))
        rw.pps_change, rw.slice_change = pps, sl
    elif name == "pic_output":
        count = [0]

        def pps(p):
            p["output_flag_present_flag"] = 1

        def sl(u, h, p):
            if h["first"]:
                count[0] += 1
            if not h["dependent"]:
                h["pic_output_flag"] = 0 if count[0] % 3 == 2 else 1
        rw.pps_change, rw.slice_change = pps, sl
    elif name in ("bla16", "bla17", "bla18"):
        rw.units_change = lambda us: to_bla(us, int(name[3:]))
    elif name == "deblock_override":
        def pps(p):
            p["deblocking_control"] = p["override_enabled"] = 1

        def sl(u, h, p):
            h["override"] = rng.randrange(3) != 0
            if h["override"]:
                h["deblocking_disabled"] = rng.randrange(3) == 0
                h["beta"], h["tc"] = rng.randrange(-6, 7), rng.randrange(-6, 7)
            else:
                h["deblocking_disabled"], h["beta"], h["tc"] = p["deblocking_disabled"], p["beta"], p["tc"]
        rw.pps_change, rw.slice_change = pps, sl
    elif name == "cabac_init":
        def pps(p):
            p["cabac_init_present_flag"] = 1
        rw.pps_change = pps
    elif name.startswith("lf_across_"):
        flag = [0]

        def pps(p):
            p["lf_across_slices"] = 1

        def sl(u, h, p):
            if name == "lf_across_slices" or (name == "lf_across_pictures" and h["first"]):
                flag[0] = rng.randrange(2)
            elif name in ("lf_across_all0", "lf_across_all1"):
                flag[0] = int(name[-1])
            h["lf_across"] = flag[0]
        rw.pps_change, rw.slice_change = pps, sl
    elif name == "chroma_qp_offsets":
        def pps(p):
            p["slice_chroma_qp_offsets_present"] = 1

        def sl(u, h, p):
            # The sums with the PPS offsets stay within -12..12.
            h["cb"] = rng.randrange(max(-12, -12 - p["cb_qp_offset"]), min(12, 12 - p["cb_qp_offset"]) + 1)
            h["cr"] = rng.randrange(max(-12, -12 - p["cr_qp_offset"]), min(12, 12 - p["cr_qp_offset"]) + 1)
        rw.pps_change, rw.slice_change = pps, sl
    elif name == "no_output_prior":
        def sl(u, h, p):
            if is_irap(u["type"]):
                h["no_output_of_prior_pics_flag"] = 1
        rw.slice_change = sl
    elif name.startswith("rps_pad"):
        over = int(name[-1])

        def sl(u, h, p):
            if h["dependent"] or h["poc_lsb"] is None:
                return
            s = rw.old_sps[rw.old_pps[h["pps"]]["sps"]]
            neg, pos = h["strps"]
            # Unused pictures far back, which no stream of the table has.
            extra = max(0, s["max_dec_minus1"] + over - len(neg) - len(pos))
            far = min([d for d, _ in neg] + [0]) - 60
            h["strps_new"] = (neg + [(far - k, 0) for k in range(extra)], pos)
        rw.slice_change = sl
    elif name == "trail_n":
        # Reference pictures marked as sub-layer non-reference ones: the
        # sets still make them references, as a careless muxer would.
        rw.units_change = lambda us: [dict(u, type=0) if u["type"] == 1 else u for u in us]
    elif name == "reserved_nals":
        rw.units_change = lambda us: insert_reserved(us, rng)
    elif name == "layer1":
        rw.units_change = lambda us: insert_layer1(us, rng)
    elif name == "ids_far":
        rw.units_change = ids_far
    elif name == "pps_mid_picture":
        rw.units_change = lambda us: pps_mid_picture(us, rw)
    elif name == "repeated_slices":
        rw.units_change = lambda us: [x for u in us for x in ([u, u] if is_slice(u["type"]) and not first_bit(u) else [u])]
    else:
        raise SystemExit(f"unknown variant {name}")
    return rw.run(units)


VARIANTS = ["ids", "extra_bits", "header_extension", "pic_output", "bla16", "bla17", "bla18", "deblock_override",
            "cabac_init", "lf_across_slices", "lf_across_pictures", "lf_across_all0", "lf_across_all1", "chroma_qp_offsets", "no_output_prior", "rps_pad0", "rps_pad1", "rps_pad2", "reserved_nals", "layer1",
            "trail_n", "ids_far",
            "pps_mid_picture", "repeated_slices"]


def first_bit(u):
    return u["rbsp"][0] >> 7


def to_bla(units, bla):
    """CRA pictures after the first become BLAs behind an end-of-sequence
    unit; RASL pictures go with BLA types 17 and 18, RADL with 18."""
    out, seen_picture, dropping = [], False, set()
    for u in units:
        t = u["type"]
        if is_irap(t):
            dropping = set()
        if t == 21 and seen_picture:
            if first_bit(u):
                # The end of sequence closes the access unit before the one
                # the BLA opens, ahead of its parameter sets and SEI.
                at = len(out)
                while at > 0 and out[at - 1]["type"] in (32, 33, 34, 35, 39) + tuple(range(41, 45)):
                    at -= 1
                out.insert(at, {"type": 36, "layer": 0, "tid": 0, "rbsp": b""})
            u = dict(u, type=bla)
            dropping = {8, 9} if bla == 17 else {6, 7, 8, 9} if bla == 18 else set()
        if t in dropping:
            continue
        seen_picture |= is_slice(t)
        out.append(u)
    return out


def insert_reserved(units, rng):
    """Units of every reserved or unspecified type at random places; VCL
    types begin with a set bit, as a first slice segment does."""
    types = list(range(10, 16)) + [22, 23] + list(range(24, 32)) + list(range(41, 64))
    out = []
    for u in units:
        if rng.randrange(2):
            t = rng.choice(types)
            out.append({"type": t, "layer": 0, "tid": 0,
                        "rbsp": bytes([0x80 | rng.randrange(128)] + [rng.randrange(1, 256) for _ in range(rng.randrange(12))])})
        out.append(u)
    return out


def insert_layer1(units, rng):
    """Behind units of layer 0, copies in layer 1 (a first slice of layer 1
    must not end the picture of layer 0), and random units of layer 1."""
    out = []
    for u in units:
        out.append(u)
        if rng.randrange(2):
            out.append(dict(u, layer=1))
        if rng.randrange(4) == 0:
            out.append({"type": rng.choice([1, 19, 32, 33, 34, 39]), "layer": 1, "tid": 0,
                        "rbsp": bytes([0x80 | rng.randrange(128)] + [rng.randrange(1, 256) for _ in range(8)])})
    return out


def ids_far(units):
    """The highest and lowest ids, each sent again with new contents; the
    pictures stay those of the input (see the variant's description)."""
    out, sequences, pps_units, pictures = [], 0, 0, 0
    old_sps, old_pps, new_sps, new_pps = {}, {}, {}, {}
    # Another SPS may start only a new coded video sequence: the id changes
    # at sets that come before an IDR or BLA picture.
    before_idr, next_slice = [False] * len(units), None
    for i in reversed(range(len(units))):
        if is_slice(units[i]["type"]):
            next_slice = units[i]["type"]
        before_idr[i] = next_slice is not None and 16 <= next_slice <= 20
    for i, u in enumerate(units):
        t = u["type"]
        if t == 33:
            s = parse_sps(u["rbsp"])
            old_sps[s["id"]] = s
            if before_idr[i] or s["id"] not in new_sps:
                new_sps[s["id"]] = 15 if sequences % 2 else 0
                sequences += 1
            out.append(dict(u, rbsp=rewrite_sps(s, s["vps"], new_sps[s["id"]])))
            continue
        if t == 34:
            p = parse_pps(u["rbsp"])
            if p["id"] != 0:
                raise SystemExit("ids_far takes streams of PPS id 0 only")
            old_pps[0] = p
            pps_units += 1
            qp_shift = 3 if pps_units % 2 else -4
            new_pps[0] = dict(p, sps=new_sps[p["sps"]])
            new_pps[63] = dict(p, id=63, sps=new_sps[p["sps"]],
                               init_qp_minus26=max(-26, min(25, p["init_qp_minus26"] + qp_shift)))
            out += [dict(u, rbsp=write_pps(new_pps[0])), dict(u, rbsp=write_pps(new_pps[63]))]
            continue
        if is_slice(t):
            h = parse_slice(u, old_pps, old_sps)
            if h["first"]:
                pictures += 1
            p = new_pps[63 if pictures % 2 == 0 else 0]
            if not h["dependent"]:
                h["qp_delta"] -= p["init_qp_minus26"] - old_pps[h["pps"]]["init_qp_minus26"]
            u = dict(u, rbsp=write_slice(u, h, p, old_sps[old_pps[h["pps"]]["sps"]]))
        out.append(u)
    return out


def pps_mid_picture(units, rw):
    """A second PPS (id + 1, other initial QP) beside each PPS; the slices
    after a picture's first slice segment name it."""
    out = []
    for u in units:
        if u["type"] == 34:
            p = parse_pps(u["rbsp"])
            q = dict(p, id=p["id"] + 1, init_qp_minus26=max(-26, min(25, p["init_qp_minus26"] + 3)))
            out += [u, dict(u, rbsp=write_pps(q))]
            continue
        if is_slice(u["type"]) and not first_bit(u):
            h = parse_slice(u, rw.old_pps, rw.old_sps)
            p = dict(rw.old_pps[h["pps"]], id=h["pps"] + 1)
            u = dict(u, rbsp=write_slice(u, h, p, rw.old_sps[p["sps"]]))
        out.append(u)
    return out


# ---------------------------------------------------------------- output order

def output_order(units):
    """(sequence, POC) of each picture that leaves the decoder, in decoding
    order: POCs as the standard derives them, RASL pictures of a CRA or BLA
    that starts a sequence and pictures with pic_output_flag 0 left out."""
    spss, ppss = {}, {}
    out, seq, prev_tid0, new_seq, no_rasl = [], -1, 0, True, True
    for u in units:
        t = u["type"]
        if u["layer"] != 0:
            continue
        if t == 33:
            s = parse_sps(u["rbsp"])
            spss[s["id"]] = s
        elif t == 34:
            p = parse_pps(u["rbsp"])
            ppss[p["id"]] = p
        elif t in (36, 37):
            new_seq = True
        elif is_slice(t) and first_bit(u):
            h = parse_slice(u, ppss, spss)
            s = spss[ppss[h["pps"]]["sps"]]
            max_lsb = 1 << s["log2_poc"]
            if is_irap(t):
                no_rasl = new_seq or t <= 20
                if no_rasl:
                    seq += 1
            new_seq = False
            if t in (19, 20):
                poc = 0
            elif is_irap(t) and no_rasl:
                poc = h["poc_lsb"]
            else:
                lsb, prev_lsb = h["poc_lsb"], prev_tid0 % max_lsb
                prev_msb = prev_tid0 - prev_lsb
                msb = prev_msb
                if lsb < prev_lsb and prev_lsb - lsb >= max_lsb // 2:
                    msb += max_lsb
                elif lsb > prev_lsb and lsb - prev_lsb > max_lsb // 2:
                    msb -= max_lsb
                poc = msb + lsb
            # TemporalId 0 and neither RADL, RASL nor a sub-layer non-reference picture.
            if u["tid"] == 0 and t not in (6, 7, 8, 9) and not (t <= 14 and t % 2 == 0):
                prev_tid0 = poc
            if (t in (8, 9) and no_rasl) or not h.get("pic_output_flag", 1):
                continue
            out.append((seq, poc))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("args", nargs="*")
    a = ap.parse_args()
    if a.list:
        print("\n".join(VARIANTS))
        return 0
    if len(a.args) != 3:
        ap.error("VARIANT IN OUT")
    name, src, dst = a.args
    with open(src, "rb") as f:
        units = split(f.read())
    out = variant(name, units, random.Random(a.seed))
    with open(dst, "wb") as f:
        f.write(join(out))
    with open(dst + ".order", "w") as f:
        f.write("".join(f"{s} {p}\n" for s, p in output_order(out)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
