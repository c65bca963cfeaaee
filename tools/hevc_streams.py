#!/usr/bin/env python3
"""Makes the HEVC stream table: small H.265 streams coded by the x265 command
from ffmpeg's testsrc2 with noise, each beside its reconstruction (.yuv), the
encoder's frame log (.csv) and the NAL units ffmpeg's trace_headers lists for
it (.nals: type, layer and temporal id per line) and the fields of its
parameter sets as ffmpeg reads them (.trace). Rows are made once and kept
in the output folder until their recipe changes.

  hevc_streams.py --out DIR [ROW...]   make the rows (all by default), print their names
  hevc_streams.py --list               print the row names
  hevc_streams.py --trace-sets FILE    print the parameter sets of a stream
                                       that may hold nothing else
"""
import argparse
import concurrent.futures
import fcntl
import hashlib
import os
import re
import subprocess
import sys
import tempfile

VERSION = "3"
# One frame thread: the encoder can deadlock on tiny pictures with several.
MEDIUM = ["--preset", "medium", "--pools", "2", "--frame-threads", "1"]
INTRA_PLAIN = ["--keyint", "1", "--no-deblock", "--no-sao"]
INTRA = ["--keyint", "1"]
P_ONLY = ["--bframes", "0"]
SMALL, MID, ODD = (64, 64), (416, 240), (100, 60)


def x265(name, size, frames, args, csp="i420"):
    # x265 needs one whole CTU in each direction.
    if size == ODD and "--ctu" not in args:
        args = ["--ctu", "32"] + args
    return {"name": name, "kind": "x265", "size": size, "frames": frames, "args": MEDIUM + args, "csp": csp}


