/*
 * Keeps two maps: backup streams under ids, and backup folders under handles, each with the stream
 * that made it. An export makes its folder with CreateBackupFile, passes the handle to
 * AddBackupStream, then starts the stream, writes its logs and removes it, all by id. A factory
 * creates and destroys the streams. Unknown ids and handles are ignored or answered with false.
 */
#include "streamctrl/backup/app_backup_stream_ctrl.h"

#include "common/share_manager.h"
#include "streamctrl/backup/backup_stream_factory.h"

namespace {
const char kAppBackupStreamCtrlSource[] = "CommonCode\\StreamBackupManager\\AppBackupStreamCtrl";
}

CAppBackupStreamCtrl::~CAppBackupStreamCtrl()
{
    // Emptying the map first lets the streams stop without the stream lock, which their callbacks
    // may need.
    std::map<uint32_t, CBackupStreamBase *> streams;
    {
        CAutoLock guard(&m_streamLock);
        streams.swap(m_streams);
    }
    CBackupStreamFactoryBase *factory = Factory();
    for (auto &[id, stream] : streams) {
        stream->Stop();
        stream->ClearQueue();
        if (factory)
            factory->DestroyBackupStream(stream);
    }
    CAutoLock guard(&m_fileLock);
    for (auto &[handle, stream] : m_files) {
        stream->DestroyBackup(handle);
        if (factory)
            factory->DestroyBackupStream(stream);
    }
    m_files.clear();
}

CAppBackupStreamCtrl *CAppBackupStreamCtrl::Instance()
{
    return CSingleton<CAppBackupStreamCtrl>::Instance();
}

// Only the pointer is kept, and each call reads it anew, so the factory must outlive the streams
// it is to destroy.
void CAppBackupStreamCtrl::SetStreamFactory(CBackupStreamFactoryBase *factory)
{
    CAutoLock guard(&m_factoryLock);
    m_factory = factory;
}

CBackupStreamFactoryBase *CAppBackupStreamCtrl::Factory()
{
    CAutoLock guard(&m_factoryLock);
    return m_factory;
}

backup_file_handle CAppBackupStreamCtrl::CreateBackupFile(const GUID *channel, uint32_t format, const char *directory)
{
    CBackupStreamFactoryBase *factory = Factory();
    CBackupStreamBase *stream = factory ? factory->CreateBackupStream(channel, format) : nullptr;
    if (!stream)
        return 0;
    // This stream only makes the folder and never enters m_streams. It is kept because
    // CloseBackupFile has the same stream destroy what it made.
    backup_file_handle handle = stream->CreateBackup(directory);
    if (handle == 0) {
        // An AVI export has no backup file: its maker is not kept.
        factory->DestroyBackupStream(stream);
        return 0;
    }
    CAutoLock guard(&m_fileLock);
    m_files[handle] = stream;
    return handle;
}

uint32_t CAppBackupStreamCtrl::AddBackupStream(const GUID *channel, uint32_t format, uint32_t sourceStreamId,
                                               const char *channelName, const char *target,
                                               backup_file_handle backupFile)
{
    CBackupStreamFactoryBase *factory = Factory();
    CBackupStreamBase *stream = factory ? factory->CreateBackupStream(channel, format) : nullptr;
    if (!stream)
        return 0;
    // Init comes first: once the stream is in the map, other threads can find and start it.
    stream->Init(channel, sourceStreamId, channelName, target, this, backupFile);
    CAutoLock guard(&m_streamLock);
    // Counted up before use, so the first id is 1 and 0 is left to mean failure.
    uint32_t id = ++m_nextStreamId;
    m_streams[id] = stream;
    return id;
}

// The pointer is used after the stream lock is released; StartBackupStream holds the life lock to
// keep it valid.
CBackupStreamBase *CAppBackupStreamCtrl::Find(uint32_t backupStreamId)
{
    CAutoLock guard(&m_streamLock);
    auto it = m_streams.find(backupStreamId);
    return it == m_streams.end() ? nullptr : it->second;
}

bool CAppBackupStreamCtrl::StartBackupStream(uint32_t backupStreamId)
{
    // The life lock keeps a task deleted on another thread from removing
    // the stream meanwhile; the stream lock is not held, as writer
    // callbacks that run under the writer's locks lead to it.
    CAutoLock life(&m_lifeLock);
    CBackupStreamBase *stream = Find(backupStreamId);
    return stream && stream->Start();
}

// Erasing the entry under the stream lock settles who owns the stream, so a second call with the
// same id finds nothing and returns. The stream is then stopped, emptied and destroyed with the
// life lock still held.
void CAppBackupStreamCtrl::RemoveBackupStream(uint32_t backupStreamId)
{
    CAutoLock life(&m_lifeLock);
    CBackupStreamBase *stream = nullptr;
    {
        CAutoLock guard(&m_streamLock);
        auto it = m_streams.find(backupStreamId);
        if (it == m_streams.end())
            return;
        stream = it->second;
        m_streams.erase(it);
    }
    stream->Stop();
    stream->ClearQueue();
    if (CBackupStreamFactoryBase *factory = Factory())
        factory->DestroyBackupStream(stream);
}

void CAppBackupStreamCtrl::CloseBackupFile(backup_file_handle backupFile)
{
    CAutoLock guard(&m_fileLock);
    auto it = m_files.find(backupFile);
    if (it == m_files.end())
        return;
    if (!it->second) {
        CShareManager::ReportAssert(kAppBackupStreamCtrlSource, "ASSERT", ReportId(127));
    } else {
        it->second->DestroyBackup(backupFile);
        if (CBackupStreamFactoryBase *factory = Factory())
            factory->DestroyBackupStream(it->second);
    }
    m_files.erase(it);
}

void CAppBackupStreamCtrl::WriteFileLog(backup_file_handle backupFile, uint32_t backupStreamId, const char *text,
                                        unsigned length)
{
    // Held across the call: RemoveBackupStream needs this lock to take the stream out, so it
    // cannot destroy it during the write.
    CAutoLock guard(&m_streamLock);
    auto it = m_streams.find(backupStreamId);
    if (it != m_streams.end())
        it->second->FileLogInput(backupFile, text, length);
}

void CAppBackupStreamCtrl::WriteRecordLogs(backup_file_handle backupFile, uint32_t backupStreamId,
                                           const record_list &original, const record_list &merged)
{
    CAutoLock guard(&m_streamLock);
    auto it = m_streams.find(backupStreamId);
    if (it == m_streams.end())
        return;
    // The detail log gets the records as found, the record log the merged ones.
    it->second->DetailLogInput(backupFile, original);
    it->second->RecordLogInput(backupFile, merged);
}

CBackupStreamBase *CAppBackupStreamCtrl::StreamForTest(uint32_t backupStreamId)
{
    return Find(backupStreamId);
}

size_t CAppBackupStreamCtrl::StreamCount()
{
    CAutoLock guard(&m_streamLock);
    return m_streams.size();
}

size_t CAppBackupStreamCtrl::FileCount()
{
    CAutoLock guard(&m_fileLock);
    return m_files.size();
}
