/*
 * Keeps pictures in files divided into equal blocks: block 0 holds the header, an owner table
 * names the picture in each data block, and an index lists the pictures by time.
 * CPictureStoreManager takes its lock and hands a call to its CPictureControl objects, which work
 * on copies of these tables in memory and move blocks through CPReadWrite. All transfers share one
 * CPictureBlock, so its content must be copied out before the next transfer. Between calls a store
 * keeps at most one file open, the one being filled; the others are opened for a single pass and
 * closed again.
 */
#include "avpstore/picture/picture_store.h"

#include "avpstore/io/source_path.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstring>

namespace {

const char kRwSource[] = "AVPReadWrite\\PReadWrite";
const char kControlSource[] = "StoreManager\\PictureControl";
const char kManagerSource[] = "StoreManager\\PictureStoreManager";
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

// Turns Unix seconds into 100 ns ticks counted from 1601: second 1 becomes 116444736010000000.
uint64_t FileTimeOf(uint32_t seconds)
{
    return uint64_t(seconds) * kTicksPerSecond + kUnixEpochTicks;
}

// Drops the fraction of a second, so 116444736019999999 gives 1; a time before 1970 gives 0
// instead of wrapping round.
uint32_t SecondsOf(uint64_t time)
{
    return time < kUnixEpochTicks ? 0 : static_cast<uint32_t>((time - kUnixEpochTicks) / kTicksPerSecond);
}

bool EarlierEntry(const picture_index_entry &a, const picture_index_entry &b)
{
    return a.time < b.time;
}

} // namespace

CPictureBlock &CPictureBlock::Instance()
{
    // Created on first use and never deleted, so stores destroyed late at exit can still write
    // their headers through it.
    static auto *block = new CPictureBlock;
    return *block;
}

CPictureBlock::CPictureBlock() : CBlockBuffer(PICTURE_BLOCK_SIZE)
{
    // The trailer lies directly behind the payload of a chunk. With a buffer of another size the
    // pointer stays null.
    if (m_data && m_size == int(PICTURE_BLOCK_SIZE))
        m_trailer = reinterpret_cast<picture_chunk_trailer *>(m_data + PICTURE_CHUNK_PAYLOAD);
}

// Finds the device and region recorded for the GUID; without a record, a path or a sector size
// nothing is opened.
bool CPReadWrite::Open(const GUID &file)
{
    source_path_record rec;
    if (!GetSourcePathRecord(file, rec) || rec.path[0] == 0)
        return false;
    if (rec.sectorSize == 0) {
        CShareManager::ReportAssert(kRwSource, "ASSERT", ReportId(55));
        return false;
    }
    // A file that may only be read is still searched and read.
    if (!OpenFile(rec.path, AVP_ACCESS_READ | AVP_ACCESS_WRITE, FILE_OPEN_OPEN_EXISTING) &&
        !OpenFile(rec.path, AVP_ACCESS_READ, FILE_OPEN_OPEN_EXISTING))
        return false;
    // Block numbers count from this base, and ReadBlock and WriteBlock refuse a block that would
    // end beyond m_length.
    m_base = rec.infoOffset;
    m_length = rec.secondValue;
    return SeekTo(0);
}

bool CPReadWrite::ReadBlock(uint32_t block)
{
    CPictureBlock &buf = CPictureBlock::Instance();
    if (buf.Size() != int(PICTURE_BLOCK_SIZE)) {
        CShareManager::ReportAssert(kRwSource, "ASSERT", ReportId(101));
        return false;
    }
    // The whole block must lie inside the file: with 128 KiB blocks and a length of 1 MiB, block 7
    // passes and block 8 fails.
    return uint64_t(block + 1) * PICTURE_BLOCK_SIZE <= m_length && SeekTo(uint64_t(block) * PICTURE_BLOCK_SIZE) &&
           ReadBuffer(buf);
}

// Writes what the shared buffer holds at this moment, so the caller fills it just before the call.
bool CPReadWrite::WriteBlock(uint32_t block)
{
    CPictureBlock &buf = CPictureBlock::Instance();
    return buf.IsValid() && uint64_t(block + 1) * PICTURE_BLOCK_SIZE <= m_length &&
           SeekTo(uint64_t(block) * PICTURE_BLOCK_SIZE) && WriteBytes(buf.Data(), PICTURE_BLOCK_SIZE);
}

