/*
 * Runs one thread per disk that alternates between serving read tasks and writing full blocks into
 * sections, and keeps these controls by disk key. Frames enter through AddFrame into the write
 * task of their stream type, which draws blocks from a pool shared by the control's tasks; the
 * thread pops full blocks and writes them. How much it writes depends on the read level just
 * served and the pool's fill. Locks nest as manager, main, write; the read lock is not taken under
 * the latter two. A control must be stopped before it is destroyed.
 */
#include "avpstore/engine/read_write_control.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/record/avp_state_notify.h"
#include "avpstore/record/write_log_control.h"
#include "common/time_value.h"
#include "platform/clock.h"

#include <vector>

namespace {

// How much a pass writes, by how full the write-block pool is: the fuller,
// the more; a pool under half full gives way to the reads.
enum class WritePace {
    None,            // no full block
    BehindAnyRead,   // under a quarter full: writes only when no read was served
    BehindBusyReads, // a quarter to a half: writes unless the reads ran deep
    Quota,           // half to three quarters: a quota per write task
    Everything,      // three quarters and up: every full block
};

// The first matching test wins. With 16 blocks, 1 to 3 full give BehindAnyRead, 4 to 7
// BehindBusyReads, 8 to 11 Quota and 12 or more Everything. Division rounds down, so with 10
// blocks Everything starts at 8.
WritePace PaceOf(uint32_t full, uint32_t total)
{
    if (full == 0)
        return WritePace::None;
    if (full >= total - total / 4)
        return WritePace::Everything;
    if (full >= total / 2)
        return WritePace::Quota;
    return full < total / 4 ? WritePace::BehindAnyRead : WritePace::BehindBusyReads;
}

const char kControlSource[] = "StoreManager\\ReadWriteControl";
const char kManagerSource[] = "StoreManager\\RWControlManager";

} // namespace

// Without a wake from outside the control uses its own. The manager passes the same one to all its
// controls, so a wake-up meant for one may start a round in others too.
CReadWriteControl::CReadWriteControl(const GUID &key, CPlaybackDirCount *dirs, const write_side_links &links,
                                     CReadWake *wake)
    : m_key(key), m_dirs(dirs), m_links(links), m_wake(wake ? wake : &m_ownWake)
{
}

// Expects StopThread to have run. Remaining tasks are reported and the write side is still written
// out.
CReadWriteControl::~CReadWriteControl()
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    if (m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(26));
    {
        CAutoLock write(&m_writeLock);
        if (!m_writeTasks.empty())
            CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(27));
        // Has to come before the pool is cleared, because draining hands the written blocks back
        // through the tasks.
        DeleteWriteTasks();
        m_pool.Clear();
    }
    CAutoLock lock(&m_readLock);
    if (!m_readTasks.empty())
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(28));
}

bool CReadWriteControl::StartThread()
{
    if (m_thread) {
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(33));
        return false;
    }
    // Set before the thread exists: ThreadProc tests it first and would otherwise leave at once.
    m_run = true;
    m_thread = CShareManager::CreateOnceThread(&CReadWriteControl::ThreadProc, this, __FILE_NAME__, __LINE__,
                                               "Read Write Control Thread");
    if (!m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(35));
    return m_thread != nullptr;
}

// Ends the thread first and then clears what it worked on: write tasks are drained, prepared reads
// dropped and read tasks closed. Afterwards AddFrame finds no write task and lets frames go.
void CReadWriteControl::StopThread()
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    if (!m_thread)
        CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(42));
    {
        CAutoLock main(&m_mainLock);
        DropLogEntries();
    }
    // Cleared before the wake-up. The other way round the thread could wake, still see it set and
    // sleep for another interval.
    m_run = false;
    m_wake->Wake();
    if (m_thread)
        CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    m_thread = nullptr;
    {
        CAutoLock main(&m_mainLock);
        CAutoLock write(&m_writeLock);
        DeleteWriteTasks();
        m_pool.Clear();
        // Forgotten together with the pool's blocks, so that a later AddChannel provides blocks
        // for the channel again.
        m_channels.clear();
        if (m_links.log)
            m_links.log->ForgetDiskStreams(m_key);
    }
    // With the thread gone nobody reads for the tasks any more, nor makes
    // the ones asked for.
    std::deque<std::shared_ptr<CPreparedRead>> prepare;
    {
        CAutoLock guard(&m_prepareLock);
        // The jobs are moved out under the lock and dropped outside it, so a job's Drop never runs
        // with m_prepareLock held.
        prepare.swap(m_prepare);
    }
    for (auto &job : prepare)
        job->Drop();
    CAutoLock lock(&m_readLock);
    // The control does not own read tasks: it closes their sections and forgets the pointers, but
    // deletes nothing.
    for (CReadTask *task : m_readTasks)
        task->CloseSection();
    m_readTasks.clear();
}

