// CVideoDisplayWndManager: the pane grid of the play window. A fixed set of
// pane windows (CPictureDisplayStatic) inside the video area, laid out after
// a split template (SplitTemplateTable) chosen by pane count and variant,
// with 2-pixel insets; one pane can be shown alone over the whole area
// (single-pane view) and back. The grid knows nothing of streams: the
// playback controller creates the panes, drives splits and selection
// through CPaneGrid and hands each pane's window to a player.
//
// Layout changes are raised to the grid's observers, synchronously on the
// calling thread (the codes below; fields not named are 0):
//   257 split changed           f2 old count, f3 new count
//   258 single-pane view begins f2 count,     f3 1
//   259 single-pane view ends   f2 1,         f3 count
//   260 pane selected           f2 old pane,  f3 new pane
//   261 pane resized            f2 pane,      f3 new width, f4 new height
//
// UI thread only; the grid has no lock.
#pragma once

#include "common/event_notify.h"
#include "common/observer.h"
#include "interface/windows/pane_slot.h"
#include "interface/windows/split_template_table.h"
#include "streamctrl/panes/pane_grid.h"

#include <map>
#include <memory>

constexpr uint32_t NOTIFY_SPLIT_CHANGED = 257;
constexpr uint32_t NOTIFY_SINGLE_PANE_ENTERED = 258;
constexpr uint32_t NOTIFY_SINGLE_PANE_LEFT = 259;
constexpr uint32_t NOTIFY_PANE_SELECTED = 260;
constexpr uint32_t NOTIFY_PANE_RESIZED = 261;

class CVideoDisplayWndManager : public CObservable<MV_INTERACTION_DEF::event_notify_param>, public CPaneGrid {
public:
    // The inset of every cell on each side.
    static constexpr int kInset = 2;
    // Width and height of every pane, by index, as a layout found them.
    typedef std::map<int, SIZE> PaneSizes;

    // area: the video area the panes will lie in (the controller names its
    // window to CreatePanes). Builds the template table on first use.
    explicit CVideoDisplayWndManager(BaseItem *area = nullptr);
    ~CVideoDisplayWndManager() override;
    CVideoDisplayWndManager(const CVideoDisplayWndManager &) = delete;
    CVideoDisplayWndManager &operator=(const CVideoDisplayWndManager &) = delete;

    // Remembers the area and makes panes 0..n-1, each window shown at
    // (0, 0, 0, 0). Panes made before are released first.
    virtual bool CreatePanes(BaseItem *area, int n);
    // Releases every pane with its window and forgets the area.
    virtual void DestroyPanes();
    bool SetPaneValue(int pane, uint32_t value) override;
    uint32_t GetPaneValue(int pane) override;
    // A hook for drawing a pane's focus; the grid draws none (the play
    // window draws its own frame).
    virtual bool SetPaneFocus(int pane, bool on);
    // Stores any pane, -1 or out of range included (that clears the
    // selection); answers the pane selected before. Raises 260.
    int SelectPane(int pane) override;
    int GetSelectedPane() override;
    // The lowest shown pane whose rectangle holds the point (left and top
    // edges inclusive, right and bottom exclusive); -1 when none.
    virtual int PaneFromPoint(int x, int y);
    // Applies the template of (count, variant). A template with more cells
    // than there are panes is refused: nothing changes. Answers the count
    // in force before, or the count in force when nothing was to change.
    virtual int SetSplit(int count, int variant);
    void SetSplitGrid(int count) override;
    // count panes side by side, or one above the other.
    virtual void SetSplitLine1(int count);
    virtual void SetSplitLine2(int count);
    int GetPaneCount() override;
    // With more than one pane shown: enters single-pane view on the pane
    // (a pane that is not shown is refused), or leaves it whatever the
    // argument and lays the template out again.
    virtual bool ToggleSinglePane(int pane);
    virtual int GetSinglePane();
    bool IsSinglePaneView() override;
    // Lays out again what is in force, at the area's current size.
    void Relayout() override;
    void RefreshFocus() override;
    // Pane a takes b's place and b a's; then the two exchange their indices,
    // so that index a names the window that was b's.
    virtual bool SwapPanes(int a, int b);
    // The grid keeps no text: the pane's window is placed again.
    void SetPaneText(int pane, const char *text) override;
    void SetPaneBackground(const uint32_t *colour) override;
    void GetPaneRect(int pane, RECT *out) override;
    // Raises 261 for every pane whose size differs from the snapshot.
    virtual void NotifyPaneSizes(const PaneSizes &snapshot);
    // The first template of the variant whose count is at least the
    // request (clamped to 1..132); a 1 x 1 grid keyed (1, variant) when
    // none is. Always true.
    virtual bool FindTemplate(int count, int variant, SplitTemplate *out, SplitKey *key);
    // Places panes 0..rows x columns - 1 on the cells.
    virtual void LayoutGrid(int rows, int columns);
    // Places the panes of a template's merged block and of the cells after
    // it that lie outside the block.
    virtual bool ApplyMerges(const SplitTemplate &t);
    // Hides every pane and places the one over the whole area.
    virtual void ShowSinglePane(int pane);
    // Called after every layout; the grid does nothing in it.
    virtual bool OnLayoutApplied();

    // The controller's side: parent must be the video area's window.
    void CreatePanes(HWND parent, int count) override;
    HWND GetPaneWindow(int pane) override;

    BaseItem *GetArea() const { return m_area; }
    int GetSplitVariant() const { return m_splitVariant; }

private:
    pane_slot *Find(int pane);
    PaneSizes Sizes() const;
    // The cells of the area laid out as rows x columns; none when the area
    // is empty.
    std::vector<ItemRect> Cells(int rows, int columns);
    void HideFrom(int first);
    void LayOut(const SplitTemplate &t);
    void Raise(uint32_t code, int id, intptr_t param, intptr_t value);

    BaseItem *m_owner;
    BaseItem *m_area = nullptr;
    int m_splitCount = 0;
    int m_splitVariant = 0;
    bool m_single = false;
    int m_singlePane = -1;
    int m_selected = -1;
    std::map<int, std::unique_ptr<pane_slot>> m_panes;
};
