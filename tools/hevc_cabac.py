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
        else:
            sys.exit(f"unknown line: {line}")
    print(enc.data().hex())


if __name__ == "__main__":
    main()
