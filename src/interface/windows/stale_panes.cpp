/*
 * Tracks the second of each pane's last picture and whether the pane was cleared since. ToClear
 * sets the cleared mark and OnPicture lifts it, so a pane is not named again until it has drawn
 * something new.
 */
#include "interface/windows/stale_panes.h"

void StalePanes::OnPicture(int pane, uint32_t second)
{
    State &s = m_panes[pane];
    s.last = second;
    s.cleared = false;
}

void StalePanes::Forget(int pane)
{
    m_panes.erase(pane);
}

void StalePanes::Clear()
{
    m_panes.clear();
}

bool StalePanes::Recorded(const record_list &records, uint32_t second)
{
    // Widened to 64 bits so that adding the slack cannot wrap near the top of the 32-bit range.
    const uint64_t t = second;
    for (const record_list_item &r : records)
        if (uint64_t(r.start) <= t + kSlackSeconds && (r.end == 0 || t <= uint64_t(r.end) + kSlackSeconds))
            return true;
    return false;
}

std::vector<int> StalePanes::ToClear(uint32_t second, const std::vector<Pane> &panes)
{
    std::vector<int> out;
    for (const Pane &p : panes) {
        if (!p.records || Recorded(*p.records, second))
            continue;
        State &s = m_panes[p.pane];
        // The smaller is taken from the larger because the values are unsigned. A last picture at
        // 100 spares the pane at 102 but not at 103; a pane with no picture yet is not spared.
        const uint32_t apart = s.last ? (*s.last > second ? *s.last - second : second - *s.last) : 0;
        if (s.cleared || (s.last && apart <= kSlackSeconds))
            continue;
        s.cleared = true;
        out.push_back(p.pane);
    }
    return out;
}

std::vector<int> StalePanes::Cleared() const
{
    std::vector<int> out;
    for (const auto &[pane, s] : m_panes)
        if (s.cleared)
            out.push_back(pane);
    return out;
}