def rows():
    r = []
    # A: intra, no loop filters.
    r += [x265("a1_default", SMALL, 3, INTRA_PLAIN),
          x265("a1_default_416", MID, 3, INTRA_PLAIN),
          x265("a1_default_100x60", ODD, 3, INTRA_PLAIN),
          x265("a1_no_wpp", MID, 3, INTRA_PLAIN + ["--no-wpp"])]
    for ctu, mincu, tu, depth in [(16, 8, 4, 1), (16, 16, 8, 2), (32, 8, 16, 3), (32, 16, 32, 4), (64, 8, 32, 4),
                                  (64, 16, 4, 2)]:
        r.append(x265(f"a2_ctu{ctu}_min{mincu}_tu{tu}_d{depth}", ODD if ctu < 64 else MID, 3, INTRA_PLAIN + [
            "--ctu", str(ctu), "--min-cu-size", str(mincu), "--max-tu-size", str(tu), "--tu-intra-depth", str(depth)]))
    a3 = [("tskip", ["--tskip"]), ("no_signhide", ["--no-signhide"]),
          ("scaling_default", ["--scaling-list", "default"]), ("scaling_file", ["--scaling-list", "@LISTFILE"]),
          ("qp0", ["--qp", "0"]), ("qp51", ["--qp", "51"]),
          ("aq2_qg8", ["--aq-mode", "2", "--qg-size", "8"]), ("aq2_qg16", ["--aq-mode", "2", "--qg-size", "16"]),
          ("aq2_qg32", ["--aq-mode", "2", "--qg-size", "32"]),
          ("chroma_offsets", ["--cbqpoffs", "-12", "--crqpoffs", "12"]),
          ("no_strong_smoothing", ["--no-strong-intra-smoothing"])]
    a4 = [("lossless", ["--lossless"]), ("cu_lossless", ["--cu-lossless"])]
    r += [x265(f"a3_{n}", SMALL, 3, INTRA_PLAIN + a) for n, a in a3]
    r += [x265(f"a4_{n}", SMALL, 3, INTRA_PLAIN + a) for n, a in a4]
    # B: intra with the loop filters.
    b2 = [("deblock_m6m6", ["--deblock", "-6:-6"]), ("deblock_6_6", ["--deblock", "6:6"]),
          ("deblock_m6_6", ["--deblock", "-6:6"]), ("deblock_only", ["--no-sao"]), ("sao_only", ["--no-deblock"]),
          ("limit_sao", ["--limit-sao"])]
    b2 += [(f"selective_sao{k}", ["--selective-sao", str(k)]) for k in range(1, 5)]
    r += [x265("b1_default", SMALL, 3, INTRA), x265("b1_default_100x60", ODD, 3, INTRA),
          x265("b2_slices3", MID, 3, INTRA + ["--slices", "3"]),
          x265("b1_ctu16_100x60", ODD, 3, INTRA + ["--ctu", "16"]),
          x265("b1_ctu64_416", MID, 3, INTRA + ["--ctu", "64"])]
    r += [x265(f"b2_{n}", SMALL, 3, INTRA + a) for n, a in b2 + a3 + a4]
    # C: P pictures only.
    r.append(x265("c1_recorder", MID, 10, P_ONLY + ["--ref", "1", "--keyint", "30"]))
    c2 = [(f"ref{k}", ["--ref", str(k), "--allow-non-conformance"]) for k in (2, 4, 8)]
    c2 += [(f"max_merge{k}", ["--max-merge", str(k)]) for k in (1, 3, 5)]
    c2 += [("no_temporal_mvp", ["--no-temporal-mvp"]), ("amp_rect", ["--amp", "--rect"]),
           ("tu_inter_depth4", ["--tu-inter-depth", "4"]), ("weightp", ["--weightp"]),
           ("constrained_intra", ["--constrained-intra"]), ("intra_refresh", ["--intra-refresh", "--keyint", "4"])]
    r += [x265(f"c2_{n}", SMALL, 5, P_ONLY + a) for n, a in c2]
    r += [x265(f"c2_{n}_no_filters", SMALL, 5, P_ONLY + ["--no-deblock", "--no-sao"] + a)
          for n, a in c2 if n in ("ref4", "max_merge5", "amp_rect", "weightp")]
    r += [x265(f"c2_{n}_no_filters", SMALL, 5, P_ONLY + ["--no-deblock", "--no-sao"] + a)
          for n, a in a3 + a4 if n in ("tskip", "scaling_file", "cu_lossless")]
    r += [x265("c2_slices3", MID, 4, P_ONLY + ["--slices", "3"]),
          x265("c2_slices3_no_filters", MID, 4, P_ONLY + ["--slices", "3", "--no-deblock", "--no-sao"])]
    # D: B pictures.
    r += [x265("d1_b3_ref3_pyramid", SMALL, 8, ["--bframes", "3", "--ref", "3", "--b-pyramid"]),
          x265("d1_b3_ref3_flat", SMALL, 8, ["--bframes", "3", "--ref", "3", "--no-b-pyramid"]),
          x265("d1_b3_100x60", ODD, 8, ["--bframes", "3", "--ref", "3"])]
    d2 = [("b8_lookahead20_weightb", ["--bframes", "8", "--rc-lookahead", "20", "--weightb"]),
          ("open_gop_keyint16", ["--open-gop", "--keyint", "16"]),
          ("open_gop_keyint4", ["--open-gop", "--keyint", "4", "--min-keyint", "4"]),
          ("radl2", ["--radl", "2", "--no-open-gop", "--keyint", "5", "--min-keyint", "5", "--bframes", "2"]),
          ("temporal_layers", ["--temporal-layers", "--bframes", "3", "--no-b-pyramid"]),
          ("poc_lsb4", ["--log2-max-poc-lsb", "4"]), ("repeat_headers", ["--repeat-headers", "--keyint", "4"]),
          ("opt_qp_pps", ["--opt-qp-pps", "--keyint", "4"]),
          ("hrd_vbv", ["--hrd", "--bitrate", "200", "--vbv-maxrate", "200", "--vbv-bufsize", "200"]),
          ("field", ["--field"]), ("aud", ["--aud"])]
    r += [x265(f"d2_{n}", SMALL, 10, a) for n, a in d2]
    # B pictures without loop filters: inter prediction alone decides.
    no_filters = ["--no-deblock", "--no-sao"]
    r += [x265("d3_b3_rect_amp_no_filters", SMALL, 8, ["--bframes", "3", "--ref", "3", "--rect", "--amp"] + no_filters),
          x265("d3_b3_weightb_no_filters", SMALL, 8, ["--bframes", "3", "--weightb"] + no_filters),
          x265("d3_b2_max_merge5_no_filters", MID, 5, ["--bframes", "2", "--max-merge", "5"] + no_filters)]
    # E: edited streams.
    r.append({"name": "e_join_sizes", "kind": "join", "parts": ["a1_default", "b1_default_100x60"]})
    r.append({"name": "e_crop", "kind": "bsf", "from": "b1_default",
              "bsf": "hevc_metadata=crop_left=8:crop_right=8:crop_top=2:crop_bottom=4"})
    r.append({"name": "e_vui_full_range", "kind": "bsf", "from": "b1_default",
              "bsf": "hevc_metadata=video_format=1:video_full_range_flag=1:colour_primaries=9"
                     ":transfer_characteristics=16:matrix_coefficients=9:sample_aspect_ratio=4/3"})
    r.append({"name": "e_vui_chroma_tick", "kind": "bsf", "from": "b1_default",
              "bsf": "hevc_metadata=chroma_sample_loc_type=2:tick_rate=30000/1001:num_ticks_poc_diff_one=1"})
    # R: formats the decoder refuses.
    r += [x265("r_10bit", SMALL, 3, ["--output-depth", "10", "--profile", "main10"]),
          x265("r_422", SMALL, 3, [], csp="i422"), x265("r_444", SMALL, 3, [], csp="i444"),
          x265("r_400", SMALL, 3, [], csp="i400")]
    return r


