/*
 * Tracks each search from opening to its end in a set of pending ids. Taking an id out of the set
 * decides who closes it, so Open, Forget and CloseAll do not close the same search twice.
 */
#include "interface/links/record_searches.h"

#include "common/share_manager.h"
#include "interface/links/playback_links.h"

void RecordSearches::Open(const std::vector<unsigned> &channels, uint32_t start, uint32_t end, uint32_t mask,
                          const char *source, ReportId missingNodeLine)
{
    for (unsigned channel : channels) {
        GUID node{};
        if (!m_links->NodeGuid(channel, &node)) {
            CShareManager::ReportAssert(source, "ASSERT", missingNodeLine);
            continue;
        }
        const uint32_t id = m_links->OpenRecordSearch(node, start, end, mask, kSearchKind, kSearchOption);
        if (!id)
            continue;
        {
            // Listed before StartStream, since the answer can arrive on the hub's thread before
            // that call returns and Has must already know the id.
            CAutoLock guard(&m_lock);
            m_pending.insert(id);
        }
        // Closes only if the id was still pending; otherwise another caller has already taken it.
        if (!m_links->StartStream(id) && Forget(id))
            m_links->CloseStream(id);
    }
}

bool RecordSearches::Has(uint32_t id)
{
    CAutoLock guard(&m_lock);
    return m_pending.count(id) != 0;
}

bool RecordSearches::Forget(uint32_t id)
{
    CAutoLock guard(&m_lock);
    return m_pending.erase(id) != 0;
}

size_t RecordSearches::Count()
{
    CAutoLock guard(&m_lock);
    return m_pending.size();
}

void RecordSearches::CloseAll()
{
    std::set<uint32_t> open;
    {
        // The set is emptied under the lock but closed outside it: the hub's thread calls Has
        // while holding the observer lock, so calling the hub from in here could deadlock.
        CAutoLock guard(&m_lock);
        open.swap(m_pending);
    }
    for (uint32_t id : open)
        m_links->CloseStream(id);
}