bool CPReadWrite::ReadTable(uint32_t firstBlock, void *out, uint64_t bytes)
{
    auto *dst = static_cast<uint8_t *>(out);
    for (uint64_t done = 0; done < bytes; done += PICTURE_BLOCK_SIZE) {
        if (!ReadBlock(firstBlock + uint32_t(done / PICTURE_BLOCK_SIZE)))
            return false;
        // The last block is copied only in part: a table of 300 KiB takes three blocks, and the
        // third gives 44 KiB.
        std::memcpy(dst + done, CPictureBlock::Instance().Data(), std::min<uint64_t>(bytes - done, PICTURE_BLOCK_SIZE));
    }
    return true;
}

bool CPReadWrite::WriteTable(uint32_t firstBlock, const void *in, uint64_t bytes)
{
    auto *src = static_cast<const uint8_t *>(in);
    CPictureBlock &buf = CPictureBlock::Instance();
    for (uint64_t done = 0; done < bytes; done += PICTURE_BLOCK_SIZE) {
        uint64_t n = std::min<uint64_t>(bytes - done, PICTURE_BLOCK_SIZE);
        // Zeroed first, so that the unused end of a table's last block does not carry bytes of an
        // earlier transfer.
        std::memset(buf.Data(), 0, PICTURE_BLOCK_SIZE);
        std::memcpy(buf.Data(), src + done, n);
        if (!WriteBlock(firstBlock + uint32_t(done / PICTURE_BLOCK_SIZE)))
            return false;
    }
    return true;
}

// AddPicture may have closed the file already, hence the test.
CPictureControl::OpenFile::~OpenFile()
{
    if (rw.IsOpen())
        rw.Close();
}

CPictureControl::CPictureControl(const std::vector<picture_file_ref> &files)
{
    // The state of each file comes from its header; a file whose header is
    // damaged is never taken into use.
    for (const picture_file_ref &ref : files) {
        FileSlot slot{ref.file, ref.order, PICTURE_FILE_UNUSED, true};
        m_files.push_back(slot);
    }
    // Opening starts only after all slots are in the vector: an OpenFile points to its slot, and a
    // growing vector would move the slots. For the same reason m_files must not change size later.
    for (FileSlot &slot : m_files) {
        std::unique_ptr<OpenFile> f = Open(slot);
        slot.usable = f != nullptr;
        if (f)
            slot.state = f->header.state;
    }
}

// Leaves the file marked as in use, so the next store built on these files goes on filling it
// first.
CPictureControl::~CPictureControl()
{
    CloseCurrent(PICTURE_FILE_IN_USE);
}

// Loads header, owner table and index into memory. On a failure the half-built OpenFile is
// destroyed, which closes the device.
std::unique_ptr<CPictureControl::OpenFile> CPictureControl::Open(FileSlot &slot)
{
    auto f = std::make_unique<OpenFile>();
    f->slot = &slot;
    if (!f->rw.Open(slot.file) || !f->rw.ReadBlock(0))
        return nullptr;
    // Copied out at once, because the table reads below reuse the same buffer.
    std::memcpy(&f->header, CPictureBlock::Instance().Data(), sizeof(f->header));
    // Tables are sized from the header only once it has passed the check.
    if (!IsValidPictureHeader(f->header, f->rw.Length())) {
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(208));
        return nullptr;
    }
    const picture_file_header &h = f->header;
    f->table.resize(h.dataBlocks);
    f->index.resize(h.entries);
    if (!f->rw.ReadTable(h.guidFirst, f->table.data(), uint64_t(h.dataBlocks) * PICTURE_GUID_ENTRY_SIZE) ||
        !f->rw.ReadTable(h.indexFirst, f->index.data(), uint64_t(h.entries) * PICTURE_INDEX_ENTRY_SIZE))
        return nullptr;
    // The binary searches in SearchPictures and AddToCurrent need this order, and RemoveEntry
    // takes the earliest and latest times from the two ends.
    std::stable_sort(f->index.begin(), f->index.end(), EarlierEntry);
    return f;
}