PIX_FMT = {"i420": "yuv420p", "i422": "yuv422p", "i444": "yuv444p", "i400": "gray"}


def scaling_list_file(path):
    """Lists for every size and matrix; chroma repeats luma, so the encoder
    codes those as copies of earlier lists."""
    names = ["LUMA", "CHROMAU", "CHROMAV"]
    lines = []
    for size, count in (("4X4", 16), ("8X8", 64), ("16X16", 64), ("32X32", 64)):
        for mode, base in (("INTRA", 8), ("INTER", 12)):
            for n in names:
                key = f"{mode}{size}_{n}"
                if size == "32X32" and n != "LUMA":
                    key = f"{mode}32X32_{n}_FROM16x16_{n}"
                lines.append(f"{key} =")
                vals = [base + (i * 7) % 40 for i in range(count)]
                lines.append(",".join(str(v) for v in vals) + ",")
                if size in ("16X16", "32X32"):
                    lines.append(f"{mode}{size}_{n}_DC =")
                    lines.append(f"{base + 3},")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run(cmd, **kw):
    # The encoder can hang after refusing its settings: bound every step, and
    # try a hung step once more.
    for attempt in (1, 2):
        try:
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, **kw)
            return
        except subprocess.TimeoutExpired:
            if attempt == 2:
                raise


PARAM_SETS = {"Video Parameter Set": "VPS", "Sequence Parameter Set": "SPS", "Picture Parameter Set": "PPS"}


def trace(stream_path, extradata=False):
    """What ffmpeg's trace_headers reads in the packets: (type, layer,
    temporal id) of every NAL unit, and the fields of every parameter set
    (a "# VPS" line, then "name value" lines). With extradata, what it reads
    in the stream's leading parameter sets instead (a stream of parameter
    sets alone has no packets, and ffmpeg then fails after tracing them)."""
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-f", "hevc", "-i", stream_path, "-c", "copy",
                          "-bsf:v", "trace_headers", "-f", "null", "-"], check=not extradata, capture_output=True,
                         text=True).stderr
    nals, sets, in_packets, in_set, cur = [], [], False, False, {}
    start = "Extradata" if extradata else "Packet:"
    for line in out.splitlines():
        if start in line:
            in_packets = True
            continue
        if not in_packets:
            continue
        head = re.search(r"\] ([A-Za-z][A-Za-z ]+)$", line)
        if head:
            in_set = head.group(1) in PARAM_SETS
            if in_set:
                sets.append("# " + PARAM_SETS[head.group(1)])
            continue
        m = re.search(r"\] \d+\s+(\S+)\s+\S+ = (-?\d+)", line)
        if not m:
            continue
        name, value = m.group(1), int(m.group(2))
        if in_set:
            sets.append(f"{name} {value}")
        if name in ("nal_unit_type", "nuh_layer_id", "nuh_temporal_id_plus1"):
            cur[name] = value
            if name == "nuh_temporal_id_plus1":
                nals.append(f"{cur['nal_unit_type']} {cur['nuh_layer_id']} {value - 1}")
    return "\n".join(nals) + "\n", "\n".join(sets) + "\n"


