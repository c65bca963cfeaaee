/*
 * Lays out one section, writes full blocks into it in order and keeps its tables in step with
 * them. Format adopts a valid old header or builds a fresh one, Layout places the tables, and
 * WriteData fills the data blocks from the front, with usedBlocks as both the count of places
 * passed and the next place to write. As blocks come in, header, owner table and index change in
 * memory only; WriteTables puts them on disk for Flush and Close. What was gathered since the last
 * flush is lost unless Close runs.
 */
#include "avpstore/record/av_write_frame.h"

#include "avpstore/base/avp_parameter.h"
#include "common/helper.h"
#include "common/share_manager.h"
#include "platform/last_error.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const char kAvWriteFrameSource[] = "AVPReadWrite\\AVWriteFrame";
// A device error code that means the device went away.
const uint32_t kErrorDeviceRemoved = 0x80028CA2;

bool IsDeviceGone(uint32_t error)
{
    return error == plat::kErrorFileNotFound || error == plat::kErrorNotReady ||
           error == plat::kErrorDevNotExist || error == kErrorDeviceRemoved;
}

// Takes a UTF-8 file name to the OEM code page, the name the recorder's
// tools expect of a backup section file.
std::string OemFileName(const char *path)
{
    // Only the last path component is converted; the directory keeps its bytes. "/mnt/bk/a.dat"
    // splits into "/mnt/bk/" and "a.dat", and without a slash the whole string is the name. A name
    // that is not UTF-8 passes through unchanged.
    std::string full(path);
    size_t slash = full.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (Helper::IsUtf8(name.data(), static_cast<int>(name.size())))
        name = Helper::Utf8ToOem(name);
    return dir + name;
}

} // namespace

CAVWriteFrame::CAVWriteFrame(const GUID &source, uint32_t sectionIndex) : m_source(source), m_sectionIndex(sectionIndex)
{
}

CAVWriteFrame::~CAVWriteFrame()
{
    // A section still formatted here was not closed. The tables are not written at this point,
    // only the file is closed.
    if (m_formatted)
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(39));
    if (m_rw.IsOpen()) {
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(40));
        m_rw.Close();
    }
}

void CAVWriteFrame::Report(int line, const char *text)
{
    CShareManager::ReportMessage(text, kAvWriteFrameSource, line);
}

rec_file_header CAVWriteFrame::Header()
{
    CAutoLock guard(&m_lock);
    return m_header;
}

bool CAVWriteFrame::OpenBackupSection(const char *path)
{
    CAutoLock guard(&m_lock);
    if (!path || m_rw.IsOpen())
        return false;
    m_path = OemFileName(path);
    if (!m_rw.OpenFile(m_path.c_str(), AVP_ACCESS_READ | AVP_ACCESS_WRITE, FILE_OPEN_OPEN_ALWAYS))
        return false;
    // Set before Format, because Layout reads it to size a short file as a full section.
    m_sectionFile = true;
    if (!Format(3)) {
        m_rw.Close();
        return false;
    }
    return true;
}

bool CAVWriteFrame::OpenSection(uint8_t kind)
{
    CAutoLock guard(&m_lock);
    if (m_rw.IsOpen() || !m_rw.Open(m_source, m_sectionIndex, AVP_ACCESS_READ | AVP_ACCESS_WRITE))
        return false;
    m_path = m_rw.Path();
    if (!Format(kind)) {
        m_rw.Close();
        return false;
    }
    return true;
}

bool CAVWriteFrame::Layout(rec_file_header &h)
{
    // A section file grows only as far as its blocks are written, so its
    // size is not its layout: laying a shorter file out again for its size
    // would move the tables over its data and lose its bad-block marks.
    uint64_t length = m_rw.GetLength();
    if (length == 0 || (m_sectionFile && length < CAVPParameter::BackupSectionLen))
        length = CAVPParameter::BackupSectionLen;
    uint32_t blockSize = CAVPParameter::BlockSize;
    if (blockSize < REC_FILE_HEADER_SIZE) {
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(236));
        return false;
    }
    if (length / blockSize > MAX_SECTION_BLOCKS) {
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(241));
        return false;
    }
    // A layout whose tables leave no data block, or that the header's byte
    // fields cannot hold, would be written with wrapped numbers: refuse it.
    section_geometry g;
    if (!ComputeSectionGeometry(length, blockSize, CAVPParameter::KeyframeDensity, g)) {
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(262));
        return false;
    }
    h.blockSize = blockSize;
    h.state = SECTION_STATE_OPEN;
    ApplySectionGeometry(g, h);
    // WriteData lowers firstTime and raises lastTime by comparison, so they start at NO_FRAME_TIME
    // and 0, and the first timed block replaces both.
    h.firstTime = NO_FRAME_TIME;
    h.lastTime = 0;
    h.usedBlocks = 0;
    h.indexEntries = 0;
    // A fresh id for each layout. WriteData stamps it into the trailers it writes, so blocks left
    // from an earlier use of the section carry a different one.
    CreateGuid(&h.sectionGuid);
    m_dataBlocks = g.dataBlocks;
    m_indexCapacity = g.indexCapacity;
    return true;
}

