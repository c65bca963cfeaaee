#!/usr/bin/env python3
"""Prints what ffmpeg's trace_headers reads in the slice segment headers of
an H.265 stream, in stream order together with its parameter sets: a "# VPS",
"# SPS", "# PPS" or "# SLICE" line, then one "name value bits" line per field
(bits as coded). Header fields of the NAL unit and the alignment bits of
slices are left out.

  hevc_slice_trace.py FILE
"""
import re
import subprocess
import sys

KINDS = {"Video Parameter Set": "VPS", "Sequence Parameter Set": "SPS", "Picture Parameter Set": "PPS",
         "Slice Segment Header": "SLICE"}
SKIP = ("forbidden_zero_bit", "nal_unit_type", "nuh_layer_id", "alignment_bit_equal_to_one",
        "alignment_bit_equal_to_zero")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-f", "hevc", "-i", sys.argv[1], "-c", "copy",
                          "-bsf:v", "trace_headers", "-f", "null", "-"], check=True, capture_output=True,
                         text=True).stderr
    out, kind, in_packets = [], None, False
    for line in err.splitlines():
        if "Packet:" in line:
            in_packets = True
            continue
        if not in_packets:
            continue
        head = re.search(r"\] ([A-Za-z][A-Za-z ]+)$", line)
        if head:
            kind = KINDS.get(head.group(1))
            if kind:
                out.append("# " + kind)
            continue
        m = re.search(r"\] \d+\s+(\S+)\s+([01]+) = (-?\d+)", line)
        if kind and m and m.group(1) not in SKIP:
            out.append(f"{m.group(1)} {m.group(3)} {m.group(2)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
