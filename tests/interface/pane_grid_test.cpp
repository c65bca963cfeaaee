// The pane grid on Qt's offscreen platform: the split templates, the
// layouts with their insets, single-pane view and the events the grid
// raises, and the panes' mouse input reaching the video area beneath.
#include "interface/shell_fixture.h"
#include "interface/windows/video_display_wnd_manager.h"

#include <QTest>
#include <QWindow>

#include <set>

namespace pane_grid_test {

namespace {

using namespace uitest;
typedef std::vector<std::string> Lines;

// The grid's events as "code:f2:f3" ("code:f2:f3:f4" for 261).
class GridEvents : public CObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    // Each notification becomes one string, so a test can compare a whole run of events, order
    // included, with a list of literals.
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                  CObservable<MV_INTERACTION_DEF::event_notify_param> *) override
    {
        // The int32_t cast prints a pane index of none as -1, as in "260:-1:-1", which a test
        // expects when a split is made before anything was selected.
        std::string line = std::to_string(e.dwCode) + ":" + std::to_string(int32_t(e.dwId)) + ":" +
                           std::to_string(intptr_t(e.dwParam));
        // A resize carries the pane's index, its width and its height, so pane 0 of a 743 by 461
        // area split in four logs "261:0:367:226". For the other codes dwValue is left out of the
        // line.
        if (e.dwCode == NOTIFY_PANE_RESIZED)
            line += ":" + std::to_string(intptr_t(e.dwValue));
        lines.push_back(line);
    }
    // Hands over the events logged since the last call and leaves the log empty, so a test calls
    // it both to check events and to drop those of its preparation.
    Lines Take() { return std::exchange(lines, {}); }
    Lines lines;
};