// Rebuilds the write tasks even if the mode is unchanged. It is also the step that first creates
// them, so a control takes no frames before it was called. What the old tasks hold is written out
// and their sections are closed.
void CReadWriteControl::SetDoubleStream(bool doubleStream)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    m_doubleStream = doubleStream;
    DeleteWriteTasks();
    MakeWriteTasks();
}

void CReadWriteControl::MakeWriteTasks()
{
    std::vector<uint32_t> types = m_doubleStream ? std::vector<uint32_t>{AVP_STREAM_MAIN, AVP_STREAM_SUB}
                                                 : std::vector<uint32_t>{AVP_STREAM_SINGLE};
    // The tasks share one pool and one counter of full blocks; FlushWrites judges the pace from
    // that common counter, not per stream type.
    for (uint32_t type : types)
        m_writeTasks[type] = std::make_unique<CWriteTask>(type, &m_pool, &m_fullBlocks);
}

void CReadWriteControl::DeleteWriteTasks()
{
    for (auto &[type, task] : m_writeTasks) {
        // DrainTask can stop early at a block that cannot be written, so Abort follows for each
        // task before it is destroyed.
        DrainTask(*task);
        task->Abort();
    }
    m_writeTasks.clear();
}

void CReadWriteControl::DropLogEntries()
{
    if (m_links.log)
        m_links.log->TakeDiskEntries(m_key);
}

void CReadWriteControl::AddChannel(const GUID &channel)
{
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    // The pool grows once per channel: a main and a sub stream of one channel call this twice but
    // add ChBlockNumber blocks only once.
    if (m_channels.insert(channel).second)
        m_pool.AddBlocks(CAVPParameter::ChBlockNumber);
}

// False asks the pump to offer the same frame again. A stream type without a write task returns
// true, which discards the frame; false would leave it in m_pending and block its stream. The call
// waits while a write pass holds the main lock.
bool CReadWriteControl::AddFrame(uint32_t streamType, const GUID &channel, const CFrameDataEx &frame)
{
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    auto it = m_writeTasks.find(streamType);
    if (it == m_writeTasks.end())
        return true;
    return it->second->AddFrame(channel, frame);
}

// The pointer belongs to m_writeTasks and the lock is released on return, so it must not be kept
// across SetDoubleStream or StopThread.
CWriteTask *CReadWriteControl::WriteTask(uint32_t streamType)
{
    CAutoLock write(&m_writeLock);
    auto it = m_writeTasks.find(streamType);
    return it == m_writeTasks.end() ? nullptr : it->second.get();
}

// False means that no section could be had; the task is then left without a writer.
bool CReadWriteControl::OpenWriter(CWriteTask &task)
{
    std::unique_ptr<CAVWriteFrame> writer;
    if (m_links.sections)
        writer = m_links.sections->OpenWriteSection(task.StreamType());
    if (!writer)
        return false;
    task.SetWriter(std::move(writer));
    return true;
}

// Both listeners learn of a section only if the task really closed one and filled the summary.
void CReadWriteControl::CloseWriter(CWriteTask &task)
{
    section_summary summary{};
    if (!task.CloseWriter(summary))
        return;
    if (m_links.sections)
        m_links.sections->SectionClosed(summary);
    if (m_links.log)
        m_links.log->OnSectionClosed(m_key, summary);
}