// Bad-block marks are numbered by data block, so they carry over only when the owner table and the
// first data block sit where they did. Otherwise mark 7 would name another place on the disk, and
// the list stays empty.
std::vector<uint32_t> CAVWriteFrame::OldBadBlocks(const rec_file_header &old, const rec_file_header &now)
{
    std::vector<uint32_t> bad;
    if (old.badBlocks == 0 || old.ownerFirst != now.ownerFirst || old.ownerBlocks != now.ownerBlocks ||
        old.firstDataBlock != now.firstDataBlock)
        return bad;
    if (old.closeCounter < 2)
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(76));
    rec_file_header all = old;
    // The old header may count only some blocks as used; claiming all data blocks asks for marks
    // beyond that count too.
    all.usedBlocks = static_cast<uint16_t>(m_dataBlocks);
    std::vector<GUID> owners;
    if (m_rw.ReadOwnerTable(all, owners))
        for (uint32_t i = 0; i < owners.size(); ++i)
            if (owners[i] == BAD_BLOCK_GUID)
                bad.push_back(i);
    return bad;
}

bool CAVWriteFrame::ZeroTables(const rec_file_header &h)
{
    CBlockBuffer zero(static_cast<int>(h.blockSize));
    // Clears from the first owner block up to, but not including, the first data block, so it
    // needs the geometry that Layout put in h.
    if (!zero.IsValid() || !m_rw.SeekTo(uint64_t(h.blockSize) * FIRST_OWNER_BLOCK))
        return false;
    for (uint32_t b = FIRST_OWNER_BLOCK; b < h.firstDataBlock; ++b)
        if (!m_rw.WriteBytes(zero.Data(), h.blockSize))
            return false;
    return true;
}

bool CAVWriteFrame::Format(uint8_t kind)
{
    // OpenSection and OpenBackupSection call this with m_lock already held, so the lock has to be
    // re-entrant.
    CAutoLock guard(&m_lock);
    if (!m_rw.IsOpen())
        return false;
    rec_file_header old{};
    bool valid = m_rw.ReadFileHeader(old) && IsValidRecFileHeader(old);
    rec_file_header h{};
    std::vector<uint32_t> bad;
    if (valid) {
        // Keeps the close counter and the bad-block count of the old layout.
        h = old;
        if (!Layout(h))
            return false;
        bad = OldBadBlocks(old, h);
    } else {
        h.magic = REC_FILE_MAGIC;
        h.version = REC_FILE_VERSION;
        h.headerSize = REC_FILE_HEADER_SIZE;
        h.trailerSize = BLOCK_TRAILER_SIZE;
        h.ownerEntrySize = OWNER_ENTRY_SIZE;
        h.indexEntrySize = INDEX_ENTRY_SIZE;
        if (!Layout(h) || !ZeroTables(h))
            return false;
    }
    h.kind = kind;
    // The header goes to disk first; when that fails, m_header, m_owners and m_index stay as they
    // were.
    if (!m_rw.WriteFileHeader(h))
        return false;
    m_header = h;
    // One entry for each data block, GUID_NULL meaning free. The old bad marks go back in so that
    // WriteData steps over them.
    m_owners.assign(m_dataBlocks, GUID_NULL);
    for (uint32_t b : bad)
        m_owners[b] = BAD_BLOCK_GUID;
    m_index.clear();
    m_formatted = true;
    return m_rw.SeekTo(uint64_t(h.firstDataBlock) * h.blockSize);
}

WRITE_DATA_RESULT CAVWriteFrame::WriteData(CWriteBlock &block)
{
    CAutoLock guard(&m_lock);
    if (!m_formatted || m_header.usedBlocks >= m_dataBlocks)
        return WRITE_DATA_NO_ROOM;
    size_t entries = block.IndexEntries().size();
    // Checked before anything is written, so that no block lands on disk without room for its
    // index entries. With capacity 100 and 98 entries held, a block with 2 fits and one with 3 is
    // refused.
    if (m_index.size() + entries > m_indexCapacity) {
        char text[256];
        std::snprintf(text, sizeof text, "CAVWriteFrame::WriteData Keyframe 过多 %u", unsigned(entries));
        Report(280, text);
        return WRITE_DATA_NO_ROOM;
    }
    // Bad blocks often come in runs: step over all of them.
    while (m_owners[m_header.usedBlocks] == BAD_BLOCK_GUID) {
        // Bad places count as used: with usedBlocks 4 and marks on 4 and 5, the loop stops at 6.
        // The bound is tested after each step, before m_owners is read again.
        ++m_header.usedBlocks;
        if (m_header.usedBlocks >= m_dataBlocks)
            return WRITE_DATA_NO_ROOM;
    }
    if (!block.Trailer())
        return WRITE_DATA_NO_ROOM;
    block.Trailer()->sectionGuid = m_header.sectionGuid;
    // usedBlocks counts from the first data block, not from the start of the file. With
    // firstDataBlock 5, usedBlocks 3 and blocks of 1,048,576 bytes, the write goes to 8 *
    // 1,048,576 = 8,388,608.
    uint64_t position = (uint64_t(m_header.firstDataBlock) + m_header.usedBlocks) * m_header.blockSize;
    if (uint64_t(block.Size()) != m_header.blockSize || !m_rw.SeekTo(position) ||
        !m_rw.WriteBytes(block.Data(), m_header.blockSize))
        return Failed(plat::GetLastError());

    if (block.FirstTime() == 0)
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(301));
    // A block without video has no time; it must not pull the section's
    // first time down to 0.
    if (block.FirstTime() != 0 && block.FirstTime() < m_header.firstTime)
        m_header.firstTime = block.FirstTime();
    if (block.LastTime() > m_header.lastTime)
        m_header.lastTime = block.LastTime();
    for (keyframe_index_entry e : block.IndexEntries()) {
        // The entry gets its block number here, since the place is known only after bad blocks
        // were stepped over.
        e.block = m_header.usedBlocks;
        m_index.push_back(e);
    }
    m_header.indexEntries = static_cast<uint32_t>(m_index.size());
    if (m_header.indexEntries >= m_indexCapacity)
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(371));
    m_owners[m_header.usedBlocks] = block.Trailer()->channel;
    ++m_header.usedBlocks;
    return WRITE_DATA_OK;
}

