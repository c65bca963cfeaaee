/*
 * Holds the one engine object that the exports share and drives its parts. Enter counts a user in,
 * the Use counts it out, and Quit bars newcomers, waits for the count to reach 0 and tears the
 * object down. Settings go into m_recordInfo; Start, under m_modeLock, turns them into a running
 * storage mode. Initial has to come before Start for its stream control to reach the recording.
 * Searches pass straight on to m_paths.
 */
#include "avpstore/engine/avp_store_manager.h"

#include "avpstore/base/avp_parameter.h"
#include "common/share_manager.h"
#include "common/xml_document.h"
#include "platform/sync.h"

#include <condition_variable>
#include <mutex>

namespace {

// The store's life, shared by every export; never destroyed, since exports
// may run on threads that outlive main.
struct store_life {
    plat::Mutex lock; // guards the members below
    std::condition_variable changed; // users reached 0, or a Quit ended
    CAVPStoreManager *store = nullptr;
    unsigned users = 0;    // exports holding the store
    bool quitting = false; // Quit waits for the users or shuts down
    bool quit = false;     // a Quit ended: only Initial makes a new store
};

store_life &Life()
{
    static auto *life = new store_life;
    return *life;
}

// The key of the store's one read/write control.
const GUID &ControlKey()
{
    return GUID_NULL;
}

} // namespace

CAVPStoreManager::CAVPStoreManager()
{
    m_controls.SetDirCount(this);
    m_controls.SetWriteLinks({&m_log, &m_notify, &m_writeSections});
    m_controls.SetReadWake(&m_tasks.Pool().Wake());
}

CAVPStoreManager::~CAVPStoreManager()
{
    if (m_mode)
        CShareManager::ReportAssert("StoreManager\\AVPStoreManager", "ASSERT", ReportId(25));
    // Members are destroyed in reverse order of declaration, so m_tasks goes before m_controls,
    // which was given the address of the pool's wake. Stopping here happens while both still
    // exist.
    m_controls.Stop();
    if (m_pictures.StoreCount() != 0) {
        CShareManager::ReportAssert("StoreManager\\PictureStoreManager", "ASSERT", ReportId(23));
        m_pictures.Clear();
    }
}

CAVPStoreManager::Use CAVPStoreManager::Enter(bool create)
{
    store_life &life = Life();
    plat::MutexLock guard(life.lock);
    // Before the first Quit store is null and quit is false, so any call passes; after it quit is
    // true and only create passes. While quitting is set even create is turned away.
    if (life.quitting || (!life.store && life.quit && !create))
        return Use();
    if (!life.store) {
        life.store = new CAVPStoreManager;
        life.quit = false;
        CShareManager::RegisterSingleton(life.store, "CAVPStoreManager");
    }
    // Counted under the same lock that tested quitting: Quit either sees this user and waits, or
    // this call saw quitting and got nothing.
    ++life.users;
    return Use(life.store);
}

CAVPStoreManager::Use::~Use()
{
    if (!m_store)
        return;
    store_life &life = Life();
    plat::MutexLock guard(life.lock);
    if (--life.users == 0)
        life.changed.notify_all();
}

void CAVPStoreManager::Quit()
{
    store_life &life = Life();
    CAVPStoreManager *store = nullptr;
    {
        plat::MutexLock guard(life.lock);
        // A second Quit at the same time returns once the first is done.
        if (life.quitting) {
            life.changed.wait(guard, [&] { return !life.quitting; });
            return;
        }
        // Set even when there is no store, so a Quit before the first export also leaves creation
        // to Initial alone.
        life.quit = true;
        store = life.store;
        if (!store)
            return;
        // From here Enter admits nobody, so users can only fall and new exports can't prolong the
        // wait.
        life.quitting = true;
        life.changed.wait(guard, [&] { return life.users == 0; });
    }
    // Runs without the lock, so an export arriving now gets an empty Use at once instead of
    // blocking until the shutdown ends.
    store->Shutdown();
    CShareManager::UnregisterSingleton(store);
    delete store;
    {
        plat::MutexLock guard(life.lock);
        life.store = nullptr;
        life.quitting = false;
    }
    life.changed.notify_all();
}