// Expects m_current to be empty: a file still held there would be replaced and closed without its
// state being written.
bool CPictureControl::TakeFile()
{
    // In use first, then never used, then the full file used longest ago.
    std::vector<FileSlot *> order;
    for (uint8_t state : {PICTURE_FILE_IN_USE, PICTURE_FILE_UNUSED})
        for (FileSlot &s : m_files)
            if (s.usable && s.state == state)
                order.push_back(&s);
    std::vector<FileSlot *> full;
    for (FileSlot &s : m_files)
        if (s.usable && s.state == PICTURE_FILE_FULL)
            full.push_back(&s);
    std::stable_sort(full.begin(), full.end(), [](FileSlot *a, FileSlot *b) { return a->order < b->order; });
    order.insert(order.end(), full.begin(), full.end());
    for (FileSlot *s : order) {
        std::unique_ptr<OpenFile> f = Open(*s);
        if (!f) {
            // Nothing sets this back, so the store leaves the file out from now on, in searches
            // too.
            s->usable = false;
            continue;
        }
        // Counts only a change into use; a file left in use by an earlier store is resumed without
        // counting. The test must come before the state is overwritten.
        if (f->header.state != PICTURE_FILE_IN_USE)
            ++f->header.openCount;
        f->header.state = PICTURE_FILE_IN_USE;
        s->state = PICTURE_FILE_IN_USE;
        std::memset(CPictureBlock::Instance().Data(), 0, PICTURE_BLOCK_SIZE);
        std::memcpy(CPictureBlock::Instance().Data(), &f->header, sizeof(f->header));
        f->rw.WriteBlock(0);
        m_current = std::move(f);
        return true;
    }
    return false;
}

// Writes the header block only, so changes to the owner table or index must have gone through
// WriteAll before. Without a current file it does nothing.
void CPictureControl::CloseCurrent(uint8_t state)
{
    if (!m_current)
        return;
    m_current->header.state = state;
    m_current->slot->state = state;
    std::memset(CPictureBlock::Instance().Data(), 0, PICTURE_BLOCK_SIZE);
    std::memcpy(CPictureBlock::Instance().Data(), &m_current->header, sizeof(m_current->header));
    m_current->rw.WriteBlock(0);
    m_current.reset();
}

// Stores the header and both tables, stopping at the first failure. header.entries must equal the
// index size by then, since Open reads back just that many entries.
bool CPictureControl::WriteAll(OpenFile &f)
{
    CPictureBlock &buf = CPictureBlock::Instance();
    std::memset(buf.Data(), 0, PICTURE_BLOCK_SIZE);
    std::memcpy(buf.Data(), &f.header, sizeof(f.header));
    return f.rw.WriteBlock(0) &&
           f.rw.WriteTable(f.header.guidFirst, f.table.data(), uint64_t(f.table.size()) * PICTURE_GUID_ENTRY_SIZE) &&
           f.rw.WriteTable(f.header.indexFirst, f.index.data(), uint64_t(f.index.size()) * PICTURE_INDEX_ENTRY_SIZE);
}

// Changes memory only; the caller has to follow with WriteAll. The picture's blocks become free by
// losing their owner, while the bytes in them stay as they are.
void CPictureControl::RemoveEntry(OpenFile &f, size_t at)
{
    const GUID picture = f.index[at].picture;
    for (GUID &owner : f.table)
        if (owner == picture)
            owner = GUID_NULL;
    f.index.erase(f.index.begin() + long(at));
    f.header.entries = static_cast<uint32_t>(f.index.size());
    // Zero stands for an empty file here, and AddToCurrent relies on that when it sets the
    // earliest time again.
    f.header.earliest = f.index.empty() ? 0 : SecondsOf(f.index.front().time);
    f.header.latest = f.index.empty() ? 0 : SecondsOf(f.index.back().time);
}

void CPictureControl::RemoveOldest(OpenFile &f)
{
    if (!f.index.empty())
        RemoveEntry(f, 0);
}

// Returns the lowest free blocks in ascending order, numbered from firstDataBlock. ReadPicture
// joins chunks in that same order, so another order here would scramble pictures. It is all or
// nothing: a request for 3 with only blocks 2 and 5 free gives an empty list.
std::vector<uint32_t> CPictureControl::FreeBlocks(const OpenFile &f, uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < f.table.size() && out.size() < count; ++b)
        if (IsNullGuid(f.table[b]))
            out.push_back(b);
    if (out.size() < count)
        out.clear();
    return out;
}

