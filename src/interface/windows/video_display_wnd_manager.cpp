#include "interface/windows/video_display_wnd_manager.h"

#include "common/share_manager.h"

#include <algorithm>

namespace {

constexpr int kMaxCount = 132;

bool Overlaps(const ItemRect &a, const ItemRect &b)
{
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0;
}

} // namespace

CVideoDisplayWndManager::CVideoDisplayWndManager(BaseItem *area) : m_owner(area)
{
    SplitTemplateTable();
}

CVideoDisplayWndManager::~CVideoDisplayWndManager()
{
    DestroyPanes();
}

pane_slot *CVideoDisplayWndManager::Find(int pane)
{
    auto it = m_panes.find(pane);
    return it == m_panes.end() ? nullptr : it->second.get();
}

void CVideoDisplayWndManager::Raise(uint32_t code, int id, intptr_t param, intptr_t value)
{
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = code;
    e.dwId = uint32_t(id);
    e.dwParam = uintptr_t(param);
    e.dwValue = uintptr_t(value);
    NotifyObservers(e);
}

// ---- panes ----

bool CVideoDisplayWndManager::CreatePanes(BaseItem *area, int n)
{
    DestroyPanes();
    m_area = area;
    for (int i = 0; i < n; ++i) {
        auto slot = std::make_unique<pane_slot>();
        slot->area = area;
        slot->window = std::make_unique<CPictureDisplayStatic>(i, area);
        slot->window->Create();
        PlacePane(*slot, ItemRect{0, 0, 0, 0});
        m_panes[i] = std::move(slot);
    }
    return true;
}

void CVideoDisplayWndManager::CreatePanes(HWND parent, int count)
{
    if (!m_owner || !parent || m_owner->GetHwnd() != parent) {
        CShareManager::ReportAssert(__FILE_NAME__, "panes are made in the grid's own video area", __LINE__);
        return;
    }
    CreatePanes(m_owner, count);
}

void CVideoDisplayWndManager::DestroyPanes()
{
    m_panes.clear();
    m_area = nullptr;
}

HWND CVideoDisplayWndManager::GetPaneWindow(int pane)
{
    pane_slot *s = Find(pane);
    return s && s->window ? s->window->GetHwnd() : nullptr;
}

bool CVideoDisplayWndManager::SetPaneValue(int pane, uint32_t value)
{
    pane_slot *s = Find(pane);
    if (!s)
        return false;
    s->value = value;
    return true;
}

uint32_t CVideoDisplayWndManager::GetPaneValue(int pane)
{
    pane_slot *s = Find(pane);
    return s ? s->value : 0;
}

bool CVideoDisplayWndManager::SetPaneFocus(int, bool)
{
    return true;
}

void CVideoDisplayWndManager::SetPaneText(int pane, const char *)
{
    if (pane_slot *s = Find(pane); s && s->window)
        s->window->Reposition();
}

void CVideoDisplayWndManager::SetPaneBackground(const uint32_t *)
{
}

void CVideoDisplayWndManager::GetPaneRect(int pane, RECT *out)
{
    if (!out)
        return;
    pane_slot *s = Find(pane);
    *out = s ? RECT{s->x, s->y, s->width, s->height} : RECT{0, 0, 0, 0};
}

CVideoDisplayWndManager::PaneSizes CVideoDisplayWndManager::Sizes() const
{
    PaneSizes out;
    for (auto &[pane, s] : m_panes)
        out[pane] = SIZE{s->width, s->height};
    return out;
}

void CVideoDisplayWndManager::NotifyPaneSizes(const PaneSizes &snapshot)
{
    for (auto &[pane, s] : m_panes) {
        auto before = snapshot.find(pane);
        if (before == snapshot.end() || before->second.cx != s->width || before->second.cy != s->height)
            Raise(NOTIFY_PANE_RESIZED, pane, s->width, s->height);
    }
}

