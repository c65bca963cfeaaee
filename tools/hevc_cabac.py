#!/usr/bin/env python3
"""A CABAC encoder as the H.265 standard describes it (the inverse of the
decoder's arithmetic decoding), for tests: it turns a list of bins into the
bytes of slice data.

  hevc_cabac.py < PROGRAM      prints the bytes as hex

PROGRAM lines:
  init TYPE QP        context states of initType TYPE at slice QP QP
  ctx IDX BIN         a context-coded bin with the decoder's context index
  bypass BIN          a bypass bin
  term BIN            a terminating bin; 1 flushes the encoder, writes the
                      stop bit and aligns to a byte, and the next bin starts
                      a new substream with the context states kept
  bytes HEX           raw bytes behind a flushed substream (PCM samples)
  egk V K             V as a k-th order Exp-Golomb bypass code
  residual LOG2 CIDX SCANIDX HIDING TSKIP V...
                      residual_coding() of an N x N block (levels V in raster
                      order, N = 1 << LOG2) for component CIDX with scan
                      SCANIDX (0 diagonal, 1 horizontal, 2 vertical); HIDING
                      1 hides signs (the block must obey the parity rule);
                      TSKIP -1 codes no transform_skip_flag, else its value
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hevc_cabac_tables as tables  # noqa: E402


def init_state(value, qp):
    qp = min(max(qp, 0), 51)
    slope, offset = value >> 4, value & 15
    m, n = slope * 5 - 45, (offset << 3) - 16
    pre = min(max(((m * qp) >> 4) + n, 1), 126)
    return (pre - 64, 1) if pre > 63 else (63 - pre, 0)


class Encoder:
    def __init__(self):
        self.bits = []
        self.states = [(0, 0)] * tables.CTX_INIT
        self.start()

    def start(self):
        self.low, self.range, self.first, self.outstanding = 0, 510, True, 0

    def init(self, init_type, qp):
        self.states = [init_state(v, qp) for v in tables.init_values()[init_type]]

    def put(self, b):
        if self.first:
            self.first = False
        else:
            self.bits.append(b)
        self.bits += [1 - b] * self.outstanding
        self.outstanding = 0

    def renorm(self):
        while self.range < 256:
            if self.low < 256:
                self.put(0)
            elif self.low >= 512:
                self.low -= 512
                self.put(1)
            else:
                self.low -= 256
                self.outstanding += 1
            self.range <<= 1
            self.low <<= 1

    def decision(self, ctx, b):
        p, mps = self.states[ctx]
        lps = tables.RANGE_TAB_LPS[p][(self.range >> 6) & 3]
        self.range -= lps
        if b != mps:
            self.low += self.range
            self.range = lps
            if p == 0:
                mps = 1 - mps
            p = tables.TRANS_IDX_LPS[p]
        else:
            p = tables.trans_idx_mps(p)
        self.states[ctx] = (p, mps)
        self.renorm()

    def bypass(self, b):
        self.low <<= 1
        if b:
            self.low += self.range
        if self.low >= 1024:
            self.put(1)
            self.low -= 1024
        elif self.low < 512:
            self.put(0)
        else:
            self.low -= 512
            self.outstanding += 1

    def terminate(self, b):
        self.range -= 2
        if not b:
            self.renorm()
            return
        self.low += self.range
        self.range = 2
        self.renorm()
        self.put((self.low >> 9) & 1)
        self.bits += [(self.low >> 8) & 1, 1]  # the last one is the stop bit
        while len(self.bits) % 8:
            self.bits.append(0)
        self.start()

    def raw(self, data):
        for byte in data:
            self.bits += [(byte >> (7 - i)) & 1 for i in range(8)]

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


CTX_TSKIP, CTX_LAST_X, CTX_LAST_Y, CTX_CSBF, CTX_SIG, CTX_GT1, CTX_GT2 = 46, 48, 66, 84, 88, 130, 154
CTX_IDX_MAP = [0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8]


def scan_order(size, scan):
    """The standard's up-right diagonal, horizontal and vertical orders."""
    if scan == 1:
        return [(k % size, k // size) for k in range(size * size)]
    if scan == 2:
        return [(k // size, k % size) for k in range(size * size)]
    order, x, y = [], 0, 0
    while len(order) < size * size:
        while y >= 0:
            if x < size and y < size:
                order.append((x, y))
            y -= 1
            x += 1
        y, x = x, 0
    return order


def egk(enc, value, k):
    while value >= (1 << k):
        enc.bypass(1)
        value -= 1 << k
        k += 1
    enc.bypass(0)
    for b in range(k - 1, -1, -1):
        enc.bypass((value >> b) & 1)


def last_binarise(v):
    if v < 4:
        return v, None, 0
    msb = v.bit_length() - 1
    prefix = 2 * msb + ((v >> (msb - 1)) & 1)
    bits = (prefix >> 1) - 1
    return prefix, v - (1 << bits) * (2 + (prefix & 1)), bits


def coeff_abs_level_remaining(enc, value, rice):
    """TR prefix with cMax 4 << rice, then an EG(rice + 1) suffix."""
    prefix = min(value >> rice, 4)
    for _ in range(prefix):
        enc.bypass(1)
    if prefix < 4:
        enc.bypass(0)
        for b in range(rice - 1, -1, -1):
            enc.bypass((value >> b) & 1)
    else:
        egk(enc, value - (4 << rice), rice + 1)


def residual(enc, log2, c_idx, scan, hiding, tskip, levels):
    n = 1 << log2
    at = lambda x, y: levels[y * n + x]
    if tskip >= 0:
        enc.decision(CTX_TSKIP + (1 if c_idx else 0), tskip)
    sb_order = scan_order(1 << (log2 - 2), scan)
    in_order = scan_order(4, scan)
    positions = [(xs * 4 + xp, ys * 4 + yp) for xs, ys in sb_order for xp, yp in in_order]
    last = max(i for i, (x, y) in enumerate(positions) if at(x, y))
    lx, ly = positions[last]
    if scan == 2:
        lx, ly = ly, lx
    if c_idx:
        offset, shift = 15, log2 - 2
    else:
        offset, shift = 3 * (log2 - 2) + ((log2 - 1) >> 2), (log2 + 1) >> 2
    c_max = 2 * log2 - 1
    coded = [last_binarise(lx), last_binarise(ly)]
    for base, (prefix, _, _) in zip((CTX_LAST_X, CTX_LAST_Y), coded):
        for b in range(prefix):
            enc.decision(base + offset + (b >> shift), 1)
        if prefix < c_max:
            enc.decision(base + offset + (prefix >> shift), 0)
    for prefix, suffix, bits in coded:
        if suffix is not None:
            for b in range(bits - 1, -1, -1):
                enc.bypass((suffix >> b) & 1)
    sb_size = 1 << (log2 - 2)
    csbf = {}
    last_sb, last_pos = divmod(last, 16)
    greater1_ctx = None  # of the last greater1 flag coded in this block, after it
    for i in range(last_sb, -1, -1):
        xs, ys = sb_order[i]
        coeffs = [at(xs * 4 + xp, ys * 4 + yp) for xp, yp in in_order]
        right, below = csbf.get((xs + 1, ys), 0), csbf.get((xs, ys + 1), 0)
        flag = 1 if any(coeffs) else 0
        infer_dc = False
        if 0 < i < last_sb:
            enc.decision(CTX_CSBF + min(right + below, 1) + (2 if c_idx else 0), flag)
            infer_dc = True
        else:
            flag = 1
        csbf[(xs, ys)] = flag
        prev_csbf = right + 2 * below
        if flag:
            start = last_pos - 1 if i == last_sb else 15
            for p in range(start, -1, -1):
                sig = 1 if coeffs[p] else 0
                if p > 0 or not infer_dc:
                    enc.decision(CTX_SIG + sig_ctx(log2, c_idx, scan, xs * 4 + in_order[p][0],
                                                   ys * 4 + in_order[p][1], prev_csbf), sig)
                    if sig:
                        infer_dc = False
        sig_pos = [p for p in range(15, -1, -1) if coeffs[p]]
        if not sig_pos:
            continue
        ctx_set = 0 if (i == 0 or c_idx > 0) else 2
        if greater1_ctx is not None and greater1_ctx == 0:
            ctx_set += 1
        g1ctx = 1
        first_g1 = None
        for k, p in enumerate(sig_pos[:8]):
            flag1 = 1 if abs(coeffs[p]) > 1 else 0
            enc.decision(CTX_GT1 + 4 * ctx_set + min(3, g1ctx) + (16 if c_idx else 0), flag1)
            if flag1 and first_g1 is None:
                first_g1 = k
            # Once a flag is 1 the context stays 0 for the rest of the sub-block.
            g1ctx = 0 if (flag1 or g1ctx == 0) else g1ctx + 1
        greater1_ctx = g1ctx
        if first_g1 is not None:
            enc.decision(CTX_GT2 + ctx_set + (4 if c_idx else 0), 1 if abs(coeffs[sig_pos[first_g1]]) > 2 else 0)
        hidden = hiding and sig_pos[0] - sig_pos[-1] > 3
        for k, p in enumerate(sig_pos):
            if not (hidden and k == len(sig_pos) - 1):
                enc.bypass(1 if coeffs[p] < 0 else 0)
        rice = 0
        for k, p in enumerate(sig_pos):
            level = abs(coeffs[p])
            if k < 8:
                base = 1 + (1 if level > 1 else 0) + (1 if k == first_g1 and level > 2 else 0)
                threshold = 3 if k == first_g1 else 2
            else:
                base, threshold = 1, 1
            if base == threshold:
                coeff_abs_level_remaining(enc, level - base, rice)
                if level > 3 * (1 << rice):
                    rice = min(rice + 1, 4)


def sig_ctx(log2, c_idx, scan, xc, yc, prev_csbf):
    if log2 == 2:
        ctx = CTX_IDX_MAP[(yc << 2) + xc]
    elif xc + yc == 0:
        ctx = 0
    else:
        xp, yp = xc & 3, yc & 3
        if prev_csbf == 0:
            ctx = 2 if xp + yp == 0 else 1 if xp + yp < 3 else 0
        elif prev_csbf == 1:
            ctx = 2 if yp == 0 else 1 if yp == 1 else 0
        elif prev_csbf == 2:
            ctx = 2 if xp == 0 else 1 if xp == 1 else 0
        else:
            ctx = 2
        if c_idx == 0:
            if (xc >> 2) + (yc >> 2) > 0:
                ctx += 3
            ctx += (9 if scan == 0 else 15) if log2 == 3 else 21
        else:
            ctx += 9 if log2 == 3 else 12
    return ctx if c_idx == 0 else 27 + ctx


def main():
    enc = Encoder()
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "init":
            enc.init(int(f[1]), int(f[2]))
        elif f[0] == "ctx":
            enc.decision(int(f[1]), int(f[2]))
        elif f[0] == "bypass":
            enc.bypass(int(f[1]))
        elif f[0] == "term":
            enc.terminate(int(f[1]))
        elif f[0] == "bytes":
            enc.raw(bytes.fromhex(f[1]))
        elif f[0] == "egk":
            egk(enc, int(f[1]), int(f[2]))
        elif f[0] == "residual":
            residual(enc, *map(int, f[1:6]), list(map(int, f[6:])))
        else:
            sys.exit(f"unknown line: {line}")
    print(enc.data().hex())


if __name__ == "__main__":
    main()
