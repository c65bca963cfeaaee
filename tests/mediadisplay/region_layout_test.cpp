// The cells of a shared window: the layout table, cells with leftover
// pixels, merged blocks and their renumbering, maximising, resizing and
// the hit test; every grid against an oracle written from the rules.
#include "mediaplay/display/wnd_region_manager.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace region_layout_test {

namespace {

// A rectangle that can be compared and printed. The right and bottom edges are the last pixels
// inside the cell, not one past them, so a width is right - left + 1.
struct Cell {
    int left, top, right, bottom;
    bool operator==(const Cell &) const = default;
};

Cell Of(const RECT &r)
{
    return Cell{int(r.left), int(r.top), int(r.right), int(r.bottom)};
}

// Lets a failed comparison print the four edges instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Cell &c)
{
    return out << "(" << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom << ")";
}

class RegionLayoutTest : public ::testing::Test {
protected:
    // The handle is only a made-up value: the tests look at computed rectangles and open no
    // window.
    void Open(int width, int height) { m_regions.Init(window_record{HWND(1), width, height}, &m_display); }
    Cell CellAt(int i) const { return Of(m_regions.GetCellRect(i)); }
    // All zeros stand for a cell without a place, be it an index past the last cell, a cell hidden
    // by a maximised one or a cell in a window of no size.
    bool Empty(int i) const { return CellAt(i) == Cell{0, 0, 0, 0}; }

    // Declared before the region manager, which is given its address, so that it is destroyed
    // after it.
    CVideoDisplay m_display;
    CWndRegionManager m_regions;
};

} // namespace

TEST_F(RegionLayoutTest, FourCellsWithAOnePixelGap)
{
    Open(642, 482);
    m_regions.SetCellCount(4, LAYOUT_GRID);
    // One pixel is left free round the window, so 640 x 480 are shared out and each cell spans 320
    // x 240 from (1, 1). A cell gives up the first pixel of its span in each direction: 1 to 320
    // becomes 2 to 320.
    EXPECT_EQ(CellAt(0), (Cell{2, 2, 320, 240}));
    EXPECT_EQ(CellAt(1), (Cell{322, 2, 640, 240}));
    EXPECT_EQ(CellAt(2), (Cell{2, 242, 320, 480}));
    EXPECT_EQ(CellAt(3), (Cell{322, 242, 640, 480}));
    // Column 321 is the gap between the two upper cells and belongs to neither.
    EXPECT_EQ(m_regions.GetIndexByPoint(321, 100), -1);
    // Edges belong to their cell.
    EXPECT_EQ(m_regions.GetIndexByPoint(320, 240), 0);
    EXPECT_EQ(m_regions.GetIndexByPoint(322, 2), 1);
    EXPECT_EQ(m_regions.GetIndexByPoint(2, 480), 2);
    EXPECT_EQ(m_regions.GetIndexByPoint(640, 481), -1);
    EXPECT_TRUE(Empty(4));
}

TEST_F(RegionLayoutTest, LeftoverPixelsGoToTheFirstColumnsAndRows)
{
    Open(645, 484);
    // Without the border 643 x 482 pixels remain. 643 = 3 x 214 + 1 widens the first column by
    // one, and 482 = 3 x 160 + 2 makes the first two rows one higher.
    m_regions.SetCellCount(9, LAYOUT_GRID);
    // Spans (cell plus its border pixel on each side): 215, 214, 214 wide
    // from x = 1; 161, 161, 160 high from y = 1.
    const int xs[] = {1, 216, 430, 644}, ys[] = {1, 162, 323, 483};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(CellAt(r * 3 + c), (Cell{xs[c] + 1, ys[r] + 1, xs[c + 1] - 1, ys[r + 1] - 1}))
                << r << "," << c;
}

TEST_F(RegionLayoutTest, ThirteenCellsMergeTheCentreAndRenumberTheRest)
{
    Open(642, 482); // spans of 160 and 120
    // A 4 x 4 grid whose four centre cells become one: 16 - 4 + 1 = 13. The block keeps the index
    // of its first cell, 5, and the cells after it close up, so the last cell of row 1 moves from
    // 7 to 6.
    m_regions.SetCellCount(13, LAYOUT_GRID);
    EXPECT_EQ(m_regions.CellCount(), 13);
    EXPECT_EQ(CellAt(5), (Cell{162, 122, 480, 360})); // rows 1-2, columns 1-2
    EXPECT_EQ(CellAt(4), (Cell{2, 122, 160, 240}));   // row 1, column 0
    // After the block: row 1 column 3, row 2 columns 0 and 3, row 3 all.
    EXPECT_EQ(CellAt(6), (Cell{482, 122, 640, 240}));
    EXPECT_EQ(CellAt(7), (Cell{2, 242, 160, 360}));
    EXPECT_EQ(CellAt(8), (Cell{482, 242, 640, 360}));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(CellAt(9 + c), (Cell{2 + 160 * c, 362, 160 + 160 * c, 480}));
    EXPECT_TRUE(Empty(13));
}