// Marks each block as owned in memory before writing it; after a failure the caller takes these
// marks back.
bool CPictureControl::WriteChunks(OpenFile &f, const picture_index_entry &e, const std::vector<uint32_t> &blocks,
                                  const uint8_t *bytes, uint32_t length)
{
    CPictureBlock &buf = CPictureBlock::Instance();
    uint32_t done = 0;
    for (uint32_t b : blocks) {
        // For a length of two payloads plus 10 bytes the three blocks take a full payload, a full
        // payload and 10.
        uint32_t n = std::min(length - done, PICTURE_CHUNK_PAYLOAD);
        f.table[b] = e.picture;
        std::memset(buf.Data(), 0, PICTURE_BLOCK_SIZE);
        std::memcpy(buf.Data(), bytes + done, n);
        // Set after the memset, which clears the trailer as well. ReadPicture uses both fields to
        // check the block and to find its length.
        buf.Trailer()->used = n;
        buf.Trailer()->picture = e.picture;
        if (!f.rw.WriteBlock(f.header.firstDataBlock + b))
            return false;
        done += n;
    }
    return true;
}

// Gives two kinds of false: with failedWrite unset the file lacks room and nothing was changed,
// with it set a write failed. AddPicture makes room or changes files in the first case and gives
// the file up in the second.
bool CPictureControl::AddToCurrent(const picture_index_entry &e, const uint8_t *bytes, uint32_t length,
                                   bool &failedWrite)
{
    OpenFile &f = *m_current;
    std::vector<uint32_t> blocks = FreeBlocks(f, e.chunks);
    // Room is needed for one entry more than the index has now, within the blocks set aside for
    // it.
    bool indexRoom = uint64_t(f.header.indexBlocks) * PICTURE_BLOCK_SIZE >=
                     uint64_t(PICTURE_INDEX_ENTRY_SIZE) * (f.index.size() + 1);
    if (blocks.empty() || !indexRoom)
        return false;
    // The chunks are written before the tables, so a failure here leaves the stored index without
    // an entry for the picture.
    if (!WriteChunks(f, e, blocks, bytes, length)) {
        for (uint32_t b : blocks)
            if (f.table[b] == e.picture)
                f.table[b] = GUID_NULL;
        failedWrite = true;
        return false;
    }
    // Inserts behind entries of equal time, which keeps the index sorted without another sort.
    auto at = std::upper_bound(f.index.begin(), f.index.end(), e, EarlierEntry);
    f.index.insert(at, e);
    f.header.entries = static_cast<uint32_t>(f.index.size());
    uint32_t seconds = SecondsOf(e.time);
    // An earliest time of 0 means none yet: adding second 500 to an empty file gives 500 for both,
    // and adding 300 then gives 300 and 500.
    f.header.earliest = f.header.earliest == 0 ? seconds : std::min(f.header.earliest, seconds);
    f.header.latest = std::max(f.header.latest, seconds);
    if (!WriteAll(f)) {
        failedWrite = true;
        return false;
    }
    return true;
}

// Tries the current file until the picture is stored, changing to another file or dropping old
// pictures when there is no room. Null or empty input is refused.
bool CPictureControl::AddPicture(const GUID &channel, uint64_t time, uint8_t kind, const char *name,
                                 const void *bytes, uint32_t length)
{
    if (!bytes || length == 0)
        return false;
    // Rounds up: a full payload takes one chunk, one byte more takes two. The 64-bit sum cannot
    // wrap for lengths near the 32-bit limit.
    uint64_t chunks = (uint64_t(length) + PICTURE_CHUNK_PAYLOAD - 1) / PICTURE_CHUNK_PAYLOAD;
    // The index entry holds the chunk count in 16 bits.
    if (chunks > 0xFFFF)
        return false;
    picture_index_entry e{};
    // This new GUID ties the index entry, the owner table and the chunk trailers together.
    CreateGuid(&e.picture);
    e.channel = channel;
    e.chunks = static_cast<uint16_t>(chunks);
    e.kind = kind;
    e.flag = 1;
    // A longer name is cut; the entry started zeroed, so the name stays terminated.
    if (name)
        std::strncpy(e.name, name, PICTURE_NAME_SIZE - 1);
    e.time = time;
    // Each file is given up at most once, and each reuse frees a picture.
    for (size_t attempts = 0; attempts <= m_files.size();) {
        if (!m_current && !TakeFile())
            return false;
        bool failedWrite = false;
        if (AddToCurrent(e, static_cast<const uint8_t *>(bytes), length, failedWrite))
            return true;
        OpenFile &f = *m_current;
        if (failedWrite) {
            CloseCurrent(PICTURE_FILE_FULL);
            ++attempts;
            continue;
        }
        // A picture larger than the whole file never fits, however much is freed.
        if (chunks > f.header.dataBlocks || PictureIndexCapacity(f.header) == 0) {
            CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(301));
            return false;
        }
        FileSlot *full = f.slot;
        // Marked full before TakeFile runs, which would otherwise choose this same file at once as
        // the one in use.
        f.header.state = PICTURE_FILE_FULL;
        full->state = PICTURE_FILE_FULL;
        std::unique_ptr<OpenFile> keep = std::move(m_current);
        if (!TakeFile()) {
            // Put back because CloseCurrent works only on m_current, and the full state still has
            // to be written.
            m_current = std::move(keep);
            CloseCurrent(PICTURE_FILE_FULL);
            return false;
        }
        if (m_current->slot == full) {
            // The same file again: make room in it.
            keep->rw.Close();
            OpenFile &same = *m_current;
            // Drops the oldest pictures until both data blocks and index have room. If 3 chunks
            // are needed, none is free and the two oldest pictures hold 1 and 2 blocks, both go.
            // The removals reach the disk with the WriteAll of the next pass.
            while (!same.index.empty() &&
                   (FreeBlocks(same, e.chunks).empty() ||
                    uint64_t(same.header.indexBlocks) * PICTURE_BLOCK_SIZE <
                        uint64_t(PICTURE_INDEX_ENTRY_SIZE) * (same.index.size() + 1)))
                RemoveOldest(same);
            ++attempts;
        } else {
            // Swapped so that CloseCurrent writes and closes the full file; the newly taken one
            // then becomes current again.
            std::swap(keep, m_current);
            CloseCurrent(PICTURE_FILE_FULL);
            m_current = std::move(keep);
            ++attempts;
        }
    }
    return false;
}