std::string Text(const ItemRect &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// The templates of variant 3, as a table independent of the grid's: count,
// rows, columns, and the merged block by rows and columns (first row, last
// row, first column, last column; -1 none).
struct GridCase {
    // A cell's index in a template is row * columns + column. The block is written here by rows
    // and columns so that the test has to work out the indices the grid's table stores.
    int count, rows, columns, r0, r1, c0, c1;
};
// The pane count is the number of cells, less the block's cells, plus one for the block itself.
// For 57 that is 8 * 8 - 2 * 4 + 1, and for 102 it is 10 * 11 - 3 * 3 + 1.
const GridCase kGrids[] = {
    {1, 1, 1, -1, -1, -1, -1},   {4, 2, 2, -1, -1, -1, -1},   {6, 3, 3, 0, 1, 0, 1},      {8, 4, 4, 0, 2, 0, 2},
    {9, 3, 3, -1, -1, -1, -1},   {10, 5, 5, 0, 3, 0, 3},      {13, 4, 4, 1, 2, 1, 2},     {16, 4, 4, -1, -1, -1, -1},
    {17, 5, 5, 1, 3, 1, 3},      {21, 6, 6, 1, 4, 1, 4},      {25, 5, 5, -1, -1, -1, -1}, {33, 6, 6, 2, 3, 2, 3},
    {36, 6, 6, -1, -1, -1, -1},  {41, 7, 7, 2, 4, 2, 4},      {49, 7, 7, -1, -1, -1, -1}, {57, 8, 8, 2, 3, 4, 7},
    {61, 8, 8, 3, 4, 3, 4},      {64, 8, 8, -1, -1, -1, -1},  {73, 9, 9, 3, 5, 3, 5},     {81, 9, 9, -1, -1, -1, -1},
    {85, 10, 10, 3, 6, 3, 6},    {90, 9, 10, -1, -1, -1, -1}, {97, 10, 10, 4, 5, 4, 5},   {100, 10, 10, -1, -1, -1, -1},
    {102, 10, 11, 3, 5, 4, 6},   {110, 10, 11, -1, -1, -1, -1}, {121, 11, 11, -1, -1, -1, -1},
    {132, 11, 12, -1, -1, -1, -1},
};

// A "Video" area in the play window of the shell's fake panels, with the
// grid over it.
class PaneGridTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The window must be stored in the area before a test calls Make, because the grid makes
        // panes only under the window its area holds.
        video = Child("Video", playWnd, 0, 0, 0, 743, 461);
        area.SetHwnd(video);
        Area(743, 461);
        grid.AddObserver(&events);
    }
    void TearDown() override
    {
        // The observer has to go while both objects live: events is declared after grid and so is
        // destroyed before it, which would leave the grid with a pointer to a dead observer.
        grid.RemoveObserver(&events);
        // The panes are children of the video window, and destroying a window destroys its
        // children. Going first lets the grid destroy its panes while their handles are still
        // valid.
        grid.DestroyPanes();
        DestroyWindow(video);
        ShellTest::TearDown();
    }
    // The area's size, stored and given to its window.
    void Area(int width, int height)
    {
        // Both the stored rectangle and the real window get the size, so the two can't disagree. A
        // test that resizes after a split calls Relayout to get the panes placed at the new size.
        area.SetRect(0, 0, width, height);
        SetWindowPos(video, nullptr, 0, 0, width, height, SWP_NOZORDER);
    }
    // Creates the pane windows without choosing a template, so the pane count stays 0 and the
    // panes have no size until the first split. Looking at the last index proves that all were
    // made, and the events of creation are dropped.
    void Make(int panes = 16)
    {
        grid.CreatePanes(video, panes);
        ASSERT_NE(grid.GetPaneWindow(panes - 1), nullptr);
        events.Take();
    }
    // The rectangle as the grid reports it. GetPaneRect puts the width and height in right and
    // bottom, not the far edges, so the four fields go into the text unchanged.
    std::string Rect(int pane)
    {
        RECT r{};
        grid.GetPaneRect(pane, &r);
        return Text(ItemRect{r.left, r.top, r.right, r.bottom});
    }
    // Where the pane's window really stands, as against the rectangle the grid reports. The two
    // differ on purpose: a shown window is one pixel narrower than its pane.
    std::string Window(int pane) { return PlaceInParent(grid.GetPaneWindow(pane)); }
    // The panes with a size, by index.
    std::set<int> Shown()
    {
        std::set<int> out;
        for (int pane = 0;; ++pane) {
            // The loop has no count of its own and ends at the first index without a window, which
            // works because GetPaneWindow returns null past the last pane.
            if (!grid.GetPaneWindow(pane))
                return out;
            RECT r{};
            grid.GetPaneRect(pane, &r);
            if (r.right > 0 || r.bottom > 0)
                out.insert(pane);
        }
    }

    HWND video = nullptr;
    BaseItem area;
    // The grid is built on the area's address, so area must stay declared before it: it is then
    // constructed first and destroyed last.
    CVideoDisplayWndManager grid{&area};
    GridEvents events;
};