// Sorts a failed write by cause. A lost device or a full disk leaves the tables alone, as the
// place itself is not at fault. Any other error marks the place bad and moves usedBlocks past it,
// so the next WriteData call tries the following place.
WRITE_DATA_RESULT CAVWriteFrame::Failed(uint32_t error)
{
    char text[256];
    if (IsDeviceGone(error)) {
        std::snprintf(text, sizeof text, "CAVWriteFrame::WriteData Write fail! szPath = %s, dwIndex = %u, dwError = %u",
                      m_path.c_str(), m_sectionIndex, error);
        Report(330, text);
        return WRITE_DATA_FAILED;
    }
    if (error == plat::kErrorDiskFull)
        return WRITE_DATA_NO_ROOM;
    uint64_t position = uint64_t(m_header.firstDataBlock + m_header.usedBlocks) * m_header.blockSize;
    std::snprintf(text, sizeof text,
                  "CAVWriteFrame::WriteData Bad Track! szPath = %s, dwIndex = %u, llPosition = %" PRId64
                  ", dwBlockNumber = %d, dwError = %u",
                  m_path.c_str(), m_sectionIndex, int64_t(position), int(m_header.usedBlocks), error);
    Report(336, text);
    m_owners[m_header.usedBlocks] = BAD_BLOCK_GUID;
    ++m_header.usedBlocks;
    ++m_header.badBlocks;
    return WRITE_DATA_BAD_TRACK;
}

uint32_t CAVWriteFrame::FreeBlocks()
{
    CAutoLock guard(&m_lock);
    // Bad places still ahead count as free, so this is an upper bound: 100 data blocks with 40
    // used give 60 even if some of those 60 are marked bad.
    return m_formatted ? m_dataBlocks - m_header.usedBlocks : 0;
}

bool CAVWriteFrame::WriteTables()
{
    return m_rw.WriteFileHeader(m_header) && m_rw.WriteOwnerTable(m_header, m_owners.data()) &&
           m_rw.WriteKeyframeIndex(m_header, m_index.data());
}

bool CAVWriteFrame::Flush()
{
    CAutoLock guard(&m_lock);
    // Writes go to explicit places, so the data position needs no restoring.
    return m_formatted && m_rw.IsOpen() && WriteTables();
}

bool CAVWriteFrame::Close(section_summary &out)
{
    CAutoLock guard(&m_lock);
    std::memset(&out, 0, sizeof(out));
    if (!m_formatted) {
        CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(198));
        if (m_rw.IsOpen())
            m_rw.Close();
        return false;
    }
    // The close counter rises only when a place was used; an untouched section is written back as
    // empty. The state is set before WriteTables, which puts it on disk.
    if (m_header.usedBlocks > 0) {
        ++m_header.closeCounter;
        m_header.state = SECTION_STATE_CLOSED;
    } else {
        if (m_header.indexEntries != 0)
            CShareManager::ReportAssert(kAvWriteFrameSource, "ASSERT", ReportId(176));
        m_header.state = SECTION_STATE_EMPTY;
    }
    bool ok = m_rw.IsOpen() && WriteTables();
    if (m_rw.IsOpen())
        m_rw.Close();
    // Taken before m_header is cleared below, and filled even when ok is false.
    out.source = m_source;
    out.index = m_sectionIndex;
    out.firstTime = m_header.firstTime;
    out.lastTime = m_header.lastTime;
    out.kind = m_header.kind;
    out.state = m_header.state;
    out.badBlocks = m_header.badBlocks ? 0x34 : 0;
    out.closeCounter = m_header.closeCounter;
    m_owners.clear();
    m_index.clear();
    m_header = {};
    m_formatted = false;
    return ok;
}
