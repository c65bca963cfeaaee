// The record searches behind the shown day's time-bar rows and the play
// window's record lists: one search per channel and span, whoever asks
// for a channel's day (the day the play list chose, the play window's
// channels, play that reaches another day). A span is a day with a day on
// either side, so play that runs into a neighbouring day finds its
// records searched already; an answer is held for its channel and span
// until playback stops. A plain class: the main frame opens, starts and
// closes the streams it names, and guards it with its lock.
#pragma once

#include "common/pdate.h"
#include "kivo_types.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

class DayRecordSearches {
public:
    // UTC seconds, both ends inside.
    struct Span {
        uint32_t start = 0, end = 0;
        bool Covers(PDate day) const;
        bool operator==(const Span &) const = default;
    };
    // The local day before the day from its midnight to the day after's
    // last second.
    static Span Around(PDate day);

    enum class Need {
        Search,  // nothing asked covers the day: a search of Around(day)
        Pending, // a search under way covers it: its answer will do
        Held,    // an answer held covers it
    };
    // What the channel's records of the day need; a held answer is copied
    // to held.
    Need Ask(const GUID &channel, PDate day, record_list *held = nullptr) const;

    // A search started for the channel's span.
    void Started(uint32_t id, const GUID &channel, Span span);
    bool IsPending(uint32_t id) const;
    // A pending search's answer: it leaves the pending ones and its records
    // are held for its channel and span (an earlier answer for them goes).
    // False for an id not pending.
    bool Answer(uint32_t id, const record_list &records);
    // A pending search that ended without a list to hold.
    bool Forget(uint32_t id);
    // Playback stopped: what was held goes; searches under way still answer.
    void DropHeld();
    std::set<uint32_t> Pending() const;
    // Every pending search, which leaves.
    std::set<uint32_t> TakePending();

private:
    struct Asked {
        GUID channel;
        Span span;
    };
    std::map<uint32_t, Asked> m_pending;
    std::vector<std::pair<Asked, record_list>> m_held;
};