void CAVPStoreManager::Shutdown()
{
    bool started = false;
    {
        // Read in a block of its own because Stop takes m_modeLock itself; Stop on a store that is
        // not started would report an assert.
        CAutoLock guard(&m_modeLock);
        started = m_started;
    }
    if (started)
        Stop();
    m_notify.ClearObservers();
    m_streamControl = nullptr;
    m_tasks.Pool().Clear();
    m_paths.RemoveAll();
    m_controls.Stop();
}

bool CAVPStoreManager::Initial(void *streamControl, const char *xml, int xmlLength)
{
    if (xml && xmlLength > 0) {
        CXmlDocument doc(xml, xmlLength);
        CAVPParameter::ExplainAVPParameter(doc);
        CAVPParameter::ExplainRECBestQuality(doc);
    }
    m_maxStreamBufLen = CAVPParameter::MaxStreamBufLen;
    m_controls.SetStreamBufferLimit(m_maxStreamBufLen);
    // A second Initial replaces the pointer even though it is reported. Start loads it once, so
    // the new one is handed on at the next Start.
    if (m_streamControl.exchange(streamControl) != nullptr)
        CShareManager::ReportAssert("StoreManager\\AVPStreamCtrl", "ASSERT", ReportId(25));
    return true;
}

avp_dir_handle CAVPStoreManager::AddPlayBackDir(const char *path, char **xmlOut)
{
    if (!path)
        return 0;
    avp_dir_handle dir = m_paths.AddPlayBackDir(path, xmlOut);
    if (dir != 0) {
        CAutoLock guard(&m_modeLock);
        m_controls.AddControl(ControlKey(), m_recordInfo.DoubleStream());
    }
    return dir;
}

bool CAVPStoreManager::RemovePlayBackDir(avp_dir_handle dir)
{
    m_paths.RemovePlayBackDir(dir);
    if (m_paths.DirCount() == 0)
        m_controls.RemoveControl(ControlKey());
    return true;
}

bool CAVPStoreManager::ConnectNode(avp_dir_handle dir, const GUID *node, const GUID *diskChannel)
{
    if (!node || !diskChannel)
        return false;
    return m_paths.ConnectNode(dir, node, diskChannel);
}

bool CAVPStoreManager::SetDoubleStream(bool doubleStream)
{
    CAutoLock guard(&m_modeLock);
    if (doubleStream != m_recordInfo.DoubleStream()) {
        m_recordInfo.SetDoubleStream(doubleStream);
        if (m_started)
            m_stateProc.SetDoubleStream();
        m_controls.SetDoubleStream(doubleStream);
    }
    return true;
}

bool CAVPStoreManager::SetStorageMode(int mode)
{
    CAutoLock guard(&m_modeLock);
    if (mode == m_recordInfo.StorageMode())
        return true;
    // With no mode running the number is stored unchecked; Make judges it at Start.
    if (!m_mode) {
        m_recordInfo.SetStorageMode(mode);
        return true;
    }
    // Made before anything is changed, so a refused number leaves the old mode running and the old
    // number stored.
    auto next = CStorageModeBase::Make(mode, &m_recordInfo, &m_stateProc, &m_log);
    if (!next)
        return false;
    m_recordInfo.SetStorageMode(mode);
    m_mode->Stop();
    m_mode = std::move(next);
    m_mode->Start();
    m_stateProc.SetPerrecord(m_recordInfo.Channels());
    return true;
}

