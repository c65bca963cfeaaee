// The split templates of the pane grid: by pane count and variant, the grid
// of cells and the block of cells merged into one pane. Built once per
// process and never changed afterwards.
//
// Variant 1 lays 1 to 16 panes side by side (1 row x n columns), variant 2
// one above the other (n rows x 1 column), variant 3 holds the square and
// near-square grids, some with a merged block. Cells are numbered row by
// row (cell = row x columns + column); a variant-3 template shows rows x
// columns - block cells + 1 panes.
#pragma once

#include <map>
#include <utility>
#include <vector>

struct SplitTemplate {
    int rows = 1;
    int columns = 1;
    // Each block: its first and last cell (top-left and bottom-right).
    std::vector<std::pair<int, int>> blocks;

    int Cells() const { return rows * columns; }
};

// Ordered by pane count, then by variant.
struct SplitKey {
    int count = 1;
    int variant = 0;

    bool operator<(const SplitKey &o) const { return count != o.count ? count < o.count : variant < o.variant; }
    bool operator==(const SplitKey &o) const = default;
};

enum SplitVariant { kSplitLine1 = 1, kSplitLine2 = 2, kSplitGrid = 3 };

typedef std::map<SplitKey, SplitTemplate> SplitTemplateMap;

// The table, made on first use (a function-local static, never destroyed).
const SplitTemplateMap &SplitTemplateTable();