// Writes one block and leaves its ownership with the caller, who recycles it on true and puts it
// back in front on false. If the open section has no room, it is closed, a new one is opened and
// the block is offered again; if that one has no room either, the call gives up. Callers hold the
// write lock.
bool CReadWriteControl::WriteBlock(CWriteTask &task, CWriteBlock &block)
{
    // One new section per block at most: a section that gives no room at
    // once (an index too small for the block) must not be opened again and
    // again.
    bool opened = false;
    for (;;) {
        if (!task.Writer()) {
            if (opened || !OpenWriter(task)) {
                CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(600));
                return false;
            }
            opened = true;
        }
        CAVWriteFrame *writer = task.Writer();
        switch (writer->WriteData(block)) {
        case WRITE_DATA_OK:
            return true;
        case WRITE_DATA_FAILED:
            // The writer's source is read before CloseWriter, after which the pointer must not be
            // used.
            if (m_links.notify)
                m_links.notify->NotifyWriteFailure(writer->Source());
            CloseWriter(task);
            return false;
        case WRITE_DATA_NO_ROOM:
            // The next turn of the loop finds no writer, opens a section and tries the same block
            // there.
            CloseWriter(task);
            break;
        case WRITE_DATA_BAD_TRACK:
            // Unlike a failure, this keeps the section open and offers the same block to the same
            // writer again.
            if (m_links.notify)
                m_links.notify->NotifyBadBlock(writer->Source());
            break;
        default:
            CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(626));
            return false;
        }
    }
}

void CReadWriteControl::DrainTask(CWriteTask &task)
{
    // Comes before the loop because only what PopFull hands out gets written.
    task.FlushAllRecords();
    while (CWriteBlock *block = task.PopFull()) {
        if (!WriteBlock(task, *block)) {
            // Back to the front, so the blocks keep their order. The section is closed below all
            // the same.
            task.PushFront(block);
            break;
        }
        task.Recycle(block);
    }
    if (task.Writer())
        CloseWriter(task);
}

// Leaves the write tasks in place: a later block simply opens a new section. The locks keep the
// thread's own write pass out meanwhile.
void CReadWriteControl::DrainWrites()
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    for (auto &[type, task] : m_writeTasks)
        DrainTask(*task);
    DropLogEntries();
}

// Concerns the sub-stream task alone and does nothing where none exists. Only this channel's
// blocks are taken, so those of other channels stay queued, and the section stays open for them.
void CReadWriteControl::FlushChannel(const GUID &channel)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    auto it = m_writeTasks.find(AVP_STREAM_SUB);
    if (it == m_writeTasks.end())
        return;
    CWriteTask &task = *it->second;
    task.FlushRecord(channel);
    while (CWriteBlock *block = task.TakeFull(channel)) {
        if (!WriteBlock(task, *block)) {
            task.PushFront(block);
            return;
        }
        task.Recycle(block);
    }
}

// Closes writers and read tasks whose source is the null GUID and returns how many playback dirs
// remain, 0 if there is no counter. RemoveControl ends the control only on 0.
uint32_t CReadWriteControl::Release()
{
    uint32_t dirs = 0;
    {
        CAutoLock main(&m_mainLock);
        CAutoLock write(&m_writeLock);
        for (auto &[type, task] : m_writeTasks)
            if (task->Writer() && IsNullGuid(task->Writer()->Source()))
                CloseWriter(*task);
        DropLogEntries();
        dirs = m_dirs ? m_dirs->PlaybackDirCount() : 0;
    }
    CAutoLock lock(&m_readLock);
    for (auto it = m_readTasks.begin(); it != m_readTasks.end();) {
        if (IsNullGuid((*it)->SourceGuid())) {
            (*it)->CloseSection();
            it = m_readTasks.erase(it);
        } else {
            ++it;
        }
    }
    return dirs;
}

// Stores a bare pointer, so the caller must call RemoveReadTask before the task is destroyed. The
// wake-up comes after the lock is released, so the thread does not wake just to wait for it.
void CReadWriteControl::AddReadTask(CReadTask *task)
{
    {
        CAutoLock lock(&m_readLock);
        m_readTasks.insert(task);
    }
    m_wake->Wake();
}

void CReadWriteControl::RemoveReadTask(CReadTask *task)
{
    // Waits for a pass that is serving the task.
    CAutoLock lock(&m_readLock);
    // The task may be gone already, because ServiceReads drops one that has nothing more to read;
    // erasing it again does no harm.
    m_readTasks.erase(task);
}

