// Tells a pane that stalls from panes that all go slowly. A pane that plays
// and is handed no new picture while every other playing pane was handed
// a number of pictures has stalled: the clock is the other panes' pictures,
// not the wall clock, so a loaded machine (or a sanitizer) that slows every
// pane alike stalls none. A whole group that stops is left to the bound of
// the wait.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace e2etest {

class StallWatch {
public:
    // A pane stalls when the others gained steady pictures (first: before
    // its first picture of the wait, when opening or turning round may take
    // it longer) since its last one.
    StallWatch(size_t steady, size_t first) : m_steady(steady), m_first(first) {}

    // A new wait: what came before does not count.
    void Reset() { m_panes.clear(); }

    // playing: the pictures each pane that plays now was handed so far.
    // The panes that stalled, each named once.
    std::vector<int> Check(const std::map<int, size_t> &playing)
    {
        std::vector<int> stalled;
        for (auto &[pane, seen] : playing) {
            Pane &p = m_panes[pane];
            const bool moved = p.known && seen != p.count;
            if (!p.known || moved || !p.playing) {
                // Its last picture, or its start: counted from here.
                p.known = true;
                p.pictured = p.pictured || moved;
                p.count = seen;
                p.others = playing;
                p.reported = false;
                continue;
            }
            if (!p.reported && OthersGained(pane, p, playing)) {
                p.reported = true;
                stalled.push_back(pane);
            }
        }
        for (auto &[pane, p] : m_panes)
            p.playing = playing.count(pane) != 0;
        return stalled;
    }

private:
    struct Pane {
        bool known = false;
        bool playing = false;
        bool pictured = false; // had a picture in this wait
        size_t count = 0;
        std::map<int, size_t> others; // every playing pane's count at its last picture
        bool reported = false;
    };

    bool OthersGained(int pane, const Pane &p, const std::map<int, size_t> &playing) const
    {
        const size_t need = p.pictured ? m_steady : m_first;
        bool anyOther = false;
        for (auto &[other, seen] : playing) {
            if (other == pane)
                continue;
            auto then = p.others.find(other);
            if (then == p.others.end() || seen < then->second + need)
                return false;
            anyOther = true;
        }
        return anyOther;
    }

    size_t m_steady, m_first;
    std::map<int, Pane> m_panes;
};

} // namespace e2etest
