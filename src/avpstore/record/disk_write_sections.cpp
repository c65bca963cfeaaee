/*
 * Hands out empty sections for writing and takes their final records back. OpenWriteSection claims
 * a section by marking it open in its disk's database, then has a new writer format it;
 * SectionClosed stores the closing record and releases the claim. m_inUse carries the claims
 * between the two calls, keyed by disk source as well as index.
 */
#include "avpstore/record/disk_write_sections.h"

#include "avpstore/format/section_format.h"
#include "common/share_manager.h"

bool CDiskWriteSections::Claim(uint32_t kind, section_summary &out)
{
    // Called at once, under the lock held here.
    return m_paths.ForEachWritableDisk([&](CBackupPath &disk) REQUIRES(m_lock) {
        std::list<section_summary> free;
        disk.Database()->GetSectionListByState(SECTION_STATE_EMPTY, free);
        for (section_summary s : free) {
            s.source = disk.Source();
            // A section whose opening failed is empty in the database again, so this set is what
            // keeps it from being offered a second time.
            if (m_inUse.count({s.source, s.index}))
                continue;
            s.state = SECTION_STATE_OPEN;
            s.kind = kind;
            s.firstTime = s.lastTime = 0;
            // If the record cannot be written, the section stays unclaimed and the next one is
            // tried.
            if (!disk.Database()->UpdateSectionRecord(s))
                continue;
            m_inUse.insert({s.source, s.index});
            out = s;
            return true;
        }
        return false;
    });
}

void CDiskWriteSections::Record(const section_summary &section)
{
    m_paths.ForEachWritableDisk([&](CBackupPath &disk) {
        if (disk.Source() != section.source)
            return false;
        if (!disk.Database()->UpdateSectionRecord(section))
            CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        disk.RefreshSection(section);
        return true;
    });
}

std::unique_ptr<CAVWriteFrame> CDiskWriteSections::OpenWriteSection(uint32_t kind)
{
    CAutoLock lock(&m_lock);
    section_summary s{};
    // Ends because a failed section stays in m_inUse: 3 free sections allow at most 3 attempts
    // before null.
    while (Claim(kind, s)) {
        // Formatting writes the section's tables: done outside the store lock.
        auto writer = std::make_unique<CAVWriteFrame>(s.source, s.index);
        if (writer->OpenSection(static_cast<uint8_t>(kind)))
            return writer;
        // Left as it was; the section stays claimed so that it is not tried
        // again and again.
        s.state = SECTION_STATE_EMPTY;
        Record(s);
    }
    return nullptr;
}

void CDiskWriteSections::SectionClosed(const section_summary &section)
{
    CAutoLock lock(&m_lock);
    Record(section);
    m_inUse.erase({section.source, section.index});
}