// Queues a job for the control's thread. Jobs run in order of arrival, and those still queued at
// StopThread get Drop instead of Run.
void CReadWriteControl::Prepare(std::shared_ptr<CPreparedRead> job)
{
    {
        CAutoLock guard(&m_prepareLock);
        m_prepare.push_back(std::move(job));
    }
    m_wake->Wake();
}

// Runs one job, outside the lock so that others can be queued meanwhile. True makes RunRound take
// another turn, which is how a longer queue is worked off between reads.
bool CReadWriteControl::RunPrepared()
{
    std::shared_ptr<CPreparedRead> job;
    {
        CAutoLock guard(&m_prepareLock);
        if (m_prepare.empty())
            return false;
        job = std::move(m_prepare.front());
        m_prepare.pop_front();
    }
    job->Run();
    return true;
}

// Turns false by itself once ServiceReads has dropped a task with nothing more to read.
bool CReadWriteControl::HasReadTask(CReadTask *task)
{
    CAutoLock lock(&m_readLock);
    return m_readTasks.count(task) != 0;
}

// Acts only if the named section is being written at the moment. Blocks still queued in the task
// are not written by this.
void CReadWriteControl::SyncSection(const GUID &source, uint32_t sectionIndex)
{
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    for (auto &[type, task] : m_writeTasks) {
        CAVWriteFrame *writer = task->Writer();
        if (writer && writer->Source() == source && writer->SectionIndex() == sectionIndex) {
            writer->Flush();
            return;
        }
    }
}

// Flushes the open writers but neither closes sections nor writes queued blocks; DrainWrites does
// both.
void CReadWriteControl::FlushWriters()
{
    CAutoLock main(&m_mainLock);
    CAutoLock write(&m_writeLock);
    for (auto &[type, task] : m_writeTasks)
        if (task->Writer())
            task->Writer()->Flush();
}

// Gives tasks one block each, passing over level 0 and levels below the best served so far. Levels
// 1, 3 and 2 met in this order read the first two, skip the third and return 3. The read lock is
// held throughout, so ReadOneBlock must not add or remove tasks of this control.
uint32_t CReadWriteControl::ServiceReads()
{
    CAutoLock lock(&m_readLock);
    uint32_t best = 0;
    for (auto it = m_readTasks.begin(); it != m_readTasks.end();) {
        CReadTask *task = *it;
        uint32_t level = task->Level();
        if (level == 0 || level < best) {
            ++it;
            continue;
        }
        switch (task->ReadOneBlock(this)) {
        case READ_ONE_BLOCK_READ:
            best = level;
            ++it;
            break;
        case READ_ONE_BLOCK_NOTHING_MORE:
            it = m_readTasks.erase(it);
            break;
        case READ_ONE_BLOCK_NO_FREE_BLOCK:
            // Ends the pass and reports no read, even if some were served, so that FlushWrites
            // does not hold back for reads that cannot go on.
            return 0;
        default:
            CShareManager::ReportAssert(kControlSource, "ASSERT", ReportId(466));
            ++it;
            break;
        }
    }
    return best;
}

// Returns whether another turn of the round is worthwhile. The pace is fixed once from the pool's
// fill at the start and applies to all tasks of the pass.
bool CReadWriteControl::FlushWrites(uint32_t readLevel)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock main(&m_mainLock);
    const WritePace pace = PaceOf(m_fullBlocks, m_pool.Total());
    bool more = readLevel != 0;
    // With 16 blocks and 3 full, read level 1 already puts off writing. With 5 full, level 1 still
    // writes and level 2 does not.
    if (pace == WritePace::None || (pace == WritePace::BehindAnyRead && readLevel != 0) ||
        (pace == WritePace::BehindBusyReads && readLevel >= 2))
        return more;
    CAutoLock write(&m_writeLock);
    for (auto &[type, task] : m_writeTasks) {
        // Under Everything the quota is the count at the start, so the loop stays bounded. An
        // empty task has quota 0, which is kept from counting as a quota fully used.
        uint32_t quota = pace == WritePace::Everything ? task->FullCount() : CAVPParameter::WriteBlockNumber;
        uint32_t written = 0;
        while (written < quota) {
            CWriteBlock *block = task->PopFull();
            if (!block)
                break;
            if (!WriteBlock(*task, *block)) {
                // The block keeps its place and is tried again in a later pass. As the quota was
                // not reached, this task does not ask for another turn, so a failing disk causes
                // no busy loop.
                task->PushFront(block);
                break;
            }
            task->Recycle(block);
            ++written;
        }
        // A task that wrote its whole quota may have more waiting.
        if (quota != 0 && written == quota)
            more = true;
    }
    return more;
}

