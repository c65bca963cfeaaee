#!/usr/bin/env python3
"""Cells of every grid layout of a shared window, computed from the layout
rules on their own: usage layout_oracle.py W H [W H ...]. Prints one line
per cell: "W H count index left top right bottom"."""
import sys

# count: (rows, columns, first merged cell, last merged cell)
GRIDS = {
    1: (1, 1, None, None), 4: (2, 2, None, None), 6: (3, 3, 0, 4),
    8: (4, 4, 0, 10), 9: (3, 3, None, None), 10: (5, 5, 0, 18),
    13: (4, 4, 5, 10), 16: (4, 4, None, None), 17: (5, 5, 6, 18),
    21: (6, 6, 7, 28), 25: (5, 5, None, None), 33: (6, 6, 14, 21),
    36: (6, 6, None, None), 41: (7, 7, 16, 32), 49: (7, 7, None, None),
    57: (8, 8, 20, 31), 61: (8, 8, 27, 36), 64: (8, 8, None, None),
    73: (9, 9, 30, 50), 81: (9, 9, None, None), 85: (10, 10, 33, 66),
    90: (9, 10, None, None), 97: (10, 10, 44, 55), 100: (10, 10, None, None),
    102: (10, 11, 37, 61), 110: (10, 11, None, None), 121: (11, 11, None, None),
    132: (11, 12, None, None),
}


def spans(size, n):
    each, left = divmod(size - 2, n)
    out, start = [], 1
    for i in range(n):
        length = each + (1 if i < left else 0)
        out.append((start, length))
        start += length
    return out


def cells(w, h, rows, cols, first, last):
    xs, ys = spans(w, cols), spans(h, rows)
    grid = [(x + 1, y + 1, x + cw - 1, y + ch - 1) for (y, ch) in ys for (x, cw) in xs]
    if first is None:
        return grid
    merged = (grid[first][0], grid[first][1], grid[last][2], grid[last][3])
    out = grid[:first] + [merged]
    for r in grid[first + 1:]:
        outside = r[2] < merged[0] or r[0] > merged[2] or r[3] < merged[1] or r[1] > merged[3]
        if outside:
            out.append(r)
    return out


args = [int(a) for a in sys.argv[1:]]
for w, h in zip(args[::2], args[1::2]):
    for count, (rows, cols, first, last) in sorted(GRIDS.items()):
        for i, c in enumerate(cells(w, h, rows, cols, first, last)):
            print(w, h, count, i, *c)