// Stops and returns true as soon as fn does. The current file is served from its copy in memory
// and not opened twice; another file is closed after its turn, so fn must not keep references into
// it.
template <class Fn> bool CPictureControl::ForEachFile(Fn fn)
{
    if (m_current && fn(*m_current))
        return true;
    for (FileSlot &slot : m_files) {
        if (!slot.usable || (m_current && m_current->slot == &slot))
            continue;
        std::unique_ptr<OpenFile> f = Open(slot);
        if (f && fn(*f))
            return true;
    }
    return false;
}

// Appends file by file, so the list as a whole need not be in time order. A start and end of 1
// cover 116444736010000000 to 116444736019999999; a start after the end finds nothing.
void CPictureControl::SearchPictures(uint32_t start, uint32_t end, std::list<picture_log_item> &out)
{
    // The end second is taken whole.
    uint64_t from = FileTimeOf(start), to = FileTimeOf(end) + kTicksPerSecond - 1;
    ForEachFile([&](OpenFile &f) {
        // Only the time matters in the probe, as EarlierEntry compares nothing else.
        picture_index_entry probe{};
        probe.time = from;
        for (auto it = std::lower_bound(f.index.begin(), f.index.end(), probe, EarlierEntry);
             it != f.index.end() && it->time <= to; ++it) {
            picture_log_item item{};
            item.channel = it->channel;
            std::memcpy(item.name, it->name, sizeof(item.name));
            item.name[sizeof(item.name) - 1] = 0;
            // CReadPictureTask takes its key in the same two halves, low one first.
            item.timeLow = static_cast<uint32_t>(it->time);
            item.timeHigh = static_cast<uint32_t>(it->time >> 32);
            item.kind = it->kind;
            out.push_back(item);
        }
        return false;
    });
}

// Matches the exact tick and channel, not just the second.
int CPictureControl::ReadPicture(uint64_t time, const GUID &channel, std::vector<uint8_t> &out)
{
    int result = -1;
    ForEachFile([&](OpenFile &f) {
        auto it = std::find_if(f.index.begin(), f.index.end(),
                               [&](const picture_index_entry &e) { return e.time == time && e.channel == channel; });
        if (it == f.index.end())
            return false;
        // From here on the picture is known: each way out returns true, so no further file is
        // searched, and the result stays 0 unless all chunks are read.
        result = 0;
        std::vector<uint32_t> blocks;
        for (uint32_t b = 0; b < f.table.size() && blocks.size() < it->chunks; ++b)
            if (f.table[b] == it->picture)
                blocks.push_back(b);
        if (blocks.size() != it->chunks)
            return true;
        std::vector<uint8_t> bytes;
        bytes.reserve(size_t(it->chunks) * PICTURE_CHUNK_PAYLOAD);
        CPictureBlock &buf = CPictureBlock::Instance();
        for (uint32_t b : blocks) {
            // A trailer of another picture, or one that claims more than a
            // block holds, makes the picture unreadable.
            if (!f.rw.ReadBlock(f.header.firstDataBlock + b) || buf.Trailer()->picture != it->picture ||
                buf.Trailer()->used > PICTURE_CHUNK_PAYLOAD)
                return true;
            bytes.insert(bytes.end(), buf.Data(), buf.Data() + buf.Trailer()->used);
        }
        // Handed over only when complete; until then out keeps its old content.
        out.swap(bytes);
        result = static_cast<int>(out.size());
        return true;
    });
    return result;
}