// Makes at least one pass, then repeats while there is work and time left. The unsigned tick
// difference survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 it gives 32.
void CReadWriteControl::RunRound()
{
    uint32_t t0 = plat::TickCount();
    bool more = false;
    do {
        // A section is prepared between two reads: the blocks already held
        // keep the consumer busy meanwhile.
        uint32_t level = ServiceReads();
        bool prepared = RunPrepared();
        more = FlushWrites(level) || prepared;
        // Held only to the end of this turn, so AddFrame and other callers get their chance
        // between two passes.
        CAutoLock main(&m_mainLock);
        DropLogEntries();
    } while (more && plat::TickCount() - t0 < RW_CONTROL_ROUND_LIMIT_MS);
}

void CReadWriteControl::ThreadProc(void *control)
{
    // A round as soon as there may be something to read, and every interval
    // for the write side. A wake-up during a round is not lost: the next
    // wait returns at once.
    auto *self = static_cast<CReadWriteControl *>(control);
    uint64_t seen = self->m_wake->Count();
    while (self->m_run) {
        self->RunRound();
        self->m_wake->Wait(&seen, RW_CONTROL_INTERVAL_MS);
    }
}

// The clock is held as a callable; frame times and log times of the manager are both taken through
// it.
CRWControlManager::CRWControlManager(CPlaybackDirCount *dirs, const write_side_links &links)
    : m_dirs(dirs), m_links(links), m_now([] { return CTimeValue::Now().ToFileTime(); })
{
}

// Stop is expected to have emptied the map; controls still in it are reported.
CRWControlManager::~CRWControlManager()
{
    CAutoLock lock(&m_lock);
    if (!m_controls.empty())
        CShareManager::ReportAssert(kManagerSource, "ASSERT", ReportId(28));
}

// The dir must already be counted when this is called: with a count other than 1, or no counter,
// nothing is made and the result is still true.
bool CRWControlManager::AddControl(const GUID &key, bool doubleStream)
{
    // Only the first dir makes the control; the others share it.
    if (!m_dirs || m_dirs->PlaybackDirCount() != 1)
        return true;
    CAutoLock lock(&m_lock);
    if (m_controls.count(key)) {
        CShareManager::ReportAssert(kManagerSource, "ASSERT", ReportId(415));
        return true;
    }
    auto control = std::make_shared<CReadWriteControl>(key, m_dirs, m_links, m_wake);
    // Creates the write tasks, so it comes before the thread starts and before streams are bound
    // to the control.
    control->SetDoubleStream(doubleStream);
    control->StartThread();
    m_controls[key] = control;
    // Streams of channels on this disk start writing from a key frame.
    std::set<GUID, GuidLess> channels;
    if (m_links.log)
        m_links.log->GetChannelsOfDisk(key, channels);
    CAutoLock streams(&m_streamLock);
    for (auto &[handle, s] : m_streams) {
        // Without a log each stream counts as being on GUID_NULL, the same choice AddStream makes.
        GUID disk = m_links.log ? m_links.log->GetDiskOfChannel(s.channel) : GUID_NULL;
        if (disk != key)
            continue;
        if (s.control)
            CShareManager::ReportAssert(kManagerSource, "ASSERT", ReportId(431));
        s.control = control;
        control->AddChannel(s.channel);
        // Frames were ignored while the stream had no control, so it has to resume after a gap.
        s.dropLevel = 2;
    }
    return true;
}