TEST(UISplitTemplates, FindTemplateTakesTheFirstTemplateThatHoldsTheRequestOrOnePane)
{
    // first and last are the cell indices of the merged block's corners, -1 for a template without
    // one. A request for 5 takes the 6 template of 3 by 3, whose block runs from cell 0 to cell 1
    // * 3 + 1 = 4. A request for 140 exceeds every template and gets the largest, 132.
    struct Case {
        int count, variant, key, rows, columns, first, last;
    } cases[] = {
        {0, 3, 1, 1, 1, -1, -1},     {-3, 3, 1, 1, 1, -1, -1},    {1, 3, 1, 1, 1, -1, -1},
        {4, 3, 4, 2, 2, -1, -1},     {5, 3, 6, 3, 3, 0, 4},       {6, 3, 6, 3, 3, 0, 4},
        {7, 3, 8, 4, 4, 0, 10},      {11, 3, 13, 4, 4, 5, 10},    {16, 3, 16, 4, 4, -1, -1},
        {17, 3, 17, 5, 5, 6, 18},    {131, 3, 132, 11, 12, -1, -1}, {132, 3, 132, 11, 12, -1, -1},
        {140, 3, 132, 11, 12, -1, -1}, {3, 1, 3, 1, 3, -1, -1},   {3, 2, 3, 3, 1, -1, -1},
        {0, 1, 1, 1, 1, -1, -1},     {16, 1, 16, 1, 16, -1, -1},  {16, 2, 16, 16, 1, -1, -1},
        // No template: the presets, a 1 x 1 grid keyed with one pane.
        {17, 1, 1, 1, 1, -1, -1},    {17, 2, 1, 1, 1, -1, -1},    {7, 4, 1, 1, 1, -1, -1},
        {7, 0, 1, 1, 1, -1, -1},
    };
    BaseItem area;
    CVideoDisplayWndManager grid(&area);
    for (const Case &c : cases) {
        SplitTemplate t;
        // A row count that no case expects, so a lookup that left the template untouched would
        // fail the comparison.
        t.rows = 99;
        SplitKey key;
        // The result is true even for the fallback to one pane, so a caller can't tell from it
        // that the request had no template; the key shows which one was taken.
        EXPECT_TRUE(grid.FindTemplate(c.count, c.variant, &t, &key));
        EXPECT_EQ(key, (SplitKey{c.key, c.variant})) << c.count << "/" << c.variant;
        EXPECT_EQ(t.rows, c.rows) << c.count << "/" << c.variant;
        EXPECT_EQ(t.columns, c.columns) << c.count << "/" << c.variant;
        const std::vector<std::pair<int, int>> block =
            c.first < 0 ? std::vector<std::pair<int, int>>{} : std::vector<std::pair<int, int>>{{c.first, c.last}};
        EXPECT_EQ(t.blocks, block) << c.count << "/" << c.variant;
    }
}

TEST(UISplitTemplates, TheTableHoldsEveryGridAndBothLinesOfOneToSixteen)
{
    const SplitTemplateMap &table = SplitTemplateTable();
    EXPECT_EQ(&table, &SplitTemplateTable()) << "built once";
    // The 32 are the two line variants with 16 templates each. Together with the grids this fixes
    // the size of the table, so an extra entry is noticed as well as a lost one.
    EXPECT_EQ(table.size(), std::size(kGrids) + 32);
    for (const GridCase &g : kGrids) {
        const auto it = table.find(SplitKey{g.count, kSplitGrid});
        ASSERT_NE(it, table.end()) << g.count;
        EXPECT_EQ(it->second.rows, g.rows) << g.count;
        EXPECT_EQ(it->second.columns, g.columns) << g.count;
        if (g.r0 < 0) {
            EXPECT_TRUE(it->second.blocks.empty()) << g.count;
            continue;
        }
        ASSERT_EQ(it->second.blocks.size(), 1u) << g.count;
        // The corners turn into cell indices with the template's own column count. For 13 panes on
        // 4 by 4 the block from row 1, column 1 to row 2, column 2 is the pair 5 and 10.
        EXPECT_EQ(it->second.blocks[0], std::make_pair(g.r0 * g.columns + g.c0, g.r1 * g.columns + g.c1)) << g.count;
        const int merged = (g.r1 - g.r0 + 1) * (g.c1 - g.c0 + 1);
        EXPECT_EQ(g.rows * g.columns - merged + 1, g.count) << "the table's own rule";
    }
    for (int n = 1; n <= 16; ++n) {
        // Columns and rows are packed into one number so that one comparison covers both: for n =
        // 3 it is 3 * 100 + 1 = 301. The second line variant swaps the two roles.
        EXPECT_EQ(table.at(SplitKey{n, kSplitLine1}).columns * 100 + table.at(SplitKey{n, kSplitLine1}).rows,
                  n * 100 + 1);
        EXPECT_EQ(table.at(SplitKey{n, kSplitLine2}).rows * 100 + table.at(SplitKey{n, kSplitLine2}).columns,
                  n * 100 + 1);
    }
    EXPECT_EQ(table.count(SplitKey{17, kSplitLine1}), 0u);
}