bool CAVPStoreManager::Start()
{
    CAutoLock guard(&m_modeLock);
    if (m_started) {
        CShareManager::ReportAssert("StoreManager\\AVPStoreManager", "ASSERT", ReportId(58));
        return true;
    }
    m_started = true;
    // The cast from void * adjusts nothing, so Initial must have been given a pointer that was a
    // CAVPStoreStreamProvider * when it became void *.
    m_stateProc.StreamCtrl().SetProvider(static_cast<CAVPStoreStreamProvider *>(m_streamControl.load()));
    m_controls.StartPump();
    m_stateProc.Start();
    m_mode = CStorageModeBase::Make(m_recordInfo.StorageMode(), &m_recordInfo, &m_stateProc, &m_log);
    if (!m_mode)
        CShareManager::ReportAssert("StoreManager\\AVPStoreManager", "ASSERT", ReportId(66));
    else
        m_mode->Start();
    m_stateProc.SetPerrecord(m_recordInfo.Channels());
    return true;
}

void CAVPStoreManager::Stop()
{
    CAutoLock guard(&m_modeLock);
    if (!m_started) {
        CShareManager::ReportAssert("StoreManager\\AVPStoreManager", "ASSERT", ReportId(80));
        return;
    }
    if (m_mode) {
        m_mode->Stop();
        m_mode.reset();
    }
    m_stateProc.Stop();
    m_controls.StopRecording();
    // The mode was given pointers to m_log and m_recordInfo, so both are cleared only after it has
    // stopped.
    m_log.Clear();
    m_recordInfo.Clear();
    m_started = false;
}

// A null info takes the channel out, or fails when the channel is unknown; an info for an unknown
// channel adds it. For a known one the info is replaced without a call to the mode.
bool CAVPStoreManager::SetChannelRecordInfo(const GUID &channel, const channel_record_info *info)
{
    CAutoLock guard(&m_modeLock);
    channel_record_info old;
    bool known = m_recordInfo.Get(channel, old);
    if (!info && !known)
        return false;
    // A channel leaves its mode while its info still tells its schedules.
    if (!info && m_mode)
        m_mode->RemoveChannel(channel);
    m_recordInfo.Set(channel, info);
    if (info && !known && m_mode)
        m_mode->AddChannel(channel);
    if (m_started)
        m_stateProc.SetPerrecord({channel});
    return true;
}

bool CAVPStoreManager::StartEventRecord(const GUID &channel, uint32_t bits)
{
    CAutoLock guard(&m_modeLock);
    channel_record_info info;
    // CountStart comes first in the test, so the start is counted even with no mode running. Get
    // serves only to ask whether the channel has an info.
    if (m_recordInfo.CountStart(channel, bits) && m_mode && m_recordInfo.Get(channel, info))
        m_mode->StartEventRecord(channel, bits);
    return true;
}

bool CAVPStoreManager::StopEventRecord(const GUID &channel, uint32_t bits)
{
    CAutoLock guard(&m_modeLock);
    channel_record_info info;
    if (m_recordInfo.CountStop(channel, bits) && m_mode && m_recordInfo.Get(channel, info))
        m_mode->StopEventRecord(channel, bits);
    return true;
}

task_context CAVPStoreManager::Context()
{
    // Plain addresses of the store and its members: a task using them must be gone before the
    // store is.
    return task_context{this, &m_controls, &m_tasks.Pool(), &m_pictures};
}

bool CAVPStoreManager::SearchRecordLogs(const GUID *node, uint32_t start, uint32_t end,
                                        std::list<record_log_hd_item> &out)
{
    return m_paths.SearchRecordLogs(node, start, end, out);
}

bool CAVPStoreManager::SearchDetailLogs(const GUID *node, uint32_t typeMask, uint32_t start, uint32_t end,
                                        std::list<detail_log_hd_item> &out)
{
    return m_paths.SearchDetailLogs(node, typeMask, start, end, out);
}

bool CAVPStoreManager::GetSectionSpans(const GUID *node, uint32_t kind, uint32_t start, uint32_t end,
                                       std::list<section_span> &out)
{
    return m_paths.GetSectionSpans(node, kind, start, end, out);
}

bool CAVPStoreManager::AdjacentSection(const section_span &span, bool after, section_span *out)
{
    return m_paths.AdjacentSection(span, after, out);
}

uint32_t CAVPStoreManager::PlaybackDirCount()
{
    return m_paths.DirCount();
}