TEST_F(RegionLayoutTest, NinetyCellsInA480PixelWindow)
{
    Open(802, 480);
    // Ten columns by nine rows, so cell 10 is the first of the second row.
    m_regions.SetCellCount(90, LAYOUT_GRID);
    // 478 = 9 x 53 + 1: row 0 spans 54 pixels, the rows below move down one.
    EXPECT_EQ(CellAt(0).top, 2);
    EXPECT_EQ(CellAt(0).bottom, 54);
    EXPECT_EQ(CellAt(10).top, 56);
    EXPECT_EQ(CellAt(10).bottom, 107);
    EXPECT_EQ(CellAt(89).bottom, 478);
    for (int i = 0; i < 90; ++i)
        for (int j = i + 1; j < 90; ++j) {
            const Cell a = CellAt(i), b = CellAt(j);
            // Edges are inclusive, so two cells are apart only if one ends strictly before the
            // other begins, in at least one direction.
            EXPECT_TRUE(a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top)
                << i << " overlaps " << j;
        }
}

TEST_F(RegionLayoutTest, MaximisingACellAndBack)
{
    Open(642, 482);
    m_regions.SetCellCount(4, LAYOUT_GRID);
    // The call toggles: it maximises the cell here, and the same call further down puts the layout
    // back.
    m_regions.SetCellMax(3);
    EXPECT_EQ(CellAt(3), (Cell{2, 2, 640, 480}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Empty(i)) << i;
    // The corner would belong to cell 0 in the normal layout; the hit test follows what is
    // visible.
    EXPECT_EQ(m_regions.GetIndexByPoint(2, 2), 3);
    // A resize keeps it maximised at the new size.
    m_regions.Resize(window_record{HWND(1), 402, 302});
    EXPECT_EQ(CellAt(3), (Cell{2, 2, 400, 300}));
    EXPECT_TRUE(Empty(0));
    m_regions.SetCellMax(3);
    // The restored layout is worked out for the window as it is now: 400 x 300 shared by two
    // columns and two rows, not the earlier 640 x 480.
    EXPECT_EQ(CellAt(0), (Cell{2, 2, 200, 150}));
    EXPECT_EQ(CellAt(3), (Cell{202, 152, 400, 300}));
    // A new layout restores a maximised cell first.
    m_regions.SetCellMax(1);
    m_regions.SetCellCount(9, LAYOUT_GRID);
    EXPECT_EQ(m_regions.MaxCell(), -1);
    EXPECT_FALSE(Empty(0));
    // A layout of one cell cannot be maximised.
    m_regions.SetCellCount(1, LAYOUT_GRID);
    m_regions.SetCellMax(0);
    EXPECT_EQ(m_regions.MaxCell(), -1);
}

TEST_F(RegionLayoutTest, RequestsFindTheFirstLayoutWithEnoughCells)
{
    Open(642, 482);
    struct Case {
        int asked, family, got;
    };
    // A grid request beyond the largest layout gets the largest, 132. A row request beyond 16
    // falls back to a single cell instead.
    for (const Case &c : {Case{5, LAYOUT_GRID, 6}, Case{14, LAYOUT_GRID, 16}, Case{132, LAYOUT_GRID, 132},
                          Case{133, LAYOUT_GRID, 132}, Case{200, LAYOUT_GRID, 132}, Case{3, LAYOUT_GRID, 4},
                          Case{7, LAYOUT_ROW, 7}, Case{16, LAYOUT_COLUMN, 16}, Case{17, LAYOUT_ROW, 1}}) {
        m_regions.SetCellCount(c.asked, c.family);
        EXPECT_EQ(m_regions.CellCount(), c.got) << c.asked << " in family " << c.family;
    }
    // A row of 7: one row, columns side by side.
    m_regions.SetCellCount(7, LAYOUT_ROW);
    // 640 = 7 x 91 + 3, so the first three columns span 92. The last span starts at 1 + 3 x 92 + 3
    // x 91 = 550 and its cell one pixel later.
    EXPECT_EQ(CellAt(6), (Cell{551, 2, 640, 480})); // three leftover pixels before it
    m_regions.SetCellCount(5, LAYOUT_GRID); // large top-left cell over 2 x 2
    // Asking for 5 gives the layout of 6, a 3 x 3 grid with four cells merged. The first two
    // columns span 214 + 213, so the large cell ends at 427.
    EXPECT_EQ(CellAt(0), (Cell{2, 2, 427, 320}));
    {
        wintest::ExpectReports reports;
        // Zero is reported and treated as one cell, even though a layout of several was in force.
        m_regions.SetCellCount(0, LAYOUT_GRID);
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    EXPECT_EQ(m_regions.CellCount(), 1);
    EXPECT_EQ(CellAt(0), (Cell{2, 2, 640, 480}));
    EXPECT_TRUE(Empty(1));
}

TEST_F(RegionLayoutTest, AskingForNoCellsFirstGivesOne)
{
    Open(642, 482);
    wintest::ExpectReports reports;
    // The same request on a manager that has no earlier layout to fall back on.
    m_regions.SetCellCount(0, LAYOUT_ROW);
    EXPECT_EQ(m_regions.CellCount(), 1);
    EXPECT_EQ(CellAt(0), (Cell{2, 2, 640, 480}));
    EXPECT_EQ(reports.Texts().size(), 1u);
}

TEST_F(RegionLayoutTest, TinyAndEmptyWindowsNeverDivideByZero)
{
    Open(0, 0);
    m_regions.SetCellCount(4, LAYOUT_GRID);
    EXPECT_TRUE(Empty(0));
    m_regions.SetCellMax(2);
    EXPECT_TRUE(Empty(2));
    // Puts the cell back, so both maximising and restoring have run on a window of no size.
    m_regions.SetCellMax(2);
    m_regions.Resize(window_record{HWND(1), 3, 3});
    // A 3 x 3 window has one pixel left inside its border for all 132 cells, so not even that
    // pixel may hit a cell.
    m_regions.SetCellCount(132, LAYOUT_GRID);
    EXPECT_EQ(m_regions.GetIndexByPoint(1, 1), -1); // cells without area
}

TEST_F(RegionLayoutTest, EveryGridMatchesTheOracleInThreeSizes)
{
    KIVO_REQUIRE_COMMANDS("python3");
    const int sizes[][2] = {{642, 482}, {1023, 767}, {1920, 1080}};
    std::string args;
    for (const auto &s : sizes)
        args += " " + std::to_string(s[0]) + " " + std::to_string(s[1]);
    int status = -1;
    std::istringstream oracle(
        kivotest::RunCommand("python3 " + KIVO_TEST_DATA + "/layout_oracle.py" + args, &status));
    ASSERT_EQ(status, 0);
    // Keyed by width, height and cell count. The index is read but not used to place the cell, so
    // the oracle has to print the cells of a grid in index order.
    std::map<std::tuple<int, int, int>, std::vector<Cell>> expected;
    int w, h, count, index;
    Cell c{};
    while (oracle >> w >> h >> count >> index >> c.left >> c.top >> c.right >> c.bottom)
        expected[{w, h, count}].push_back(c);
    // 28 grids in each of the three sizes. Without this check, output that is empty or stops being
    // readable early would let the loop below pass with little compared.
    ASSERT_EQ(expected.size(), 3 * 28u);

    for (const auto &[key, cells] : expected) {
        const auto [width, height, n] = key;
        SCOPED_TRACE(testing::Message() << n << " cells in " << width << " x " << height);
        // A new manager for each grid, so no result depends on the layout set before it.
        CWndRegionManager regions;
        regions.Init(window_record{HWND(1), width, height}, &m_display);
        regions.SetCellCount(n, LAYOUT_GRID);
        ASSERT_EQ(regions.CellCount(), n);
        // Has to end the test on a mismatch, because the loop below reads cells[i] for each index
        // up to n.
        ASSERT_EQ(cells.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            const Cell got = Of(regions.GetCellRect(i));
            EXPECT_EQ(got, cells[i]) << "cell " << i;
            EXPECT_TRUE(got.left >= 0 && got.top >= 0 && got.right <= width && got.bottom <= height) << i;
            // Comparing with the earlier cells alone covers each pair once.
            for (int j = 0; j < i; ++j) {
                const Cell o = Of(regions.GetCellRect(j));
                EXPECT_TRUE(got.right < o.left || o.right < got.left || got.bottom < o.top || o.bottom < got.top)
                    << i << " overlaps " << j;
            }
        }
        // The first index past the layout must be empty.
        EXPECT_EQ(Of(regions.GetCellRect(n)), (Cell{0, 0, 0, 0}));
    }
}

} // namespace region_layout_test
