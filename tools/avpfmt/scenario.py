"""Loading scenarios: JSON files, optionally based on another scenario."""

import calendar
import copy
import hashlib
import json
import os
import time
import uuid

from . import layout as L


class ScenarioError(Exception):
    pass


def _merge(base, over):
    out = copy.deepcopy(base)
    for k, v in over.items():
        if isinstance(v, dict) and isinstance(out.get(k), dict):
            out[k] = _merge(out[k], v)
        else:
            out[k] = copy.deepcopy(v)
    return out


def load(path, _depth=0):
    if _depth > 8:
        raise ScenarioError("scenario bases nest too deep")
    with open(path, encoding="utf-8") as f:
        sc = json.load(f)
    if not isinstance(sc, dict):
        raise ScenarioError("a scenario is a JSON object")
    base = sc.pop("base", None)
    if base:
        parent = load(os.path.join(os.path.dirname(os.path.abspath(path)),
                                   base), _depth + 1)
        parent.pop("name", None)
        sc = _merge(parent, sc)
    sc.setdefault("name", os.path.splitext(os.path.basename(path))[0])
    return sc


def parse_time(value):
    """Seconds since 1970 from an integer or a UTC text
    "YYYY-MM-DD HH:MM:SS" (a 'T' separator and a trailing 'Z' allowed)."""
    if isinstance(value, bool):
        raise ScenarioError("bad time %r" % value)
    if isinstance(value, (int, float)):
        return int(value)
    text = str(value).strip().rstrip("Zz").replace("T", " ")
    try:
        return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))
    except ValueError:
        raise ScenarioError("bad time %r" % value) from None


def det_guid(seed, label):
    """A version-4 style GUID derived from the scenario seed, so that the
    same scenario always gives the same bytes."""
    h = bytearray(hashlib.sha256(("%s/%s" % (seed, label)).encode())
                  .digest()[:16])
    h[6] = (h[6] & 0x0F) | 0x40
    h[8] = (h[8] & 0x3F) | 0x80
    return uuid.UUID(bytes=bytes(h)).bytes_le


def channel_guid(sc, i, ch):
    if ch.get("guid"):
        return L.guid(ch["guid"])
    return det_guid(sc.get("seed", sc["name"]), "channel%d" % i)


def int_or(value, default):
    return default if value is None else int(value)
