/*
 * Builds the lookup table of pane layouts: two line layouts for each count from 1 to 16, then the
 * listed grids. Callers share one table, built on the first call; as it is never freed, references
 * to it stay valid even while static objects are destroyed at exit.
 */
#include "interface/windows/split_template_table.h"

namespace {

// For {6, 3, 3, 0, 4} the block runs from row 0, column 0 to row 1, column 1: four of nine cells
// become one pane, and 9 - 4 + 1 = 6.
struct GridRow {
    int count, rows, columns, first, last; // first = last = -1: no block
};

// The variant-3 grids.
constexpr GridRow kGrids[] = {
    {1, 1, 1, -1, -1},    {4, 2, 2, -1, -1},     {6, 3, 3, 0, 4},       {8, 4, 4, 0, 10},
    {9, 3, 3, -1, -1},    {10, 5, 5, 0, 18},     {13, 4, 4, 5, 10},     {16, 4, 4, -1, -1},
    {17, 5, 5, 6, 18},    {21, 6, 6, 7, 28},     {25, 5, 5, -1, -1},    {33, 6, 6, 14, 21},
    {36, 6, 6, -1, -1},   {41, 7, 7, 16, 32},    {49, 7, 7, -1, -1},    {57, 8, 8, 20, 31},
    {61, 8, 8, 27, 36},   {64, 8, 8, -1, -1},    {73, 9, 9, 30, 50},    {81, 9, 9, -1, -1},
    {85, 10, 10, 33, 66}, {90, 9, 10, -1, -1},   {97, 10, 10, 44, 55},  {100, 10, 10, -1, -1},
    {102, 10, 11, 37, 61}, {110, 10, 11, -1, -1}, {121, 11, 11, -1, -1}, {132, 11, 12, -1, -1},
};

constexpr int kLinePanes = 16;

SplitTemplateMap Build()
{
    SplitTemplateMap table;
    for (int n = 1; n <= kLinePanes; ++n) {
        table[SplitKey{n, kSplitLine1}] = SplitTemplate{1, n, {}};
        table[SplitKey{n, kSplitLine2}] = SplitTemplate{n, 1, {}};
    }
    for (const GridRow &g : kGrids) {
        SplitTemplate t{g.rows, g.columns, {}};
        if (g.first >= 0)
            t.blocks.emplace_back(g.first, g.last);
        table[SplitKey{g.count, kSplitGrid}] = t;
    }
    return table;
}

} // namespace

const SplitTemplateMap &SplitTemplateTable()
{
    static const SplitTemplateMap *table = new SplitTemplateMap(Build());
    return *table;
}