// Removes the first match and returns true only if the changed tables were written too.
bool CPictureControl::DeletePicture(uint64_t time, const GUID &channel)
{
    return ForEachFile([&](OpenFile &f) {
        auto it = std::find_if(f.index.begin(), f.index.end(),
                               [&](const picture_index_entry &e) { return e.time == time && e.channel == channel; });
        if (it == f.index.end())
            return false;
        RemoveEntry(f, size_t(it - f.index.begin()));
        return WriteAll(f);
    });
}

// Clear is expected to have run before.
CPictureStoreManager::~CPictureStoreManager()
{
    if (!m_stores.empty())
        CShareManager::ReportAssert(kManagerSource, "ASSERT", ReportId(13));
}

bool CPictureStoreManager::RegisterStore(const GUID &disk, const std::vector<picture_file_ref> &files)
{
    CAutoLock guard(&m_lock);
    if (files.empty() || m_stores.count(disk))
        return false;
    // Built under the lock, because the constructor already reads headers through the shared
    // buffer.
    auto store = std::make_unique<CPictureControl>(files);
    store->SetCover(m_cover);
    m_stores[disk] = std::move(store);
    return true;
}

void CPictureStoreManager::BindChannel(const GUID &channel, const GUID &disk)
{
    CAutoLock guard(&m_lock);
    // Binding again replaces the disk. The disk needs no store yet, since PictureInput looks it up
    // for each picture.
    m_channelDisks[channel] = disk;
}

void CPictureStoreManager::Clear()
{
    CAutoLock guard(&m_lock);
    // Destroying a store writes the header of its current file, so this too needs the lock.
    m_stores.clear();
    m_channelDisks.clear();
}

size_t CPictureStoreManager::StoreCount()
{
    CAutoLock guard(&m_lock);
    return m_stores.size();
}

bool CPictureStoreManager::PictureInput(const GUID &channel, uint64_t time, uint8_t kind, const char *name,
                                        const void *bytes, uint32_t length)
{
    CAutoLock guard(&m_lock);
    auto disk = m_channelDisks.find(channel);
    if (disk != m_channelDisks.end()) {
        auto store = m_stores.find(disk->second);
        // The bound store's answer is final; the loop below serves channels without a binding or
        // whose disk has no store.
        if (store != m_stores.end())
            return store->second->AddPicture(channel, time, kind, name, bytes, length);
    }
    for (auto &entry : m_stores)
        if (entry.second->AddPicture(channel, time, kind, name, bytes, length))
            return true;
    return false;
}

bool CPictureStoreManager::DeletePicture(uint64_t time, const GUID &channel)
{
    CAutoLock guard(&m_lock);
    for (auto &entry : m_stores)
        if (entry.second->DeletePicture(time, channel))
            return true;
    return false;
}

void CPictureStoreManager::SearchPictures(uint32_t start, uint32_t end, std::list<picture_log_item> &out)
{
    CAutoLock guard(&m_lock);
    for (auto &entry : m_stores)
        entry.second->SearchPictures(start, end, out);
}

bool CPictureStoreManager::ReadPicture(uint64_t time, const GUID &channel, std::vector<uint8_t> &out)
{
    CAutoLock guard(&m_lock);
    for (auto &entry : m_stores) {
        int n = entry.second->ReadPicture(time, channel, out);
        // A store that knows the picture but cannot read it whole gives 0, which ends the search
        // with false.
        if (n >= 0)
            return n > 0;
    }
    return false;
}

bool CPictureStoreManager::SetCover(bool cover)
{
    CAutoLock guard(&m_lock);
    // Remembered for stores registered later.
    m_cover = cover;
    for (auto &entry : m_stores)
        entry.second->SetCover(cover);
    return true;
}