def encode(row, tmp, out_dir):
    w, h = row["size"]
    args = list(row["args"])
    if "@LISTFILE" in args:
        lst = os.path.join(tmp, "lists.txt")
        scaling_list_file(lst)
        args[args.index("@LISTFILE")] = lst
    raw = os.path.join(tmp, "in.yuv")
    run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
         f"testsrc2=size={w}x{h}:rate=25,noise=alls=12:allf=t", "-frames:v", str(row["frames"]),
         "-pix_fmt", PIX_FMT[row["csp"]], "-f", "rawvideo", "-y", raw])
    name = row["name"]
    run(["x265", "--input", raw, "--input-res", f"{w}x{h}", "--fps", "25", "--input-csp", row["csp"],
         "--frames", str(row["frames"]), "--recon", os.path.join(tmp, name + ".yuv"),
         "--csv", os.path.join(tmp, name + ".csv"), "--csv-log-level", "1", "--hash", "1",
         "--log-level", "error", *args, "-o", os.path.join(tmp, name + ".hevc")])


def make(row, out_dir, all_rows):
    name = row["name"]
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        stream = os.path.join(tmp, name + ".hevc")
        if row["kind"] == "x265":
            encode(row, tmp, out_dir)
        elif row["kind"] == "join":
            with open(stream, "wb") as f:
                for part in row["parts"]:
                    with open(os.path.join(out_dir, part + ".hevc"), "rb") as p:
                        f.write(p.read())
        else:
            run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                 os.path.join(out_dir, row["from"] + ".hevc"), "-c", "copy", "-bsf:v", row["bsf"], "-f", "hevc",
                 "-y", stream])
        nals, sets = trace(stream)
        with open(os.path.join(tmp, name + ".nals"), "w") as f:
            f.write(nals)
        with open(os.path.join(tmp, name + ".trace"), "w") as f:
            f.write(sets)
        for ext in (".yuv", ".csv", ".nals", ".trace", ".hevc"):
            if os.path.exists(os.path.join(tmp, name + ext)):
                os.replace(os.path.join(tmp, name + ext), os.path.join(out_dir, name + ext))
    with open(os.path.join(out_dir, name + ".key"), "w") as f:
        f.write(recipe_key(row, all_rows))


def recipe_key(row, all_rows):
    deps = [d for d in all_rows if d["name"] in row.get("parts", []) + [row.get("from")]]
    text = VERSION + repr(sorted(row.items())) + "".join(recipe_key(d, all_rows) for d in deps)
    return hashlib.sha1(text.encode()).hexdigest()


def up_to_date(row, out_dir, all_rows):
    try:
        with open(os.path.join(out_dir, row["name"] + ".key")) as f:
            return f.read() == recipe_key(row, all_rows)
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--trace-sets")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("rows", nargs="*")
    a = ap.parse_args()
    all_rows = rows()
    if a.list:
        print("\n".join(r["name"] for r in all_rows))
        return 0
    if a.trace_sets:
        sys.stdout.write(trace(a.trace_sets, extradata=True)[1])
        return 0
    if not a.out:
        ap.error("--out is needed")
    wanted = [r for r in all_rows if not a.rows or r["name"] in a.rows]
    os.makedirs(a.out, exist_ok=True)
    # Test programs may start together: one makes the rows, the others wait.
    with open(os.path.join(a.out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        # Rows made from other rows come after them.
        for stage in (("x265",), ("join", "bsf")):
            todo = [r for r in all_rows if r["kind"] in stage and not up_to_date(r, a.out, all_rows)
                    and (r in wanted or any(r["name"] in w.get("parts", []) + [w.get("from")] for w in wanted))]
            with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                for f in [pool.submit(make, r, a.out, all_rows) for r in todo]:
                    try:
                        f.result()
                    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
                        err = e.stderr.decode(errors="replace") if e.stderr else ""
                        sys.stderr.write(f"{' '.join(e.cmd)}\n{err}\n")
                        return 1
    print("\n".join(r["name"] for r in wanted))
    return 0


if __name__ == "__main__":
    sys.exit(main())