bool CVideoDisplayWndManager::SwapPanes(int a, int b)
{
    pane_slot *pa = Find(a), *pb = Find(b);
    if (!pa || !pb || a == b)
        return true;
    const PaneSizes before = Sizes();
    const ItemRect ra = pa->Rect(), rb = pb->Rect();
    PlacePane(*pa, rb);
    PlacePane(*pb, ra);
    NotifyPaneSizes(before);
    std::swap(m_panes[a], m_panes[b]);
    return true;
}

// ---- selection ----

int CVideoDisplayWndManager::SelectPane(int pane)
{
    const int old = m_selected;
    if (old >= 0 && old < m_splitCount && old != pane)
        SetPaneFocus(old, false);
    if (pane >= 0 && pane < m_splitCount)
        SetPaneFocus(pane, true);
    m_selected = pane;
    Raise(NOTIFY_PANE_SELECTED, old, pane, 0);
    return old;
}

int CVideoDisplayWndManager::GetSelectedPane()
{
    return m_selected;
}

void CVideoDisplayWndManager::RefreshFocus()
{
    for (int i = 0; i < m_splitCount; ++i)
        SetPaneFocus(i, false);
    if (m_selected >= 0 && m_selected < m_splitCount)
        SetPaneFocus(m_selected, true);
}

int CVideoDisplayWndManager::PaneFromPoint(int x, int y)
{
    for (auto &[pane, s] : m_panes) {
        if (pane >= m_splitCount)
            break;
        if (x >= s->x && x < s->x + s->width && y >= s->y && y < s->y + s->height)
            return pane;
    }
    return -1;
}

// ---- templates and layouts ----

bool CVideoDisplayWndManager::FindTemplate(int count, int variant, SplitTemplate *out, SplitKey *key)
{
    *key = SplitKey{1, variant};
    *out = SplitTemplate{};
    const int wanted = std::clamp(count, 1, kMaxCount);
    for (const auto &[k, t] : SplitTemplateTable())
        if (k.variant == variant && k.count >= wanted) {
            key->count = k.count;
            *out = t;
            break;
        }
    return true;
}

std::vector<ItemRect> CVideoDisplayWndManager::Cells(int rows, int columns)
{
    std::vector<ItemRect> cells;
    if (!m_area || rows < 1 || columns < 1)
        return cells;
    const ItemRect a = m_area->GetRect();
    if (a.width < 1 || a.height < 1)
        return cells;
    const int cellWidth = a.width / columns, cellHeight = a.height / rows;
    const int restWidth = a.width % columns, restHeight = a.height % rows;
    // Each remainder pixel moves the later columns (rows) one pixel on;
    // the cells themselves do not grow.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells.push_back(ItemRect{a.x + kInset + c * cellWidth + std::min(c, restWidth),
                                     a.y + kInset + r * cellHeight + std::min(r, restHeight),
                                     cellWidth - 2 * kInset, cellHeight - 2 * kInset});
    return cells;
}

void CVideoDisplayWndManager::LayoutGrid(int rows, int columns)
{
    const std::vector<ItemRect> cells = Cells(rows, columns);
    for (size_t i = 0; i < cells.size(); ++i)
        if (pane_slot *s = Find(int(i)))
            PlacePane(*s, cells[i]);
}

bool CVideoDisplayWndManager::ApplyMerges(const SplitTemplate &t)
{
    if (t.blocks.empty())
        return true;
    const std::vector<ItemRect> cells = Cells(t.rows, t.columns);
    const int first = std::min(t.blocks[0].first, t.blocks[0].second);
    const int last = std::max(t.blocks[0].first, t.blocks[0].second);
    if (cells.empty() || first < 0 || last >= int(cells.size()))
        return true;
    const ItemRect &a = cells[size_t(first)], &b = cells[size_t(last)];
    const ItemRect block{a.x, a.y, b.x + b.width - a.x, b.y + b.height - a.y};
    if (pane_slot *s = Find(first))
        PlacePane(*s, block);
    int next = first + 1;
    for (size_t i = size_t(first) + 1; i < cells.size(); ++i) {
        if (Overlaps(cells[i], block))
            continue;
        if (pane_slot *s = Find(next))
            PlacePane(*s, cells[i]);
        ++next;
    }
    return true;
}

bool CVideoDisplayWndManager::OnLayoutApplied()
{
    return false;
}