// False means only that the key is unknown. True covers both a control that was removed and one
// kept because other playback dirs still use it.
bool CRWControlManager::RemoveControl(const GUID &key)
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    CAutoLock lock(&m_lock);
    auto it = m_controls.find(key);
    if (it == m_controls.end())
        return false;
    if (it->second->Release() != 0)
        return true;
    bool unbound = false;
    {
        // Streams are unbound before the control stops, so LiveStreamInput takes no more frames
        // for it. One already in m_pending still goes to the old control, whose AddFrame finds no
        // write task after StopThread and lets it go.
        CAutoLock streams(&m_streamLock);
        for (auto &[handle, s] : m_streams) {
            if (s.control != it->second)
                continue;
            if (!s.firstFramePending && s.writeStreamLogs && m_links.log)
                m_links.log->StreamStop(s.channel, s.streamType, NowSeconds(m_now()));
            // Frames still buffered are given up here rather than written. The stream itself stays
            // registered and can be bound again by AddControl.
            ReleaseAll(s);
            s.control.reset();
            unbound = true;
        }
    }
    it->second->StopThread();
    m_controls.erase(it);
    if (unbound && m_links.notify)
        m_links.notify->SetDiskUnavailable(key);
    return true;
}

// The shared pointer keeps the control alive after m_lock is released, even if RemoveControl
// erases it meanwhile. Null means the key has no control.
std::shared_ptr<CReadWriteControl> CRWControlManager::Acquire(const GUID &key)
{
    CAutoLock lock(&m_lock);
    auto it = m_controls.find(key);
    return it == m_controls.end() ? nullptr : it->second;
}

size_t CRWControlManager::ControlCount()
{
    CAutoLock lock(&m_lock);
    return m_controls.size();
}

bool CRWControlManager::AddReadTask(const GUID &key, CReadTask *task)
{
    std::shared_ptr<CReadWriteControl> control = Acquire(key);
    if (!control)
        return false;
    control->AddReadTask(task);
    return true;
}

// On false the job was neither run nor dropped, so the caller has to deal with it.
bool CRWControlManager::Prepare(const GUID &key, std::shared_ptr<CPreparedRead> job)
{
    std::shared_ptr<CReadWriteControl> control = Acquire(key);
    if (!control)
        return false;
    control->Prepare(std::move(job));
    return true;
}

void CRWControlManager::RemoveReadTask(const GUID &key, CReadTask *task)
{
    if (std::shared_ptr<CReadWriteControl> control = Acquire(key))
        control->RemoveReadTask(task);
}

void CRWControlManager::SyncSection(const GUID &key, const GUID &source, uint32_t sectionIndex)
{
    if (std::shared_ptr<CReadWriteControl> control = Acquire(key))
        control->SyncSection(source, sectionIndex);
}

void CRWControlManager::FlushAll()
{
    std::vector<std::shared_ptr<CReadWriteControl>> controls;
    {
        CAutoLock lock(&m_lock);
        // Copied so that flushing runs without m_lock and does not hold up lookups.
        for (auto &[key, control] : m_controls)
            controls.push_back(control);
    }
    for (auto &control : controls)
        control->FlushWriters();
}

// Asks each control without looking up the channel's disk; those holding no block of the channel
// find nothing to take.
void CRWControlManager::FlushChannel(const GUID &channel)
{
    std::vector<std::shared_ptr<CReadWriteControl>> controls;
    {
        CAutoLock lock(&m_lock);
        for (auto &[key, control] : m_controls)
            controls.push_back(control);
    }
    for (auto &control : controls)
        control->FlushChannel(channel);
}

// The pump goes first, as it feeds the controls; then the controls are stopped, and last the
// remaining frames are released.
void CRWControlManager::Stop()
{
    CAVPStateNotify::Deferred deferred; // observers hear of it after the locks
    if (m_pump) {
        CShareManager::DestoryThread(m_pump, __FILE_NAME__, __LINE__);
        m_pump = nullptr;
    }
    CAutoLock lock(&m_lock);
    for (auto &[key, control] : m_controls)
        control->StopThread();
    m_controls.clear();
    CAutoLock pending(&m_pendingLock);
    CAutoLock streams(&m_streamLock);
    for (auto &[handle, p] : m_pending)
        p.frame->Release();
    m_pending.clear();
    for (auto &[handle, s] : m_streams) {
        ReleaseAll(s);
        if (!s.firstFramePending && m_links.notify)
            m_links.notify->RemoveLiveStream(s.channel, s.streamType);
    }
    m_streams.clear();
}

// Takes effect at once on all controls: each writes out its tasks, closes their sections and makes
// new tasks.
void CRWControlManager::SetDoubleStream(bool doubleStream)
{
    CAutoLock lock(&m_lock);
    m_doubleStream = doubleStream;
    for (auto &[key, control] : m_controls)
        control->SetDoubleStream(doubleStream);
}
