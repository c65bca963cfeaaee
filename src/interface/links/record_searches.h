// The record searches a dialog has opened and not yet heard the end of,
// by stream id. The stream hub's notifying thread asks whether an answer
// is one of them (inside the hub's observer lock); the UI thread opens,
// forgets and closes them. The hub is never called under the lock.
#pragma once

#include "common/critical_section.h"
#include "common/share_manager.h"
#include "platform/thread_annotations.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class PlaybackLinks;

class RecordSearches {
public:
    // What a dialog's record search asks for and how.
    static constexpr uint32_t kSearchKind = 259;
    static constexpr uint8_t kSearchOption = 1;

    explicit RecordSearches(PlaybackLinks &links) : m_links(&links) {}

    // Opens and starts a search of [start, end] (UTC seconds) with the
    // record-type mask for each channel node. A node without its GUID
    // reports the line of the source and is passed over; a search that
    // does not start never answers, so it is closed again.
    void Open(const std::vector<unsigned> &channels, uint32_t start, uint32_t end, uint32_t mask, const char *source,
              ReportId missingNodeLine);
    bool Has(uint32_t id);
    // Removes the search; true when it was pending.
    bool Forget(uint32_t id);
    size_t Count();
    // Closes every pending search; none answers afterwards.
    void CloseAll();

private:
    PlaybackLinks *m_links;
    CCriticalSection m_lock;
    std::set<uint32_t> m_pending GUARDED_BY(m_lock);
};