TEST_F(PaneGridTest, PanesAreStaticWindowsOfTheVideoAreaAndOnlyItsWindowMayMakeThem)
{
    HWND other = Child("Video", playWnd, 0);
    {
        // The refusal is expected to file exactly one report, which is collected here; the scope
        // ends the collecting before the valid calls below.
        wintest::ExpectReports reports;
        grid.CreatePanes(other, 16);
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    EXPECT_EQ(grid.GetPaneWindow(0), nullptr);
    // GetArea stays null until panes exist, so it tells whether the grid has been set up, and it
    // is null again after DestroyPanes.
    EXPECT_EQ(grid.GetArea(), nullptr);
    DestroyWindow(other);

    Make();
    EXPECT_EQ(grid.GetArea(), &area);
    EXPECT_EQ(grid.GetPaneCount(), 0);
    EXPECT_EQ(grid.GetSelectedPane(), -1);
    EXPECT_EQ(grid.GetSinglePane(), -1);
    for (int pane = 0; pane < 16; ++pane) {
        HWND w = grid.GetPaneWindow(pane);
        // All panes share one control id, so a pane can't be told from its neighbours by id, only
        // by its window handle or its index in the grid.
        EXPECT_EQ(GetWindowLongA(w, GWL_ID), 10001);
        EXPECT_EQ(DWORD(GetWindowLongA(w, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(GetParent(w), video);
        EXPECT_EQ(Window(pane), "0,0,0,0");
        EXPECT_EQ(Rect(pane), "0,0,0,0");
    }
    EXPECT_EQ(grid.GetPaneWindow(16), nullptr);
    EXPECT_EQ(grid.GetPaneWindow(-1), nullptr);

    EXPECT_TRUE(grid.SetPaneValue(15, 77));
    // An index past the last pane is refused on writing and reads as 0, or as an empty rectangle,
    // so callers need no range check of their own.
    EXPECT_FALSE(grid.SetPaneValue(16, 78));
    EXPECT_EQ(grid.GetPaneValue(15), 77u);
    EXPECT_EQ(grid.GetPaneValue(16), 0u);
    EXPECT_EQ(Rect(16), "0,0,0,0");

    grid.DestroyPanes();
    EXPECT_EQ(grid.GetArea(), nullptr);
    EXPECT_EQ(grid.GetPaneWindow(0), nullptr);
}

TEST_F(PaneGridTest, FourPanesKeepTwoPixelInsetsAndTheRemainderMovesTheLaterOnes)
{
    Make();
    grid.SetSplitGrid(4);
    EXPECT_EQ(grid.GetPaneCount(), 4);
    // 743 / 2 is 371, and less an inset of 2 on both sides that leaves 367. The odd pixel is not
    // given to a pane: it moves the second column to 372 + 2 = 374. In the same way 461 gives rows
    // of 230, panes 226 high and a second row at 231 + 2 = 233.
    const Lines rects = {"2,2,367,226", "374,2,367,226", "2,233,367,226", "374,233,367,226"};
    for (int pane = 0; pane < 4; ++pane) {
        EXPECT_EQ(Rect(pane), rects[size_t(pane)]) << pane;
        RECT w{};
        GetWindowRect(grid.GetPaneWindow(pane), &w);
        EXPECT_EQ(w.right - w.left, 366) << "one pixel narrower than the pane";
        EXPECT_EQ(w.bottom - w.top, 226);
    }
    EXPECT_EQ(Window(3), "374,233,366,226");
    for (int pane = 4; pane < 16; ++pane)
        EXPECT_EQ(Window(pane), "0,0,0,0") << pane;
}

TEST_F(PaneGridTest, MergedTemplatesShowTheBlockAndTheCellsOutsideItInRowOrder)
{
    Area(600, 600);
    Make();
    // There is no template for 5, so the grid takes 6 and reports 6 panes. The cells are 200 wide,
    // and the block of two by two cells measures 400 - 4 = 396.
    grid.SetSplitGrid(5);
    EXPECT_EQ(grid.GetPaneCount(), 6);
    const Lines six = {"2,2,396,396",   "402,2,196,196", "402,202,196,196",
                       "2,402,196,196", "202,402,196,196", "402,402,196,196"};
    for (int pane = 0; pane < 16; ++pane)
        EXPECT_EQ(Rect(pane), pane < 6 ? six[size_t(pane)] : "0,0,0,0") << pane;

    // The block in the middle: the cells before it, the block, the rest.
    grid.SetSplitGrid(13);
    // Cells are 150 wide here. Row 0 holds panes 0 to 3 and pane 4 is the first cell of row 1; the
    // block follows as pane 5 because its first cell comes next, and pane 6 is the cell to its
    // right.
    EXPECT_EQ(Rect(4), "2,152,146,146");
    EXPECT_EQ(Rect(5), "152,152,296,296");
    EXPECT_EQ(Rect(6), "452,152,146,146");
    EXPECT_EQ(Rect(12), "452,452,146,146");
    EXPECT_EQ(Shown().size(), 13u);
}

TEST_F(PaneGridTest, EveryGridTemplateShowsItsCountOfPanesSideBySideInsideTheArea)
{
    Area(1200, 1200);
    // The largest template needs 132 windows. With fewer, the grid would refuse the big templates
    // and keep the one before.
    Make(132);
    for (const GridCase &g : kGrids) {
        grid.SetSplitGrid(g.count);
        ASSERT_EQ(grid.GetPaneCount(), g.count);
        const std::set<int> shown = Shown();
        ASSERT_EQ(shown.size(), size_t(g.count)) << g.count;
        // With as many shown panes as the count asks for, and the highest index one less, the
        // shown panes must be 0 to count - 1 without a gap.
        EXPECT_EQ(*shown.rbegin(), g.count - 1) << g.count;
        std::vector<RECT> placed;
        for (int pane : shown) {
            RECT r{};
            grid.GetPaneRect(pane, &r);
            EXPECT_TRUE(r.left >= 2 && r.top >= 2 && r.left + r.right <= 1198 && r.top + r.bottom <= 1198)
                << g.count << " pane " << pane;
            for (const RECT &o : placed) {
                // Two rectangles are apart when one ends before the other begins in at least one
                // direction. Each pane is compared with those placed before it, so every pair is
                // checked once.
                const bool apart = r.left + r.right <= o.left || o.left + o.right <= r.left ||
                                   r.top + r.bottom <= o.top || o.top + o.bottom <= r.top;
                EXPECT_TRUE(apart) << g.count << " pane " << pane;
            }
            placed.push_back(r);
        }
    }
}

TEST_F(PaneGridTest, ALineTemplateLaysItsPanesSideBySideOrStackedAndFallsBackToOne)
{
    Area(600, 300);
    Make();
    grid.SetSplitLine1(3);
    EXPECT_EQ(Lines({Rect(0), Rect(1), Rect(2), Rect(3)}),
              Lines({"2,2,196,296", "202,2,196,296", "402,2,196,296", "0,0,0,0"}));
    grid.SetSplitLine2(3);
    EXPECT_EQ(Lines({Rect(0), Rect(1), Rect(2)}), Lines({"2,2,596,96", "2,102,596,96", "2,202,596,96"}));
    // The line variants end at 16, so 17 falls back to a single pane over the whole area instead
    // of keeping the three in force.
    grid.SetSplitLine1(17);
    EXPECT_EQ(grid.GetPaneCount(), 1);
    EXPECT_EQ(Lines({Rect(0), Rect(1)}), Lines({"2,2,596,296", "0,0,0,0"}));
}

TEST_F(PaneGridTest, ASplitRaisesItsChangeTheSelectionAndTheResizedPanesOnce)
{
    Make();
    grid.SetSplitGrid(4);
    // The order is fixed: the change of template with the old and new count, then the selection
    // with its old and new pane, even if it did not change, then the sizes.
    EXPECT_EQ(events.Take(), Lines({"257:0:4", "260:-1:-1", "261:0:367:226", "261:1:367:226", "261:2:367:226",
                                    "261:3:367:226"}));
    grid.SetSplitGrid(4);
    EXPECT_EQ(events.Take(), Lines());
    EXPECT_EQ(grid.SelectPane(3), -1);
    events.Take();
    // Two panes of nine: the selection stays; the other two shrink.
    grid.SetSplitGrid(9);
    const Lines nine = events.Take();
    ASSERT_GE(nine.size(), 2u);
    EXPECT_EQ(Lines(nine.begin(), nine.begin() + 3), Lines({"257:4:9", "260:3:3", "261:0:243:149"}));
    // One change of template, one selection and nine sizes. Panes 0 to 3 shrink and panes 4 to 8
    // go from no size to 243 by 149; the seven that stay hidden raise nothing.
    EXPECT_EQ(nine.size(), 11u) << "nine panes change size";
    // A selection the new grid lacks falls back to pane 0.
    grid.SelectPane(8);
    events.Take();
    grid.SetSplitGrid(4);
    EXPECT_EQ(Lines(events.lines.begin(), events.lines.begin() + 2), Lines({"257:9:4", "260:8:0"}));
    EXPECT_EQ(grid.GetSelectedPane(), 0);
}

TEST_F(PaneGridTest, ATemplateWithMoreCellsThanPanesIsRefusedAndOneOnTheTemplateInForceDoesNothing)
{
    Make();
    grid.SetSplitGrid(16);
    events.Take();
    // The 16 windows can't fill 25 or 17 panes, so the call returns the count in force and leaves
    // layout and events alone.
    EXPECT_EQ(grid.SetSplit(25, kSplitGrid), 16);
    EXPECT_EQ(grid.SetSplit(17, kSplitGrid), 16);
    EXPECT_EQ(grid.GetPaneCount(), 16);
    EXPECT_EQ(Rect(15), "560,348,181,111");
    EXPECT_EQ(events.Take(), Lines());

    grid.SetSplitGrid(6);
    events.Take();
    // Outside single-pane view a request that lands on the template in force returns the count
    // asked for, 5, though 6 panes are shown. GetPaneCount gives the real number.
    EXPECT_EQ(grid.SetSplit(5, kSplitGrid), 5) << "lands on the 6 in force";
    EXPECT_EQ(grid.GetPaneCount(), 6);
    EXPECT_EQ(events.Take(), Lines());
}

TEST_F(PaneGridTest, OnePaneAloneCoversTheAreaAndAnyToggleBringsTheGridBack)
{
    Make();
    grid.SetSplitGrid(4);
    grid.SelectPane(1);
    events.Take();
    EXPECT_TRUE(grid.ToggleSinglePane(2));
    // The selection is raised again but stays on pane 1, since showing pane 2 alone does not
    // select it. The lone pane takes the full 743 by 461 without insets, and the others report a
    // size of zero.
    EXPECT_EQ(events.Take(), Lines({"258:4:1", "260:1:1", "261:0:0:0", "261:1:0:0", "261:2:743:461", "261:3:0:0"}));
    EXPECT_TRUE(grid.IsSinglePaneView());
    EXPECT_EQ(grid.GetSinglePane(), 2);
    EXPECT_EQ(Rect(2), "0,0,743,461");
    EXPECT_EQ(Window(2), "0,0,742,461");
    EXPECT_EQ(Window(0), "0,0,0,0");

    // The view survives a relayout, at the new size.
    Area(700, 400);
    grid.Relayout();
    // The hidden panes stay at zero, so only the one pane whose size changes is reported.
    EXPECT_EQ(events.Take(), Lines({"261:2:700:400"}));
    EXPECT_EQ(Rect(2), "0,0,700,400");

    // Leaving the view ignores the index: pane 7 isn't even part of the four, yet the toggle
    // restores the grid.
    EXPECT_TRUE(grid.ToggleSinglePane(7));
    EXPECT_EQ(events.Take(), Lines({"259:1:4", "260:1:1", "261:0:346:196", "261:1:346:196", "261:2:346:196",
                                    "261:3:346:196"}));
    EXPECT_FALSE(grid.IsSinglePaneView());
    EXPECT_EQ(grid.GetSinglePane(), -1);
    EXPECT_EQ(Rect(2), "2,202,346,196");

    // A pane that is not shown is not put alone; one pane has no view.
    grid.ToggleSinglePane(4);
    grid.ToggleSinglePane(-1);
    EXPECT_FALSE(grid.IsSinglePaneView());
    grid.SetSplitGrid(1);
    events.Take();
    grid.ToggleSinglePane(0);
    EXPECT_FALSE(grid.IsSinglePaneView());
    EXPECT_EQ(events.Take(), Lines());
}

TEST_F(PaneGridTest, ASplitOnTheTemplateInForceLeavesSinglePaneViewAndLaysTheTemplateOut)
{
    Area(600, 600);
    Make();
    grid.SetSplitGrid(6);
    grid.SelectPane(0);
    grid.ToggleSinglePane(3);
    events.Take();
    // 5 lands on the 6 in force: one pane must not go on covering the area.
    EXPECT_EQ(grid.SetSplit(5, kSplitGrid), 6);
    EXPECT_FALSE(grid.IsSinglePaneView());
    EXPECT_EQ(grid.GetPaneCount(), 6);
    EXPECT_EQ(Lines({Rect(0), Rect(3), Rect(5)}), Lines({"2,2,396,396", "2,402,196,196", "402,402,196,196"}));
    const Lines left = events.Take();
    ASSERT_GE(left.size(), 2u);
    EXPECT_EQ(Lines(left.begin(), left.begin() + 2), Lines({"259:1:6", "260:0:0"}));

    // The template in force asked for again does the same.
    grid.ToggleSinglePane(1);
    grid.SetSplitGrid(6);
    EXPECT_FALSE(grid.IsSinglePaneView());
    EXPECT_EQ(Rect(1), "402,2,196,196");

    // Another template leaves the view without a word of its own.
    grid.ToggleSinglePane(1);
    events.Take();
    grid.SetSplitGrid(9);
    EXPECT_FALSE(grid.IsSinglePaneView());
    EXPECT_EQ(grid.GetSinglePane(), -1);
    const Lines nine = events.Take();
    // The old count in the event is the 6 of the template, not the one pane that was on view.
    EXPECT_EQ(nine.front(), "257:6:9");
    EXPECT_EQ(std::count(nine.begin(), nine.end(), "259:1:6"), 0);
    EXPECT_EQ(Rect(8), "402,402,196,196");
}

TEST_F(PaneGridTest, SelectionIsStoredWhateverThePaneAndRaisedWithTheOldOne)
{
    Make();
    grid.SetSplitGrid(4);
    events.Take();
    EXPECT_EQ(grid.SelectPane(3), -1);
    EXPECT_EQ(grid.SelectPane(-1), 3);
    EXPECT_EQ(grid.GetSelectedPane(), -1);
    // The index is not checked against the grid: 20 is stored though only 16 panes exist, and -1
    // clears the selection. Code that reads the selection must check it before using it as a pane.
    EXPECT_EQ(grid.SelectPane(20), -1);
    EXPECT_EQ(grid.GetSelectedPane(), 20);
    EXPECT_EQ(events.Take(), Lines({"260:-1:3", "260:3:-1", "260:-1:20"}));
}

TEST_F(PaneGridTest, APointFindsTheShownPaneThatHoldsItAndAGapFindsNone)
{
    Area(600, 600);
    Make();
    grid.SetSplitGrid(4); // panes of 296 at 2 and 302
    // The left and top edges belong to a pane and the far edges do not. Pane 0 covers 2 to 297,
    // 298 to 301 is the gap, and pane 1 starts at 302.
    struct Case {
        int x, y, pane;
    } cases[] = {
        {2, 2, 0},     {1, 2, -1},    {297, 100, 0}, {298, 100, -1}, {301, 100, -1}, {302, 100, 1},
        {100, 297, 0}, {100, 298, -1}, {100, 301, -1}, {100, 302, 2}, {597, 597, 3}, {598, 597, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(grid.PaneFromPoint(c.x, c.y), c.pane) << c.x << "," << c.y;
    // Hidden panes are found nowhere, not even at their corner.
    grid.SetSplitGrid(1);
    EXPECT_EQ(grid.PaneFromPoint(0, 0), -1);
    EXPECT_EQ(grid.PaneFromPoint(400, 400), 0);
}

TEST_F(PaneGridTest, AHiddenPaneStaysHiddenWhenItsWindowIsPlacedAgain)
{
    Make();
    // Sixteen panes first, so that pane 10 has had a real size and position before the smaller
    // split hides it.
    grid.SetSplitGrid(16);
    grid.SetSplitGrid(4);
    // The controller clears every pane's text; the grid places the window
    // again from what it was last given.
    for (int pane = 0; pane < 16; ++pane)
        grid.SetPaneText(pane, "");
    EXPECT_EQ(Window(10), "0,0,0,0");
    EXPECT_EQ(Window(1), "374,2,366,226");
    grid.Relayout();
    EXPECT_EQ(Window(10), "0,0,0,0");
}

TEST_F(PaneGridTest, SwappedPanesTradePlacesAndIndices)
{
    Make();
    grid.SetSplitLine1(2);
    HWND first = grid.GetPaneWindow(0), second = grid.GetPaneWindow(1);
    events.Take();
    EXPECT_TRUE(grid.SwapPanes(0, 1));
    EXPECT_EQ(grid.GetPaneWindow(0), second);
    EXPECT_EQ(grid.GetPaneWindow(1), first);
    // The places stay with the indices while the windows change over, so whoever keeps a window
    // handle must ask for its index again after a swap.
    EXPECT_EQ(Rect(0), "2,2,367,457");
    EXPECT_EQ(PlaceInParent(second), "2,2,366,457");
    EXPECT_EQ(PlaceInParent(first), "374,2,366,457");
    EXPECT_EQ(events.Take(), Lines()) << "no size changed";
    // Pane 3 was hidden, so this swap does change sizes: index 0 is reported with none and index 3
    // with 367 by 457.
    EXPECT_TRUE(grid.SwapPanes(0, 3));
    EXPECT_EQ(events.Take(), Lines({"261:0:0:0", "261:3:367:457"}));
    // A swap with an index that has no pane still returns true, so the result doesn't tell whether
    // anything moved.
    EXPECT_TRUE(grid.SwapPanes(0, 40));
    EXPECT_EQ(events.Take(), Lines());
}

TEST_F(PaneGridTest, ClicksOnAPaneReachTheVideoAreaInItsClientCoordinates)
{
    Area(600, 400);
    Make();
    grid.SetSplitGrid(4);
    // The pane under the pointer must be visible before input is sent, or the clicks would not
    // pass through it.
    ASSERT_TRUE(wintest::PumpUntil([&] { return IsWindowVisible(grid.GetPaneWindow(3)); }));
    QWindow *top = plat::win::WidgetOf(main)->windowHandle();
    POINT origin{0, 0};
    ClientToScreen(video, &origin);
    // QTest takes the point relative to the top window, so using screen coordinates here counts on
    // that window starting at the screen's origin.
    const QPoint at(origin.x + 450, origin.y + 300); // in pane 3
    ASSERT_EQ(grid.PaneFromPoint(450, 300), 3);
    // Drops the routes logged while the windows were set up, so only the input below is searched.
    TakeRoutes();
    QTest::mouseMove(top, at);
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, at);
    const std::string v = Hex(uintptr_t(video));
    const Lines routes = TakeRoutes();
    EXPECT_NE(std::find(routes.begin(), routes.end(), "play.OnVideoMouseMove 450 300"), routes.end());
    EXPECT_NE(std::find(routes.begin(), routes.end(), "play.OnCommand " + v + " 0"), routes.end());
    EXPECT_NE(std::find(routes.begin(), routes.end(), "play.OnVideoDoubleClick " + v), routes.end());
    for (const std::string &r : routes) {
        if (r.find("OnVideoMouseMove") != std::string::npos) {
            // Pane 3 starts at 302, 202, so a move passed on in the pane's own coordinates would
            // read 148 98. Checking each logged move catches such a second report beside the right
            // one.
            EXPECT_EQ(r, "play.OnVideoMouseMove 450 300");
        }
    }
}

} // namespace

} // namespace pane_grid_test