void CVideoDisplayWndManager::HideFrom(int first)
{
    for (auto &[pane, s] : m_panes)
        if (pane >= first)
            HidePane(*s);
}

void CVideoDisplayWndManager::LayOut(const SplitTemplate &t)
{
    LayoutGrid(t.rows, t.columns);
    ApplyMerges(t);
    OnLayoutApplied();
}

void CVideoDisplayWndManager::ShowSinglePane(int pane)
{
    if (!m_area)
        return;
    const ItemRect a = m_area->GetRect();
    if (a.width < 1 || a.height < 1)
        return;
    for (auto &[index, s] : m_panes)
        HidePane(*s);
    if (pane_slot *s = Find(pane))
        PlacePane(*s, a);
    OnLayoutApplied();
}

// ---- splits ----

int CVideoDisplayWndManager::SetSplit(int count, int variant)
{
    const PaneSizes before = Sizes();
    SplitTemplate t;
    SplitKey key;
    FindTemplate(count, variant, &t, &key);
    if (t.Cells() > int(m_panes.size()))
        return m_splitCount;
    const SplitKey previous{m_splitCount, m_splitVariant};
    if (m_single) {
        // A request that lands on the template in force (5 while 6 is in
        // force, say) is that template asked for again: leaving the view
        // must lay it out, or one pane would go on covering the area.
        if ((count == m_splitCount && variant == m_splitVariant) || key == previous) {
            ToggleSinglePane(m_singlePane);
            return m_splitCount;
        }
        m_singlePane = -1;
        m_single = false;
    }
    if (count == m_splitCount && variant == m_splitVariant)
        return m_splitCount;
    const int old = m_splitCount;
    m_splitCount = key.count;
    m_splitVariant = key.variant;
    if (key == previous)
        return count;
    LayOut(t);
    Raise(NOTIFY_SPLIT_CHANGED, old, m_splitCount, 0);
    HideFrom(m_splitCount);
    SelectPane(GetSelectedPane() < m_splitCount ? GetSelectedPane() : 0);
    NotifyPaneSizes(before);
    return old;
}

void CVideoDisplayWndManager::SetSplitGrid(int count)
{
    SetSplit(count, kSplitGrid);
}

void CVideoDisplayWndManager::SetSplitLine1(int count)
{
    SetSplit(count, kSplitLine1);
}

void CVideoDisplayWndManager::SetSplitLine2(int count)
{
    SetSplit(count, kSplitLine2);
}

int CVideoDisplayWndManager::GetPaneCount()
{
    return m_splitCount;
}

// ---- single-pane view ----

bool CVideoDisplayWndManager::ToggleSinglePane(int pane)
{
    const PaneSizes before = Sizes();
    if (m_splitCount > 1) {
        if (m_single) {
            m_singlePane = -1;
            m_single = false;
            SplitTemplate t;
            SplitKey key;
            FindTemplate(m_splitCount, m_splitVariant, &t, &key);
            LayOut(t);
            Raise(NOTIFY_SINGLE_PANE_LEFT, 1, m_splitCount, 0);
            HideFrom(m_splitCount);
            SelectPane(m_selected);
        } else if (pane >= 0 && pane < m_splitCount) {
            ShowSinglePane(pane);
            Raise(NOTIFY_SINGLE_PANE_ENTERED, m_splitCount, 1, 0);
            m_singlePane = pane;
            m_single = true;
            SelectPane(m_selected);
        }
    }
    NotifyPaneSizes(before);
    return true;
}

int CVideoDisplayWndManager::GetSinglePane()
{
    return m_singlePane;
}

bool CVideoDisplayWndManager::IsSinglePaneView()
{
    return m_single;
}

void CVideoDisplayWndManager::Relayout()
{
    const PaneSizes before = Sizes();
    if (m_single) {
        ShowSinglePane(m_singlePane);
    } else {
        SplitTemplate t;
        SplitKey key;
        FindTemplate(m_splitCount, m_splitVariant, &t, &key);
        LayOut(t);
        HideFrom(m_splitCount);
    }
    NotifyPaneSizes(before);
}
