#!/usr/bin/env python3
"""Entry point: python3 tools/avpfmt.py {make,dump,repair,list} ..."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from avpfmt.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
